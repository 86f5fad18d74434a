// Recognition of the generation-1 card, by its mask type and its manufacturing zone.
#pragma once

#include <stdint.h>

#include "cardaccess/cards/card_recognition.h"

CodeRetourBrimsel TestV1(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t etat[kTailleEtatCarte]);
