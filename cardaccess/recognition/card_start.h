// Card start and stop per family, run by C_Mst after recognition and by C_Off.
// Values kept per card (generation-2 issuer, type byte, logical serial number; CPS
// serial number) are read again only after the reader's state-change counter moved.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

CodeRetourBrimsel DebutCarteV1(uint16_t num_lect);
CodeRetourBrimsel DebutCarteV2(uint16_t num_lect);
CodeRetourBrimsel DebutCarteCps(uint16_t num_lect);
CodeRetourBrimsel FinCarteV1(uint16_t num_lect);
CodeRetourBrimsel FinCarteV2(uint16_t num_lect);
CodeRetourBrimsel FinCarteCps(uint16_t num_lect);
