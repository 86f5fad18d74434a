// Where the entry functions meet the workers of the floors below that are still being
// built. Each waiting worker answers NoltOuvrierAbsent until it is connected; a
// connected worker is called directly by its entry.
#pragma once

#include <optional>
#include <string>

#include "cardservice/nolt/base/nolt_codes.h"

// A worker not built into this library: ERROR "Fonction <nom> non disponible", 0xA00E.
NOLT_ERROR NoltOuvrierAbsent(const char* nom);

// The virtual Orvane card (test workstations).
//   start: 0, or the warning 0xA20F when the mode is not active (the start goes on)
NOLT_ERROR NoltInitCarteVirtuelle();
// The configuration file of an active virtual card mode; none when the mode is off.
std::optional<std::string> NoltFichierConfigurationVirtuel();
// The layer's end forgets the virtual card's paths and data.
void NoltOublierCarteVirtuelleNolt();
