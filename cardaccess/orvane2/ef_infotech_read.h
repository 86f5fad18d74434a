// Reading EF-INFOTECH of the generation-2 card, with its cache file.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/orvane2/ef_infotech.h"

// The cache file in the card access library's data directory: records of a 2-byte
// cache key, the content's length (32-bit big-endian) and the whole EF-INFOTECH as
// the card gives it, only appended, the first record of a key winning.
constexpr const char* kFichierCacheEfInfotech = "ef_infotech2.bin";

// Reads the selected EF-INFOTECH: its first 20 bytes from the card, the rest from the
// cache file when a record of its cache key is there, else from the card (then kept in
// the cache file unless the key begins FF). Fills the reader's application records,
// `nomMf` and the size of "ORVANE 1".
//   region           out: the entry region (kTailleRegionEfInfotech bytes)
//   longueurContenu  out: the E0 content's length
//   tailleTemplate   out: the A0 template's size (its tag and length byte included);
//                    the region holds longueurContenu - tailleTemplate bytes
//   date             out: the update date
// Returns 0 or a code, with the warning 0x8000 when the date is 00000000.
CodeRetourBrimsel LectureFichierEFInfotech(uint16_t num_lect, uint8_t* region, uint32_t* longueurContenu,
                                           uint32_t* tailleTemplate, uint8_t date[4]);
