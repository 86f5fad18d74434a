// Checks of the data read from a CPS before a read hands them out: period of validity,
// card type and identification form, the exercise/invoicing situation couples with
// their invoicing identifiers, and the PIN tries left in the CPS state word.
// They work on records in memory and send nothing to the card.
#pragma once

#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"

// A real card (nature 'R') must be within its validity dates (start at index 135 and
// end at index 144 of InfoCarte, as year, month, day) on today's local date; any other
// nature passes. Returns 0 or 0xA004.
NOLT_ERROR SCPS_Validite(char nature, const InfoCarte* infoCarte);

// The InfoGen card type must be 8, 9 or 10 (type 12 is refused here), and the second
// card-type byte of IdentPS (index 3, two hex digits) must be 0x00 or 0x40.
// Returns 0 or 0xA004.
NOLT_ERROR SCPS_ctrlTypeCarte(const InfoGen* infoGen, const IdentPS* identPS);

// Pairs each exercise situation, in order, with the first invoicing situation of the
// same number and fills the record's couple slots (nbCouples of them, zeroed by the
// caller) with their invoicing identifiers. Without any invoicing situation every
// exercise situation makes a couple without identifier.
// Returns 0; 0xA004 with no exercise situation, no couple, or an identifier refused.
NOLT_ERROR SCPS_calToutCouple(DonneesCPS* donnees);

// Builds the 9-character invoicing identifier of a couple into `identifiant` (at least
// 10 bytes) from the source the invoicing situation names, then rewrites the forms
// 0A-0F, 2A, 2B and 9A-9F. An invoicing situation of an unknown form gives an empty
// identifier. Returns 0, or 0xA004 when the national identifier is taken while its
// identification type is neither '0' nor empty.
NOLT_ERROR SCPS_calcIdentPS(char* identifiant, std::uint16_t indexSitFact, std::uint16_t indexSitExe,
                            const DonneesCPS* donnees);

// Puts the PIN presentations left (3 - wrong ones, none when blocked) into bits 4 and
// 5 of the CPS state word; bits 6 and 7 are cleared, the others kept.
void SCPS_majCntCP(std::uint8_t presentationsFausses, std::uint16_t* etatCPS);
