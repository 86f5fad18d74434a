// The generation-1 zone access, on a generation-1 card and on the generation-1 file
// "ORVANE 1" of a generation-2 card: the zone search and the zone read that the API
// entries V1_Premiere, V1_Suivante and V1_Lecture run after their checks.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/zone_record.h"
#include "cardaccess/orvane1/orvane1_state.h"

// Search modes.
constexpr uint16_t RECHERCHE_TOUTE_ZONE = 0;
constexpr uint16_t RECHERCHE_ZONE = 1;
constexpr uint16_t RECHERCHE_ZONE_CHAINAGE = 2;

constexpr CodeRetourBrimsel BRIM_ERR_FIN_TABLE = 99; // the table ends before the zone asked for
constexpr CodeRetourBrimsel BRIM_ERR_ZONE_TROP_LONGUE = 100;

// The first matching entry (entries marked invalid included); the record receives its
// zone, chaining and rank. 99 at the end of the table, 101 for another mode.
CodeRetourBrimsel usV1_Premiere(uint16_t num_lect, uint16_t mode, EnregistrementZoneV1* enregistrement);
// The next matching valid entry. Ranks count every entry of the (zone, chaining) pair,
// valid or not, so that V1_Lecture reads the occurrence found. 96 without a search.
CodeRetourBrimsel usV1_Suivante(uint16_t num_lect, uint16_t mode, EnregistrementZoneV1* enregistrement);
// Reads and decodes the entry that zone, chaining and rank designate. 96 without a
// search, 99 no such entry, 100 a zone above 512 bytes, 35 neither generation.
CodeRetourBrimsel usV1_Lecture(uint16_t num_lect, EnregistrementZoneV1* enregistrement);
// Ends the reader's search (the record-walk flag).
void FinRechercheZoneV1(uint16_t num_lect);

// The entry of (zone, chaining) of rank `rang`, with its length in words.
struct CleZoneV1 {
    uint16_t zone;
    uint16_t chainage;
    uint16_t rang;
};
struct ZoneTrouveeV1 {
    EntreeTableV1 entree;
    uint16_t longueurMots;
};
CodeRetourBrimsel RechercheEntreeZone(uint16_t num_lect, const CleZoneV1& cle, ZoneTrouveeV1* trouvee);

// Reads `longueurMots` words of the zone at `entree` into the reader's work buffer
// (512 bytes; 100 above). Generation 1 needs the Orvane-1 session, generation 2 its
// session; 35 for another card.
CodeRetourBrimsel LectureZoneDonnees(uint16_t num_lect, const EntreeTableV1& entree, uint16_t longueurMots,
                                     const uint8_t** donnees);
