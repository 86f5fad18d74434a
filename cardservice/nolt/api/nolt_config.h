// The card-management layer's configuration items (behind NOLT_LireConfig).
#pragma once

#include <cstddef>

#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/context/nolt_handles.h"

// Size of each text output of InfoGestRessource.
inline constexpr std::size_t kTailleVersionFichier = 256;

// The items of `items` (ended by a null name), one record each in one block registered
// as a handle of kind 5. Returns 0; 0xA10A empty list; 0xA107 no memory; 0xA025 the
// block could not be registered; 0xA131 when the only item asked is unknown.
NOLT_ERROR LireConfigNolt(const char* const* items, NoltResultatItem** resultats, int* handle);

// Versions of the system's smart-card service and smart-card driver library, each cut
// at 255 characters (empty when unreadable). Returns 0; 0xA022 not started; 0xA00E no
// system folder; 0xA019 first version unreadable; 0xA020 second one unreadable.
NOLT_ERROR InfoGestRessource(char* versionService, char* versionPilote);

// The file version of `chemin` as "a.b.c.d" into `version` (kTailleVersionFichier bytes).
// Returns 0, or 0xA018 when the file carries no version information.
NOLT_ERROR recuperation_version(const char* chemin, char* version);
