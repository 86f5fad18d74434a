// InfosLecteur: the reader information record of L_InfosLecteur and L_ListeLecteurs.
#pragma once

#include <stdint.h>

struct InfosLecteur {
    char nom[256];      // resource name, terminated
    uint8_t mode_acces; // PC/SC: 1 known channel type, 0 undetermined
    uint8_t position;   // 1-based position in the list when registered, else 0
    uint8_t is_init;    // 1 registered, 0 not, 2 registered but its card not typed
    uint16_t num_lect;  // the registered reader's number, else 0
    uint16_t num_coupleur;
    uint16_t type_carte; // 0 none, 1 Orvane, 2 CPS, 3 other, 4 mute or undetermined
};
static_assert(sizeof(InfosLecteur) == 266, "the 266-byte record of the reader lists");

// type_carte values.
constexpr uint16_t TYPE_CARTE_AUCUNE = 0;
constexpr uint16_t TYPE_CARTE_ORVANE = 1;
constexpr uint16_t TYPE_CARTE_CPS = 2;
constexpr uint16_t TYPE_CARTE_AUTRE = 3;
constexpr uint16_t TYPE_CARTE_INDETERMINEE = 4;
