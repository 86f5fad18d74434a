// Card recognition: what the powered card in a reader is, from its ATR and its
// directory file. Sets the reader's card family byte and fills the 4-byte card state
// record: the family byte, then three bytes of the ATR's historical bytes.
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

// TestV1, then TestV2, then either the generation-2 fallback (a generation-2 ATR:
// forced applet selection, TestV2, warm reset, TestV2) or TestCPS. An invalidated
// card (0x0800 from TestV1 or TestV2) is reported at once, without the later tests.
// Returns the code of the last test run.
CodeRetourBrimsel Reconnaissance(uint16_t num_lect, const uint8_t* atr, uint16_t longueurAtr,
                                 uint8_t etatCarte[kTailleEtatCarte]);

// The tests, each on a working record whose byte 0 is the family found (255 none).
CodeRetourBrimsel TestV1(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t etat[kTailleEtatCarte]);
CodeRetourBrimsel TestV2(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t etat[kTailleEtatCarte]);
CodeRetourBrimsel TestCPS(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t etat[kTailleEtatCarte]);

// The generation-2 chip's directory file size, from its control parameters.
CodeRetourBrimsel SelectionEFDir(uint16_t num_lect, uint16_t* taille);
// Selects the Orvane application by its other name (A0 00 00 02 43 "ORVANE2").
CodeRetourBrimsel ForcageAppletOrvane(uint16_t num_lect);
