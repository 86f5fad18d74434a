// Packs zone texts into the Orvane memory layout: data words of two control bits and
// 30 data bits (fields straddle words, most significant bit first), and the table of
// contents whose words name each zone's number, chaining value and nibble address.
//
// Character alphabets of the bit-field format items:
//   N 4 bits: '0' + v ('?' is 15);  B 1 bit: '0' or '1';
//   A 5 bits: blank 0, 'A'..'Z' 1..26, '[' 27, '-' 28, apostrophe 29, '^' 30, '_' 31;
//   X 6 bits: the character minus 0x20 (blank to '_');  O 8 bits: the byte itself.
// A "#" item (the address lines) stops after the first '[' or '_' it holds, as the
// reading side does; items left with no text get a lone '_'.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/sim/card_image.h"

namespace sim {

// The zone's data words for `text` under `format`. With `invalid`, the first word's
// first control bit is set (a zone the card marks invalid). Throws std::runtime_error
// when a character has no code in its alphabet or the text is too short.
Bytes EncodeZone(std::string_view format, std::string_view text, bool invalid = false);

using TocWord = std::array<std::uint8_t, 4>;

// One table-of-contents word. `address` counts nibbles (14 bits).
TocWord MakeTocWord(int zone, int chaining, int address, bool visible = true, bool valid = true);

// The word that ends the table: zone 127, chaining FF, the address after the data.
inline TocWord EndTocWord(int address)
{
    return MakeTocWord(127, 0xFF, address);
}

// One zone as the card lays it out.
struct ZoneRecord {
    int zone = 0;
    int chaining = 0xFF;
    Bytes words;         // EncodeZone's output
    bool visible = true; // hidden zones have the visibility bit clear
    bool entryValid = true;
};

// The data area (zones one after the other, in order) and the table of contents
// (entry 0 first, the end word last) for data starting at nibble `baseAddress`.
struct ZoneArea {
    Bytes data;
    std::vector<TocWord> toc;
};
ZoneArea LayOutZones(const std::vector<ZoneRecord>& zones, int baseAddress);

// The zones of a card image, in file order: `[zone N]` sections (fields by name, see
// zone_layout.h) and `[beneficiary K]` sections (the identity zone 2). Keys every
// zone section takes besides its fields:
//   chaining = 05          the chaining value in hex; defaults: beneficiary K gets K
//                          (the insured 0), zones 6 and 8 get 00, card zones FF
//   beneficiary = 1        a beneficiary zone takes that beneficiary's chaining
//   invalid = yes          the zone's data words are marked invalid
//   hidden = yes           the table entry's visibility bit is clear
//   entry_invalid = yes    the table entry's control bit is set
//   text = "..."           the zone's text (before fields are applied)
std::vector<ZoneRecord> ZonesFromImage(const CardImage& image);

} // namespace sim
