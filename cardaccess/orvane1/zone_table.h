// The table of contents of the generation-1 layout, decoded into the reader's table of
// up to 256 entries; entry 0 is the last word of the table, the visible zone-127 word
// with chaining FF ends it. Generation 1 reads it from the card's memory, generation 2
// from the end of its file "ORVANE 1".
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/orvane1/orvane1_state.h"
#include "cardaccess/orvane1/zone_table_scan.h"
// The visible zone 127, which no search passes.
inline bool EstEntreeFin(const EntreeTableV1& entree)
{
    return entree.zone == kZoneFin;
}

// Loads the table: 0, the failed read's code, or 34 when the table runs out of the
// data area before its end word.
CodeRetourBrimsel ChargementTableMatieres(uint16_t num_lect);
// Entry `index`, loading the table first when it is not loaded. The table holds the
// first 256 entries: a higher index answers 99, as the end of the table would.
CodeRetourBrimsel LectureEntreeTable(uint16_t num_lect, uint16_t index, EntreeTableV1* entree);
// Forgets the table (it is loaded again at the next entry read).
void RazTableMatieres(uint16_t num_lect);

// A zone's length in 4-byte words: from its address to the next entry's.
inline uint16_t LongueurZoneMots(const EntreeTableV1& entree, const EntreeTableV1& suivante)
{
    return static_cast<uint16_t>(static_cast<uint16_t>(suivante.adresse - entree.adresse) >> 3);
}
