// Card recognition: what the powered card in a reader is, from its ATR and its
// directory file. Sets the reader's card family byte and fills the 4-byte card state
// record: the family byte, then three bytes of the ATR's historical bytes.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/cards/card_recognition.h"

// TestV1, then TestV2, then either the generation-2 fallback (a generation-2 ATR:
// forced applet selection, TestV2, warm reset, TestV2) or TestCPS. An invalidated
// card (0x0800 from TestV1 or TestV2) is reported at once, without the later tests.
// Returns the code of the last test run.
CodeRetourBrimsel Reconnaissance(uint16_t num_lect, const uint8_t* atr, uint16_t longueurAtr,
                                 uint8_t etatCarte[kTailleEtatCarte]);
