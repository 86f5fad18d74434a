// The generation-2 card's card start and stop, run by C_Mst after recognition and by C_Off.
// The issuer, type byte and logical serial number kept for the card are read again only
// after the reader's state-change counter moved.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

CodeRetourBrimsel DebutCarteV2(uint16_t num_lect);
CodeRetourBrimsel FinCarteV2(uint16_t num_lect);
