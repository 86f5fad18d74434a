// The update file 40 02 of the CPS: two packed-BCD dates, EC 81 and EC 82, the second
// not before the first.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// The date of `item` (0x81 or 0x82): the first four bytes of its value as packed BCD.
// 160 when it is missing or longer than 7 bytes, 213 when it is empty.
CodeRetourBrimsel DateActua(const uint8_t* contenu, uint16_t lus, uint8_t item, uint32_t* date);
