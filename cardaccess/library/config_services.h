// What ConfigBrimsel needs from the floors below: the reader configuration file, the
// registration of a reader and its error detail. By default the library's own
// (LectureFichier, L_Init, GEST_RecupErreur); tests install doubles.
#pragma once

#include <stdint.h>

#include <vector>

#include "cardaccess/api/codes.h"
#include "cardaccess/config/brimsel_ini.h"

struct ServicesConfigBrimsel {
    // Reads the configuration file of `repertoire`: 0, or 1/2 with `detail` set.
    uint16_t (*lectureFichier)(const char* repertoire, std::vector<ConfigurationLecteur>* lecteurs,
                               uint16_t* detail) = nullptr;
    // L_Init: registers a reader and gives its number.
    CodeRetourBrimsel (*initLecteur)(const char* nomRessource, uint16_t numCoupleur, uint16_t tempoExclu,
                                     uint16_t repetitionExclu, uint16_t* num_lect) = nullptr;
    // GEST_RecupErreur: the detail of a reader's last module error.
    CodeRetourBrimsel (*recupErreur)(uint16_t num_lect, uint16_t* detail) = nullptr;
};

// Replaces the services; returns the previous ones (tests restore them).
ServicesConfigBrimsel DefinirServicesConfigBrimsel(const ServicesConfigBrimsel& services);
