/* BER-TLV walking over card answers and card files.
 *
 * Every function takes the number of bytes available from `data` and never
 * reads past it: card data is outside input. Lengths use the short form or the
 * forms 0x81 and 0x82; 0x80 (indefinite) and 0x83 and above are refused. */
#ifndef CORDALIS_UTIL_BER_TLV_H
#define CORDALIS_UTIL_BER_TLV_H

#include <stdint.h>

#include "util/util_result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the tag at `data`.
 *   constructed  out: 1 when bit 0x20 of the first byte is set
 *   tagSize      out: 1, or for a first byte whose low five bits are all 1,
 *                1 + the following bytes with bit 7 set + one more
 * Returns 0, or UTIL_ERR_TLV (outputs untouched) when `available` is 0 or the
 * tag runs past it. */
uint16_t TlvReadTag(const uint8_t* data, uint16_t available, uint8_t* constructed, uint16_t* tagSize);

/* Reads the length field at `data`.
 *   valueLength  out: the length (untouched on error)
 *   fieldSize    out: 1 (short form), 2 (0x81 xx) or 3 (0x82 xx xx); for the
 *                refused first bytes 0x80 and 0x83.. it receives the low seven bits
 * Returns 0, or UTIL_ERR_TLV for 0x80, 0x83 and above, or a field that runs past
 * `available`. */
uint16_t TlvReadLength(const uint8_t* data, uint16_t available, uint16_t* valueLength, uint16_t* fieldSize);

/* Size of the tag and length fields of the element at `data`.
 * Returns 0, or UTIL_ERR_TLV when either field is bad or runs past `available`. */
uint16_t TlvHeaderSize(const uint8_t* data, uint16_t available, uint16_t* size);

/* Size of the whole element at `data` (tag, length and value).
 * Returns 0, or UTIL_ERR_TLV when a field is bad or the element runs past
 * `available`. */
uint16_t TlvElementSize(const uint8_t* data, uint16_t available, uint16_t* size);

/* Depth-first search of the element whose tag is `tag` (BER form) in
 * data[0..length-1]: primitive values are skipped, constructed ones entered.
 *   offset  out: offset of the element last examined (the match on success)
 * Returns 0 when found, with the element's header complete and, for a primitive
 * element, its value inside the data; UTIL_ERR_TLV when the tag is not found,
 * a header is bad or truncated, or the match ends exactly at the end of the data
 * with no value byte. A constructed element cut by the end of the data (a
 * partial read of a file) is still searched up to the end. */
uint16_t TlvFindTag(const uint8_t* data, uint16_t length, const uint8_t* tag, uint16_t* offset);

/* Follows `path`, tags in BER form ended by a zero byte (an outer tag, then the
 * tag to find inside its value, and so on), in data[0..length-1].
 *   value        out: address of the found value (starts as `data`)
 *   valueLength  out: its length
 *   count        the occurrence of the path's first tag to descend into, from 1
 *                (a path of one tag always takes its first occurrence)
 * Each inner tag is searched only inside the value of the element found for the
 * tag before it. Returns 0 when found, the value lying wholly inside the data;
 * UTIL_ERR_TLV for a count of 0, an empty path, a missing tag or bad data. */
uint16_t TlvFindPath(const uint8_t* data, uint16_t length, const uint8_t* path, const uint8_t** value,
                     uint16_t* valueLength, uint16_t count);

#ifdef __cplusplus
}
#endif

#endif
