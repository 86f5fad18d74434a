/*
 * Walks an answer-to-reset's groups of interface bytes to find its historical bytes, and scans a
 * card directory record for an application identifier that follows tag 0x4F. Both read only within
 * the lengths they are given.
 */
#include "util/atr.h"

#include <bitset>
#include <cstddef>

namespace {

constexpr uint8_t kAidTag = 0x4F;
constexpr uint8_t kTdPresent = 0x80;

// Number of interface bytes announced by the high nibble of T0 or of a TDi.
size_t AnnouncedBytes(uint8_t indicator)
{
    // Each set bit among TA, TB, TC and TD announces one byte, so 0xD0 announces three.
    return std::bitset<4>(indicator >> 4).count();
}

} // namespace

extern "C" {

uint16_t ParseAtr(const uint8_t* atr, uint16_t atrLength, uint16_t* total, const uint8_t** historical, uint16_t* count)
{
    if (atr == nullptr || total == nullptr || historical == nullptr || count == nullptr) return UTIL_FAILURE;
    const size_t bound = atrLength < UTIL_MAX_ATR ? atrLength : UTIL_MAX_ATR;
    if (bound < 2) return UTIL_FAILURE;
    const uint8_t t0 = atr[1];
    size_t position = 2;
    uint8_t indicator = t0;
    while (true) {
        const size_t groupSize = AnnouncedBytes(indicator);
        if (position + groupSize > bound) return UTIL_FAILURE;
        position += groupSize;
        if (!(indicator & kTdPresent)) break;
        // TD's own bit is one of the bits counted, so when it is set the group holds at least one
        // byte.
        indicator = atr[position - 1]; // TDi is the last byte of its group
    }
    // Example: T0 = 0x65 announces TB1 and TC1, so the historical bytes start at offset 4 and
    // total is 4 + 5 = 9.
    const size_t historicalCount = t0 & 0x0F;
    if (position + historicalCount > bound) return UTIL_FAILURE;
    *total = static_cast<uint16_t>(position + historicalCount);
    *historical = atr + position;
    *count = static_cast<uint16_t>(historicalCount);
    return UTIL_OK;
}

uint8_t FindAid(const uint8_t* record, uint16_t recordLength, const uint8_t* aid, uint16_t aidLength)
{
    if (record == nullptr || (aid == nullptr && aidLength > 0)) return 0;
    size_t scan = 0;
    while (scan < recordLength && record[scan] != 0) {
        if (record[scan] != kAidTag) {
            ++scan;
            continue;
        }
        // The length byte is skipped but not compared with aidLength.
        const size_t candidate = scan + 2; // past the tag and its length byte
        size_t i = 0;
        while (i < aidLength) {
            if (candidate + i >= recordLength) return 0;
            if (record[candidate + i] != aid[i]) break;
            ++i;
        }
        if (i == aidLength) return 1;
        scan = candidate + i + 1;
    }
    return 0;
}

} // extern "C"
