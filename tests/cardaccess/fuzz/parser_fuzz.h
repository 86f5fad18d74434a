// The fuzz entries of the card access library's parsers of outside input: each takes
// any bytes, as a card answer or a file could hold them, and aborts (after saying which
// property failed) when a parser reports a result outside its input or its output; the
// sanitizer build catches every access past the input, which the callers allocate at
// its exact size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace parser_fuzz {

// A card-verifiable certificate file, then the same bytes as an opened signature block
// and as certified-key content; the chain steps over the file.
int FuzzCvc(const uint8_t* data, size_t size);
// EF-INFOTECH as read from the card: its header, its A0 template walk and the entry
// searches over the entry region.
int FuzzEfInfotech(const uint8_t* data, size_t size);
// One CPS file content through every record parser, and the first-names split.
int FuzzCpsRecords(const uint8_t* data, size_t size);
// Generation-1 table-of-contents words, four bytes at a time.
int FuzzZoneTable(const uint8_t* data, size_t size);
// The table-of-contents loading scan over a memory image (5 header bytes choose the
// layout and a failing read).
int FuzzZoneTableScan(const uint8_t* data, size_t size);
// The table-of-contents walk of the generation-2 file "ORVANE 1", the input being the file.
int FuzzOrvane1Table(const uint8_t* data, size_t size);

} // namespace parser_fuzz

// Aborts with the failed property, so that a replay failure names it.
#define FUZZ_REQUIRE(condition)                                                                                        \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: fuzz property failed: %s\n", __FILE__, __LINE__, #condition);                 \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
