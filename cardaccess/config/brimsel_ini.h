// "brimsel.ini", the reader configuration file that ConfigBrimsel reads when it is given
// a configuration directory: the readers the library registers by itself.
//
//   [CONFIG]      NbLecteur            number of reader sections, 1 to 10
//   [LECTEUR01]…  TypeLecteur          "BRIMPCSC" (PC/SC) or "BRIMTVRX" (manager), case included
//                 NumCoupleur          BRIMTVRX only: 1 to 256
//                 NomRessource         BRIMTVRX only: the manager's resource or alias
//                 TempoExclusivite     at most 4 characters; absent "100", empty "100" and a warning
//                 RepetionExclusivite  at most 3 characters; absent "10", empty "10" and a warning
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "cardaccess/api/codes.h"

// Types of the reader configurations.
inline constexpr char kTypeConfigGestionnaire[] = "4";
inline constexpr char kTypeConfigPcsc[] = "7";

// One reader section of the configuration file; a missing value is nullopt.
struct ConfigurationLecteur {
    std::optional<std::string> nomRessource;
    std::optional<std::string> numCoupleur;
    std::optional<std::string> tempoExclu;
    std::optional<std::string> repetitionExclu;
};

struct ConfigLecteurFichier {
    std::string type;             // "4" or "7"
    ConfigurationLecteur valeurs; // coupler and resource name absent for "7"
};

struct ListeConfigLecteurs {
    uint16_t nombre = 0;                        // the value of NbLecteur
    std::vector<ConfigLecteurFichier> lecteurs; // the sections read, in file order
};

// Details of a failed reading.
enum : uint16_t {
    DETAIL_CONFIG_AUCUN = 0,
    DETAIL_CONFIG_FICHIER_ABSENT = 1,
    DETAIL_CONFIG_NB_LECTEUR_ABSENT = 3,
    DETAIL_CONFIG_NB_LECTEUR_INCORRECT = 4,
    DETAIL_CONFIG_TEMPO = 5,
    DETAIL_CONFIG_REPETITION = 6,
    DETAIL_CONFIG_TYPE_INCONNU = 7,
    DETAIL_CONFIG_TYPE_ABSENT = 8,
    DETAIL_CONFIG_COUPLEUR_ABSENT = 9,
    DETAIL_CONFIG_RESSOURCE_ABSENTE = 10,
    DETAIL_CONFIG_COUPLEUR_HORS_BORNES = 11,
};

// Reads "brimsel.ini" of `repertoire` (the directory text ends with "/": only the part up
// to its last "/" is taken; null: beside the module) into `liste`.
// Returns 0; 1 an error in the file (`detail`; the sections read before it stay in the
// list); 2 the file is missing or its path unusable (`detail` 1).
uint16_t LectureFichier(ListeConfigLecteurs* liste, uint16_t* detail, const char* repertoire);
