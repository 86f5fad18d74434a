// The scan that loads the generation-1 table of contents: blocks read from the top of
// the table downwards, each block's 4-byte words decoded from the last to the first.
// It knows nothing of the card: the caller hands it a block reader, so the same scan
// walks the generation-1 card's memory and the end of the generation-2 file "ORVANE 1".
#pragma once

#include <stdint.h>

#include <functional>

#include "cardaccess/api/codes.h"
#include "cardaccess/orvane1/orvane1_state.h"

// Blocks of `taille` bytes (a multiple of 4, at most kBlocTableMax): the first at
// `premier`, each next `pas` lower, none below `minimum`. Positions are the reader's
// units (nibble addresses on generation 1, file offsets on generation 2).
struct DispositionTableMatieres {
    int64_t premier;
    int64_t pas;
    int64_t minimum;
    uint16_t taille;
};
constexpr uint16_t kBlocTableMax = 248;

// Reads `taille` bytes at `position` into `octets`: 0 or the failure's code.
using LectureBlocTable = std::function<CodeRetourBrimsel(uint32_t position, uint16_t taille, uint8_t* octets)>;

// Decodes one 4-byte word.
EntreeTableV1 DecodeMotTable(const uint8_t mot[4]);

// Fills `table` (emptied first) up to the end word (visible zone 127, chaining FF) or
// its 256 entries: 0, the failed read's code, or 34 when the next block would lie
// below the minimum. A bad block size answers 34 with nothing read.
CodeRetourBrimsel ParcoursTableMatieres(const DispositionTableMatieres& disposition, const LectureBlocTable& lecture,
                                        TableMatieresV1& table);
