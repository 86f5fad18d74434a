// Where the generation-1 card keeps its data, as recognition read it from the
// manufacturing zone: the data area runs from the base address (zone word 1) to the
// end address (zone word 2), below which the table of contents sits; the serial block
// lies 32 nibbles below the mask word.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

struct DispositionCarteV1 {
    uint16_t adresseBase;
    uint16_t adresseFin;
    uint16_t adresseBlocSerie;
};

DispositionCarteV1 DispositionDuLecteur(uint16_t num_lect);
