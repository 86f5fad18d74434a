// The physical-read message: the decoded zones of a card, one after the other, each
// as its zone number (one byte), a length byte for the address zone, then its
// characters.
#pragma once

#include <stdint.h>

#include "cardservice/nolt/base/nolt_codes.h"

// The zone whose element carries a length byte before its characters.
constexpr uint8_t kZoneAvecLongueur = 8;

// Appends one element at `*position` of `tampon` (which holds `capacite` bytes) and
// moves the position past it.
//   type      zone number; 8 writes the length byte after it
//   longueur  number of characters of `donnees` (at most 255 for type 8)
// Returns 0; 0xA10A, with nothing written, when the element would not fit the buffer
// or a length does not fit its byte; 0xA105 for a missing pointer.
NOLT_ERROR FMESS_LPHY(uint8_t type, uint16_t longueur, const char* donnees, uint8_t* tampon, uint32_t capacite,
                      uint32_t* position);
