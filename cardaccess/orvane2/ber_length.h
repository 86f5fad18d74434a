// The length field of the generation-2 card's own files (EF-INFOTECH, certificates).
//
// One byte below 0x80 is the length; 0x81 is followed by one length byte; any other
// 0x8X is followed by two length bytes, high first. This is the card's convention, not
// the general BER rule: 0x80 and 0x83.. also announce two bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Reads the length field at donnees[position]. False, outputs untouched, when the
// field runs past `disponible` bytes.
//   longueur     out: the length
//   tailleChamp  out: 1, 2 or 3 bytes of field
bool LongueurBer(const uint8_t* donnees, size_t disponible, size_t position, uint32_t* longueur, size_t* tailleChamp);
