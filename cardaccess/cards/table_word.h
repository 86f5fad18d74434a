// One word of the generation-1 table of contents (4 bytes, big-endian bit fields):
//   bits 31-30  control bits (0 for a valid word)
//   bit  29     visibility (1 visible, 0 hidden)
//   bits 28-22  zone number
//   bits 21-14  chaining
//   bits 13-0   nibble address of the zone's data
// The generation-1 zone access and the generation-2 image of "ORVANE 1" both scan such
// words; each scan decides which fields it heeds.
#pragma once

#include <stdint.h>

struct MotTableMatieres {
    bool controleNul; // both control bits 0
    bool visible;
    uint8_t zone; // 0 to 127, without the visibility bit
    uint8_t chainage;
    uint16_t adresse;
};

inline MotTableMatieres DecodeMotTableMatieres(const uint8_t mot[4])
{
    return MotTableMatieres{
        (mot[0] & 0xC0) == 0, (mot[0] & 0x20) != 0, static_cast<uint8_t>((mot[0] & 0x1F) << 2 | mot[1] >> 6),
        static_cast<uint8_t>((mot[1] & 0x3F) << 2 | mot[2] >> 6), static_cast<uint16_t>((mot[2] & 0x3F) << 8 | mot[3])};
}
