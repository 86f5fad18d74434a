// The signature of data by the Orvane card: the generation-1 IGEA masks sign 9 to 64
// bytes and give the 8-byte result; the generation-2 chip takes the same commands.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// V1_Signature's work: `resultat` receives the card's result (8 bytes at most) and
// `nombre` its length. 101 for fewer than 9 or more than 64 bytes on an IGEA card, 96
// on another generation-1 mask, 35 on a card of neither generation.
CodeRetourBrimsel usV1_Signature(uint16_t num_lect, const uint8_t* donnees, uint8_t n, uint8_t resultat[8],
                                 uint8_t* nombre);

// Status judge of the generation-2 signature: SW1 90 with a low SW2 nibble of 0 → 0,
// else 32; a status other than 90 00 is traced.
CodeRetourBrimsel ControleEtatSignatureV2(uint8_t sw1, uint8_t sw2);
