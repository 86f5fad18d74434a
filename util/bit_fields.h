/* Bit-packed card data: text fields, single bits and the copy of a bit stream.
 *
 * Card zones are made of 32-bit words whose first two bits are control bits
 * (the first set marks the word as no longer valid) followed by 30 data bits.
 * Bit n is bit 7 - (n mod 8) of byte n div 8: the most significant bit first. */
#ifndef CORDALIS_UTIL_BIT_FIELDS_H
#define CORDALIS_UTIL_BIT_FIELDS_H

#include <stdint.h>

#include "util/util_result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the data bits of `data` into text following `format`.
 *   data, byteCount  the zone's words
 *   valid            out: 0 when a word read has its first control bit set, else 1
 *   format           items of an optional "#", a decimal repeat count and a type
 *                    letter (either case): "A" 5-bit letters (0 blank, 28 "-",
 *                    29 apostrophe, else "@" + v), "B" 1-bit digits, "N" 4-bit
 *                    digits ("0" + v), "O" 8-bit bytes (v), "X" 6-bit characters
 *                    (" " + v). With "#", a "[" or "_" from an A or X item ends
 *                    that item and, unless keepBlanks, the blanks just before it
 *                    are removed.
 *   out              out: the text, always terminated within `capacity`
 *   outLength        out: its length (at most capacity - 1)
 *   capacity         size of `out`, terminator included
 * Returns 0 with outLength and valid set (an empty format gives length 0 and
 * valid 1); UTIL_ERR_BITFIELD, with outLength and valid untouched, for an item
 * without count or of unknown type, data exhausted, or a text that would not fit
 * with its terminator. */
uint16_t DecodeBitFields(const uint8_t* data, uint16_t byteCount, uint8_t* valid, const char* format, char* out,
                         uint16_t* outLength, uint16_t capacity, uint8_t keepBlanks);

/* The bit `bit` of `bytes` (0 or 1). */
uint8_t GetBit(uint32_t bit, const uint8_t* bytes);

/* Sets the bit `bit` of `bytes` for a nonzero value, clears it for 0. Returns 0. */
uint8_t SetBit(uint32_t bit, uint8_t value, uint8_t* bytes);

/* Copies the data bits of `data`, without the two control bits of each word,
 * into `out`; output bits past the data stay 1.
 *   valid      out: 0 when a word has its first control bit set and its second
 *              and third bytes are not both 0xFF, else 1
 *   outLength  out: number of output bytes begun
 *   capacity   size of `out`
 * Returns 0, or UTIL_ERR_BITCOPY_FULL when the output is full before the data
 * ends (valid and outLength then describe what was copied). */
uint16_t CopyBitStream(const uint8_t* data, uint16_t byteCount, uint8_t* valid, uint8_t* out, uint16_t* outLength,
                       uint16_t capacity);

#ifdef __cplusplus
}
#endif

#endif
