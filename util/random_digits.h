/* Random decimal digits, used to give each process its own session names. */
#ifndef CORDALIS_UTIL_RANDOM_DIGITS_H
#define CORDALIS_UTIL_RANDOM_DIGITS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes `count` characters "0" to "9" into `out`, without a terminator; nothing
 * for a count of 0 or below. The digits come from OpenSSL's generator (seeded by
 * the system's entropy source, not by the time), so two processes started in
 * the same second draw different digits; every digit is equally likely. */
void RandomDigits(char* out, int16_t count);

#ifdef __cplusplus
}
#endif

#endif
