// The card families recognition finds, and the gates on their card start.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// Card family byte.
constexpr uint8_t FAMILLE_SCOT_300 = 1;
constexpr uint8_t FAMILLE_SCOT_400 = 2;
constexpr uint8_t FAMILLE_SCOT_XXX = 3;
constexpr uint8_t FAMILLE_IGEA_340 = 4;
constexpr uint8_t FAMILLE_IGEA_440 = 5;
constexpr uint8_t FAMILLE_IGEA_440B = 6;
constexpr uint8_t FAMILLE_CPS = 12;
constexpr uint8_t FAMILLE_CPS_BIS = 13; // also taken as a CPS
constexpr uint8_t FAMILLE_PUCE_V2 = 20;
constexpr uint8_t FAMILLE_AUCUNE = 255;

constexpr uint16_t TYPE_CARTE_ORVANE1 = 6;

// Family predicates on the reader's card family byte.
bool EstOrvane1(uint16_t num_lect);    // 1 to 6
bool EstMasqueIgea(uint16_t num_lect); // 4 to 6
bool EstCps(uint16_t num_lect);        // 12 or 13
bool EstOrvane2(uint16_t num_lect);    // 20 with the Orvane directory identifier (type 7)

// 6 for every generation-1 card.
CodeRetourBrimsel TypeCarteV1(uint16_t* type);

// 0 when the family's card start is in effect on the reader, else 96.
CodeRetourBrimsel ControleDebutV1(uint16_t num_lect);
CodeRetourBrimsel ControleDebutV2(uint16_t num_lect);
CodeRetourBrimsel ControleDebutCps(uint16_t num_lect);
// The reader-number check first, then the card start.
CodeRetourBrimsel ControleLecteurDebutV1(uint16_t num_lect);
CodeRetourBrimsel ControleLecteurDebutV2(uint16_t num_lect);

// The chip card types by directory identifier.
constexpr uint16_t CARTE_ORVANE2 = 7;
constexpr uint16_t CARTE_AUTRE_APPLI_PUCE = 20;
constexpr uint16_t CARTE_INCONNUE = 255;

// The directory identifiers of the generation-2 chip.
extern const uint8_t kAidOrvane2[11];   // D2 50 00 00 02 "ORVANE"
extern const uint8_t kAidAutreAppli[8]; // D2 50 00 00 02 43 43 53

// 7 when the kept directory identifier is the Orvane one, 20 the other application's,
// else 255. Always 0.
CodeRetourBrimsel TypeCarteParAid(uint16_t num_lect, uint16_t* type);
