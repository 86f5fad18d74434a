/*
 * Scans a caller-described array of records, reads the 16-bit card kind at a given offset in each,
 * and counts the records of one kind; the two exported functions differ only in the kind they
 * seek.
 */
#include "util/reader_list.h"

#include <cstring>

namespace {

uint16_t FindUniqueReader(const void* entries, uint16_t count, size_t entrySize, size_t cardKindOffset,
                          uint16_t* matches, uint16_t wantedKind)
{
    if (matches == nullptr || (entries == nullptr && count > 0)) return 0;
    const auto* bytes = static_cast<const unsigned char*>(entries);
    uint16_t lastMatch = 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t kind = 0;
        // memcpy reads the word without assuming the record's alignment, in host byte order.
        std::memcpy(&kind, bytes + i * entrySize + cardKindOffset, sizeof kind);
        if (kind == wantedKind) {
            ++*matches;
            lastMatch = i;
        }
    }
    // Index 0 is also the answer for no match and for several matches, so callers must read
    // *matches.
    return *matches <= 1 ? lastMatch : 0;
}

} // namespace

extern "C" {

uint16_t FindUniqueCpsReader(const void* entries, uint16_t count, size_t entrySize, size_t cardKindOffset,
                             uint16_t* matches)
{
    return FindUniqueReader(entries, count, entrySize, cardKindOffset, matches, UTIL_READER_CARD_CPS);
}

uint16_t FindUniqueOrvaneReader(const void* entries, uint16_t count, size_t entrySize, size_t cardKindOffset,
                                uint16_t* matches)
{
    return FindUniqueReader(entries, count, entrySize, cardKindOffset, matches, UTIL_READER_CARD_ORVANE);
}

} // extern "C"
