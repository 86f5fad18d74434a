// Recognition of the generation-2 chip, by the application identifiers of its EF-DIR.
#pragma once

#include <stdint.h>

#include "cardaccess/cards/card_recognition.h"

CodeRetourBrimsel TestV2(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t etat[kTailleEtatCarte]);

// The generation-2 chip's directory file size, from its control parameters.
CodeRetourBrimsel SelectionEFDir(uint16_t num_lect, uint16_t* taille);
// Selects the Orvane application by its other name (A0 00 00 02 43 "ORVANE2").
CodeRetourBrimsel ForcageAppletOrvane(uint16_t num_lect);
