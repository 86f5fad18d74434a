// Finding and reading the zones of an Orvane card into its data record, through the
// generation-1 zone functions of the card access library (which serve the generation-
// 1-compatible file of a generation-2 card the same way).
#pragma once

#include <stdint.h>

#include "cardaccess/api/cartes_orvane.h"
#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/orvane_data/descripteurs_zones.h"
#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"

// Output codes of the read: the short form also builds the physical-read message.
constexpr uint16_t kSortieCourte = 155;
constexpr uint16_t kSortieComplete = 156;

// What every zone read of one card read shares.
struct ContexteLecture {
    DonneesCarteOrvane* donnees;
    DateOrvane aujourdhui;
    bool nonProtegee;    // the ETM data are left out
    uint16_t codeSortie; // 155 or 156
    uint32_t* position;  // in/out: where the physical-read message goes on
};

// The first valid occurrence of the record's zone (chaining and mode as given).
// Returns 0; 99 when none; or the card access library's code.
CodeRetourBrimsel RechercheZone(uint16_t num_lect, EnregistrementZoneV1* zone, uint16_t mode);
// 0 when no further valid occurrence of the zone exists, 1 when one exists or on
// error; `code` tells which (0, or the error; 0xA107 without memory).
int TestZoneUnique(uint16_t num_lect, uint16_t mode, const EnregistrementZoneV1* zone, uint16_t* code);
// The chaining value of the next identity zone. Returns 0; 99 when none; 0xA008 for a
// null chaining value; or the card access library's code.
NOLT_ERROR SuiteZone(uint16_t num_lect, EnregistrementZoneV1* zone, uint16_t* chainage);

// A card-level zone (chaining 0xFF). Returns 0 (also for an absent optional zone, or
// a repeated zone that is not unique, which is left undecoded); 99 for an absent
// mandatory zone; 0xA008 for a repeated unique zone or a failed family check; 0xA107;
// or the card access library's code.
NOLT_ERROR LectureZoneCarte(const ContexteLecture& contexte, const char* nom, const DescripteurZone& descripteur,
                            uint16_t mode);
// A zone of beneficiary k under its identity's chaining value. Returns 0 (absent
// zones included); 0xA008 for an incoherent chaining value; 0xA107; or the card
// access library's code.
NOLT_ERROR LectureZoneBeneficiaire(const ContexteLecture& contexte, int k, uint16_t chainage, const char* nom,
                                   const DescripteurZone& descripteur);

// Appends `longueur` characters of a zone to the physical-read message (short form).
NOLT_ERROR AjouteMessage(const ContexteLecture& contexte, uint16_t zone, const char* texte, uint16_t longueur);
