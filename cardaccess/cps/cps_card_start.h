// The CPS's card start and stop, run by C_Mst after recognition and by C_Off.
// The serial number kept for the card is read again only after the reader's
// state-change counter moved.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

CodeRetourBrimsel DebutCarteCps(uint16_t num_lect);
CodeRetourBrimsel FinCarteCps(uint16_t num_lect);
