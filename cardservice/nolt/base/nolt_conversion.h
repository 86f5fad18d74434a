// Conversion of the card access library's codes into the layer's own (NOLT_ERROR).
#pragma once

#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"

// Card kinds of the conversion.
inline constexpr std::uint16_t kConvCarteOrvane = 0;
inline constexpr std::uint16_t kConvCarteCps = 1;
inline constexpr std::uint16_t kConvCarteInconnue = 2;

// Converts a CodeRetourBrimsel into a NOLT_ERROR.
//   code          the card access library's code
//   num_lect      the reader it came from (asked for the detail of a 192)
//   type_carte    0 Orvane card, 1 CPS, 2 card not yet known
//   mode_warning  1: CPS conditions become warnings (0xA2xx); 0: errors
// Returns 0 for 0; by the low byte: the code of the kind's column; for 192 the detail
// that GEST_RecupErreur gives (a card access code, passed on as it is) or 0xA00E when
// it has none; 0xA00E for any other code (a bare warning bit included). A kind other
// than 0-2 gives the code back unchanged in the rows that depend on the kind; a CPS
// warning mode other than 0 and 1 gives 0xA00E there.
NOLT_ERROR usConvCRBRM_CRNOLT(std::uint16_t code, std::uint16_t num_lect, std::uint16_t type_carte,
                              std::uint16_t mode_warning);
