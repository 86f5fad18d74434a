// The generation-1 card's values that recognition keeps (application number,
// manufacturing flags, mask version, issuer) and its serial number.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// The serial number from the 4-byte word w and the application number's two bytes:
// application 3FB9 keeps bits 5..29 of w; any other mixes bits 5..27 of w, the low
// four bits of the application number's second byte, and bits 28..29 of w.
void NumeroSerieV1DepuisZone(const uint8_t mot[4], const uint8_t appli[2], uint8_t numero[4]);
// The serial number of a 16-byte serial block, which carries the application number in
// its bytes 0-1 and the serial word in 12-15 as the manufacturing zone does; 129 when a
// control bit is set in either word.
CodeRetourBrimsel NumeroSerieDuBlocV1(const uint8_t bloc[16], uint8_t numero[4]);

// Format 0: 20 decimal digits and a zero byte; format 1: the 4 bytes; other 101.
// `rafraichir` 1 reads the card's serial block again first (straight through the
// reader's module); a failed re-read is returned at once.
CodeRetourBrimsel NumSerieV1(uint16_t num_lect, uint8_t* sortie, uint8_t format, uint16_t rafraichir);

CodeRetourBrimsel NumEncarV1(uint16_t num_lect, uint16_t* numero);

// The application number and the six manufacturing flags in order.
CodeRetourBrimsel LectureNumAppliV1(uint16_t num_lect, uint32_t* numero, uint8_t drapeaux[6]);
CodeRetourBrimsel VersionMasqueV1(uint16_t num_lect, uint16_t* version);
