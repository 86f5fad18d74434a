// The walk over the table of contents of the generation-2 file "ORVANE 1": its 4-byte
// words, aligned on the table's end, read backwards block by block into the file's
// image until the end word, to find the data area's length between the zone-51 word
// and the end word. It knows nothing of the card: the caller reads the blocks.
#pragma once

#include <stdint.h>

#include <functional>

#include "cardaccess/orvane2/orvane2_codes.h"

// Reads the file's bytes [debut, fin) into the image at the same offsets: 0 or the
// failure's code.
using LectureImageOrvane1 = std::function<CodeRetourBrimsel(uint32_t debut, uint32_t fin)>;

struct ParcoursOrvane1 {
    CodeRetourBrimsel code = BRIM_OK; // 0, the failed read's code, or BRIM_ERR_TABLE_ORVANE1
    bool zone51Absente = false;       // the end word came before any zone-51 word
    uint16_t longueurDonnees = 0;     // bytes of data from offset 0, when the code is 0
};

// Walks the table ending at `finTable` (the file's size minus its 44-byte tail) in
// blocks of `tailleBloc` bytes; `image` holds what `lecture` read. The data must end
// before the end word.
ParcoursOrvane1 ParcoursTableOrvane1(const uint8_t* image, uint32_t finTable, uint32_t tailleBloc,
                                     const LectureImageOrvane1& lecture);
