// The full read of a CPS: the read control, the card information and identity, with
// its PIN the exercise and invoicing situations and their couples, the type and
// validity checks, and the result handed out as the read record or its text export.
#pragma once

#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"

// Output formats.
inline constexpr std::uint8_t kFormatRecordCps = 0; // the DonneesCPS record (cps_data/donnees_cps.h)
inline constexpr std::uint8_t kFormatTexteCps = 1;  // its fixed-width text export (cps_data/cps_export.h)

// Reads the CPS in the reader `nom_ressource`.
//   codePorteur      the PIN or null; used only with controleCouples 1 (presented to
//                    the PKCS#11 module, then to the card), never kept or traced
//   format           kFormatRecordCps or kFormatTexteCps
//   controleCouples  1: read the situations and build the invoicing couples
//   donnees, taille  out: the record (size kTailleDonneesCPS) or the text and its
//                    length; null and 0 unless the result is 0, 0xA211 or 0xA212
//   handle           out: the read's handle (kind 1), which owns the data until it is
//                    freed; one read handle per reader at a time
// Returns 0; 0xA211 (a terminal reboot survived) or 0xA212 (no invoicing situation),
// both with the data; 0xA025 a read handle is still open on the reader; 0xA004 no
// situation at all; or the code of the first failure, card access codes converted.
NOLT_ERROR LireCPSNolt(const char* nom_ressource, const char* codePorteur, std::uint8_t format,
                       std::uint16_t controleCouples, void** donnees, int* taille, int* handle);
