// Outgoing card reads of recognition whose data are used only when the card answered
// SW1 90 with all the bytes asked: a 61xx, 63xx or 6Cxx that a judge lets through
// carries no data, and must not leave earlier buffer bytes taken as a serial number,
// a type or an issuer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardaccess/api/codes.h"

using JugeStatut = CodeRetourBrimsel (*)(uint16_t num_lect, uint8_t sw1, uint8_t sw2);

enum class Voie {
    Api,    // L_Sortant
    Module, // straight to the reader's module (kinds 4 and 7; 96 otherwise)
};

// Sends the 5-byte header, judges the status, and copies the P3 data bytes (256 for
// P3 0) into `donnees` when the answer is complete: 32 for a status without data that
// the judge let through, 192 for a wrong length.
CodeRetourBrimsel LectureSortante(uint16_t num_lect, Voie voie, const uint8_t entete[5], JugeStatut juge,
                                  uint8_t* donnees);
