// The generation-2 card's values that recognition reads once per card (serial
// numbers, issuer, card type byte) and its authentication scheme.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/cards/families.h"

// Format 0: "0000", 16 hexadecimal digits and a zero byte (21 bytes); format 1: the 4
// bytes of DecimalTextToU32Be over those 16 digits. Reads the logical serial number
// (straight through the reader's module) when it is unread or `rafraichir` is 1; a
// failed read leaves the kept bytes, which are given all the same with its code.
// 101 for another format.
CodeRetourBrimsel NumSerieV2(uint16_t num_lect, uint8_t* sortie, uint8_t format, uint16_t rafraichir);
// The kept 8-byte logical serial number, read through L_Sortant when unread.
CodeRetourBrimsel NumSerieLogiqueV2(uint16_t num_lect, uint8_t numero[8]);
// The issuer number: four BCD digits of GET DATA 9F 7F bytes 25 and 26.
CodeRetourBrimsel NumEncarV2(uint16_t num_lect, uint16_t* numero);
// The card type byte (GET DATA DF 48): F0 real, D2 test, E1 demonstration.
CodeRetourBrimsel LectureTypeCarteV2(uint16_t num_lect, uint8_t* type);
// The application number derived from the type byte and the serial number; left
// unset for a type byte other than D2, E1 and F0.
CodeRetourBrimsel NumAppliV2(uint16_t num_lect, uint32_t* numero);
// 1 when the card's directory identifier is the Orvane one and its EF-INFOTECH names
// "AUTASYM2" (the SHA-256 authentication scheme), else 0.
int EstAuthAsymetrique(uint16_t num_lect);

// Marks the issuer, type byte and logical serial number unread and clears them.
void OublieValeursV2(uint16_t num_lect);
