/* Answer-to-reset parsing and the search of an application identifier in a
 * card's directory record. Both take the length of the card's bytes. */
#ifndef CORDALIS_UTIL_ATR_H
#define CORDALIS_UTIL_ATR_H

#include <stdint.h>

#include "util/util_result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An ATR has at most 33 bytes; bytes beyond are never read. */
#define UTIL_MAX_ATR 33

/* Finds the historical bytes of an ATR (ISO/IEC 7816-3): T0's low nibble gives
 * their number, its high nibble and each TDi's announce the interface bytes.
 *   atr, atrLength  the ATR as the reader gave it
 *   total           out: offset of the historical bytes plus their number (the
 *                   check byte, when present, is not counted)
 *   historical      out: address of the historical bytes
 *   count           out: their number
 * Returns 0; 1 (outputs untouched) when the ATR is shorter than 2 bytes or its
 * interface or historical bytes run past min(atrLength, UTIL_MAX_ATR). */
uint16_t ParseAtr(const uint8_t* atr, uint16_t atrLength, uint16_t* total, const uint8_t** historical, uint16_t* count);

/* Looks for the application identifier aid[0..aidLength-1] after a tag 0x4F
 * and its length byte in record[0..recordLength-1], scanning up to the record's
 * first zero byte. After a mismatch at index i of a candidate the scan goes on
 * just past the differing byte. Returns 1 when found, 0 otherwise (also when a
 * candidate runs past recordLength). */
uint8_t FindAid(const uint8_t* record, uint16_t recordLength, const uint8_t* aid, uint16_t aidLength);

#ifdef __cplusplus
}
#endif

#endif
