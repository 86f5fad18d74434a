// The generation-1 card's memory: reads by nibble address (class BC), the result and
// signature commands, and the reader's memory image of the data area.
//
// Addresses count 4-bit units: n bytes read advance the address by 2n, and a byte of
// the data area sits at (address - base address) / 2 in the image.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// Reads `nombre` bytes (0 means 256) from the card at `adresse` in chunks of at most
// 248 bytes into `tampon`. 0, the first failure's code, or 64 when a chunk comes back
// shorter than asked.
CodeRetourBrimsel LectureV1(uint16_t num_lect, uint16_t adresse, uint16_t nombre, uint8_t* tampon);

// SCOT_Lecture's work: from the image when it is complete and covers the range, else
// as LectureV1.
CodeRetourBrimsel usSCOT_Lecture(uint16_t num_lect, uint16_t adresse, uint16_t nombre, uint8_t* tampon);

// SCOT_Resultat's work: the 8-byte result of the last signature (BC C0 00 00 08).
CodeRetourBrimsel usSCOT_Resultat(uint16_t num_lect, uint8_t resultat[8]);

// SCOT_Certificat's work: BC 80 00 00 08 with the 6 bytes, then `parametre` high byte
// first.
CodeRetourBrimsel usSCOT_Certificat(uint16_t num_lect, const uint8_t donnees[6], uint16_t parametre);

// SCOT_Cache's work: type 2 loads the whole image in one call, type 1 one step per call.
// `etat` receives the cache state (5 complete, 255 error). 34 when the table of
// contents is malformed (a word of four FF, not exactly one zone-52 entry, addresses
// outside the data area or the image).
CodeRetourBrimsel usSCOT_Cache(uint16_t num_lect, uint16_t type, uint8_t* etat);

// SCOT_ControleCache's work: `etat` 0 image valid, 1 no image, 2 card or zone-52 data
// changed (image dropped), 255 error (image dropped).
CodeRetourBrimsel usSCOT_ControleCache(uint16_t num_lect, uint8_t* etat);
