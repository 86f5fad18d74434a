// EF-INFOTECH of the generation-2 card: the directory that names the card's objects
// (the file "ORVANE 1", keys, certificates) for the reading side.
#pragma once

#include <string>
#include <vector>

#include "tests/sim/card_simulator.h"

namespace sim {

// One entry: tag 80 (a file) or 81 (a key), an 8-character name, then the holding
// application record ('V', index 0), the object identifier and a 16-bit value (a
// file's size, or a key's security environment number in its high byte).
struct InfotechEntry {
    std::uint8_t tag;
    std::string name; // padded with blanks to 8 characters
    std::uint8_t id[2];
    std::uint16_t value;
};

struct InfotechContent {
    Bytes cacheKey{0x01, 0x01};               // item 80; byte 1 is the mapping version
    Bytes updateDate{0x20, 0x24, 0x01, 0x15}; // item 81
    Bytes mfName;                             // the 'M' record's DF name
    Bytes applicationName;                    // the 'V' record's DF name (the Orvane DF)
    std::vector<InfotechEntry> entries;
};

// E0 82 LL LL { A0 L { 80 02 key, 81 04 date, 82 'M' 00 2F n mf, 82 'V' 00 2F n app }, entries }.
Bytes BuildEfInfotech(const InfotechContent& content);

} // namespace sim
