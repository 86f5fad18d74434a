// What every family's recognition test works on: the ATR's historical bytes and the
// 4-byte card state record (the family byte, then three bytes of the historical bytes).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardaccess/api/codes.h"

constexpr size_t kTailleEtatCarte = 4;

// The historical bytes of the ATR (numbered from 0); a byte beyond them reads 0.
struct OctetsHistoriques {
    const uint8_t* octets = nullptr;
    uint16_t nombre = 0;
    uint8_t operator[](size_t i) const { return i < nombre ? octets[i] : 0; }
};

// A family's recognition test, on a working record whose byte 0 is the family found
// (255 none).
using TestFamille = CodeRetourBrimsel (*)(uint16_t num_lect, const OctetsHistoriques& hb,
                                          uint8_t etat[kTailleEtatCarte]);
