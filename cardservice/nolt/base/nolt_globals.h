// State of the card-management layer: one set per process, kept in module globals.
//
// The layer takes no lock of its own: every caller runs inside a library export, which
// holds the library's mutex for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The layer's own version text.
inline constexpr const char* kVersionNolt = "5.04.02";

// Exclusivity delay (ms) and attempts handed to L_Init when no init parameter sets them.
inline constexpr std::uint16_t kTempoExcluDefaut = 100;
inline constexpr std::uint16_t kRepetitionExcluDefaut = 10;

// "NOLT", five random digits and the terminator.
inline constexpr std::size_t kTailleNomApplicationNolt = 10;

struct NoltGlobales {
    int initialise = 0;                                     // 1 after a successful start
    std::uint16_t TempoExclu = kTempoExcluDefaut;           // ms between exclusivity attempts
    std::uint16_t RepetitionExclu = kRepetitionExcluDefaut; // exclusivity attempts
    char nomApplication[kTailleNomApplicationNolt] = {};    // session name given to GEST_OuvrirSession
    std::optional<std::string> repertoireTraces;            // copy of the "log4c_config" directory
    std::optional<std::string> nomLibPkcs11;                // name of the loaded PKCS#11 module
};

extern NoltGlobales g_nolt;

// Back to the state before any start (flag cleared, defaults, texts forgotten).
void NoltGlobalesParDefaut();

// Builds the application name: "NOLT" followed by five random digits.
void NoltConstruireNomApplication();
