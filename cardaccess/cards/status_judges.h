// The status-word judges the command sets share. Each keeps SW1 x 256 + SW2 as the
// reader's status word (C_Me1Me2), on success too.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// Class A0 cards (the CPS): 90 00 gives 0; otherwise traces "\t\tEtat = %02X %02X" in
// "BRIMPCSC"; SW1 90 gives 0; SW1 9F gives 0 and the response length SW2 in
// `longueur` (0 otherwise); anything else 32.
CodeRetourBrimsel ControleEtatA0(uint16_t num_lect, uint8_t sw1, uint8_t sw2, uint8_t* longueur);
// The generation-1 card (class BC): traces "\t\tEtat = %04lXH" unless 90 00; 6A 81 gives
// 0x0800; SW1 90 with the low four bits of SW2 zero gives 0; anything else 32.
CodeRetourBrimsel ControleEtatV1(uint16_t num_lect, uint8_t sw1, uint8_t sw2);
