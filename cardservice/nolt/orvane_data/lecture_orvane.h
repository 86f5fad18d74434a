// Reading an Orvane card's zones into its data record: the card-level zones, then the
// beneficiaries one by one along their identity zones' chain (at most 19, the insured
// first). The card's data must be in the card access library's cache (ORV_AccesCarte).
#pragma once

#include <stdint.h>

#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"
#include "cardservice/nolt/orvane_data/lecture_zones.h"

// The answer of ORV_LecturePhyBen when k is the last beneficiary.
constexpr NOLT_ERROR kDernierBeneficiaire = 99;

// Fills the record (its numLecteur set by the caller) and nbBeneficiaires.
//   aujourdhui   today's date, for the card administration check and the century rule
//   nonProtegee  1 when the professional card did not protect the read: the ETM data
//                are left out
//   codeSortie   155 (short form: the physical-read message is built too) or 156
//   position     in/out: the message position
// Returns 0; 99 a mandatory zone absent; 0xA008 invalid card; 0xA107; or the card
// access library's code (the first failure stops the read, what was read stays).
NOLT_ERROR ORV_LectPhy(DonneesCarteOrvane* donnees, DateOrvane aujourdhui, uint16_t nonProtegee, uint16_t codeSortie,
                       uint32_t* position);

// The card administration zone (53), checked against today. Returns 0 (also when the
// card holds none), 0xA008, 0xA107 or the card access library's code.
NOLT_ERROR ORV_LectureAdminCarte(DonneesCarteOrvane* donnees, DateOrvane aujourdhui, uint16_t codeSortie,
                                 uint32_t* position);

// Beneficiary k's identity under `*chainage`, then the next identity's chaining value
// into `*chainage`. Returns 0; 99 when k is the last; 0xA008 (the insured's identity
// absent, a failed identity check, a null next chaining value); 0xA107; or a card code.
NOLT_ERROR ORV_LecturePhyBen(DonneesCarteOrvane* donnees, DateOrvane aujourdhui, int k, uint16_t* chainage,
                             uint16_t codeSortie, uint16_t nonProtegee, uint32_t* position);
