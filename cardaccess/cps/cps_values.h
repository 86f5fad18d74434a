// The CPS's serial and issuer numbers.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// Format 0: the 21-byte text; format 1: 4 bytes big-endian; other 101. Read from the
// card's file 0003 when not read yet for this card, or `rafraichir` is 1; on failure
// the kept values are given all the same with the code.
CodeRetourBrimsel NumSerieCps(uint16_t num_lect, uint8_t* sortie, uint8_t format, uint16_t rafraichir);

// The first byte of item E1/80 of the CPS file 0002; the master file is selected again
// at the end whatever happened.
CodeRetourBrimsel NumEncarCps(uint16_t num_lect, uint16_t* numero);
