/* Number and text conversions of card data: packed BCD, big-endian numbers,
 * status words, upper-case hexadecimal and fixed-width decimal text.
 *
 * Lengths and counts are unsigned 16-bit; the caller sizes every output as
 * documented (these helpers take no capacity beyond the count they are given). */
#ifndef CORDALIS_UTIL_BCD_HEX_H
#define CORDALIS_UTIL_BCD_HEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* High nibble x 10 + low nibble (nibbles above 9 are taken as they are). */
uint8_t BcdToByte(uint8_t bcd);

/* Four packed BCD bytes d0..d3: d0 x 1,000,000 + d1 x 10,000 + d2 x 100 + d3. */
uint32_t Bcd4ToInt(const uint8_t bcd[4]);

/* Reads at most the last 10 characters of `text` as decimal digits (each
 * character counts as its byte value minus '0', digit or not, modulo 2^32) and
 * writes the sum big-endian into out[0..3]. */
void DecimalTextToU32Be(const char* text, uint8_t out[4]);

uint32_t ReadU32Be(const uint8_t in[4]);
void WriteU32Be(uint32_t value, uint8_t out[4]);

/* SW1 x 256 + SW2. */
uint16_t GetStatusWord(uint8_t sw1, uint8_t sw2);

/* Writes 2 x count upper-case hexadecimal characters and a terminator
 * (`out` holds 2 x count + 1 bytes). */
void BytesToHex(const uint8_t* bytes, char* out, uint16_t count);

/* Writes the two upper-case hexadecimal characters of `byte`, no terminator. */
void ByteToHex(uint8_t byte, char out[2]);

/* 0 when the first `count` bytes are equal, 1 otherwise. */
uint8_t CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t count);

/* Copies `count` bytes (the ranges may overlap). */
void CopyBytes(const uint8_t* source, uint8_t* destination, uint16_t count);

/* Write `value` as `width` decimal digits, zero-filled on the left; higher digits
 * that do not fit are dropped. The 8- and 16-bit forms write no terminator, the
 * 32-bit form writes one after the digits (`out` holds width + 1 bytes). */
void ByteToDecimalText(uint8_t value, char* out, uint16_t width);
void UShortToDecimalText(uint16_t value, char* out, uint16_t width);
void UIntToDecimalText(uint32_t value, char* out, uint16_t width);

/* Converts the big-endian number in bytes[0..byteCount-1] into `digitCount`
 * decimal digits and a terminator (`out` holds digitCount + 1 bytes). The first
 * digit is always "0": the value is written modulo 10^(digitCount - 1) over the
 * last digitCount - 1 positions. Callers convert 4 bytes into 20 digits. */
void BinaryToDecimal(const uint8_t* bytes, char* out, uint16_t byteCount, uint16_t digitCount);

#ifdef __cplusplus
}
#endif

#endif
