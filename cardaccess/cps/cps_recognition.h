// Recognition of the professional's card (class A0), by the application identifier of
// its EF-DIR.
#pragma once

#include <stdint.h>

#include "cardaccess/cards/card_recognition.h"

CodeRetourBrimsel TestCPS(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t etat[kTailleEtatCarte]);
