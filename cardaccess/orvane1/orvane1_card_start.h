// The generation-1 card's card start and stop, run by C_Mst after recognition and by C_Off.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

CodeRetourBrimsel DebutCarteV1(uint16_t num_lect);
CodeRetourBrimsel FinCarteV1(uint16_t num_lect);
// Ends the card start alone (its started flag), as a failed cache control requires.
void AnnuleDebutCarteV1(uint16_t num_lect);
