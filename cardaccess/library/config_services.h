// What ConfigBrimsel needs from the other parts of the library: the reader
// configuration file, the registration of a reader and its error detail. The parts
// that build them install themselves here; tests install doubles.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "cardaccess/api/codes.h"

// One reader section of the configuration file; a missing value is nullopt.
struct ConfigurationLecteur {
    std::optional<std::string> nomRessource;
    std::optional<std::string> numCoupleur;
    std::optional<std::string> tempoExclu;
    std::optional<std::string> repetitionExclu;
};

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
