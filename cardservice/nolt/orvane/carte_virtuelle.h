// The virtual Orvane card: on a test workstation, the presence check of an Orvane
// test card may answer with a serial number taken from a file instead of the card's.
//
// The mode is decided once per start of the layer: it is active when the common
// folder holds "CarteVirtuelle.ini" naming a usable configuration file
//   workstation: %ALLUSERSPROFILE%/cordalis/commun/CarteVirtuelle.ini
//   server:      %USERPROFILE%/cordalis/commun/CarteVirtuelle.ini   (IsServerSystem)
//     [CONFIGURATION] FichierDeConfiguration = the configuration file's path
// The configuration file and the card file it names are read again on every
// presence check, so edits take effect at once:
//     [testplm] numerofichierorvane = n, nomfichierorvane<n> = the card file's name
//     [COMMUN]  RepertoireTravail = the card file's folder
// The card file holds lines (cut at 0x0A) of one data group each: group 101 (2 bytes,
// big-endian), a BER length, the tag 0x01, the nature byte, the serial's length and
// the serial text.
//
// Every failure is the warning 0xA20F: the caller then checks the real card. The
// virtual card only ever stands in for a test card ('T'), on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cardservice/nolt/base/nolt_codes.h"

// Longest path accepted from the two configuration files (characters).
inline constexpr std::size_t kLongueurCheminVirtuelMax = 260;
// Larger card files are refused unread.
inline constexpr std::size_t kTailleFichierCarteVirtuelleMax = 64 * 1024;
// The virtual serial number is compared as a text of this many characters.
inline constexpr std::size_t kLongueurNumSerieVirtuel = 20;

// Layer state of the virtual card (freed by the layer's end).
struct CarteVirtuelle {
    std::optional<std::string> fichierConfiguration; // set: the mode is active
    std::optional<std::string> fichierCarte;         // from the configuration file
    std::optional<std::string> numeroSerie;          // from the card file
    char nature = ' ';                               // from the card file; blank: none read
};

extern CarteVirtuelle g_carteVirtuelle;

// At the layer's start: looks for "CarteVirtuelle.ini" and keeps the configuration
// file's path (environment variables expanded).
// Returns 0 when the file is absent (mode inactive) or usable (mode active); 0xA20F
// when it is present but names no path, or one longer than 260 characters (the mode
// stays inactive). The warning never makes the layer's start fail.
NOLT_ERROR initCarteVirtuelle();

// True while the virtual card mode is active.
bool CarteVirtuelleActive();

// Reads the configuration file and keeps the card file's path (folder + name).
// Returns 0 or 0xA20F (the card file's path is then forgotten).
NOLT_ERROR lireConfCarteVirtuelle();

// Reads the card file into the nature and the serial text (both reset first).
// Returns 0 (the nature stays blank when no line gave one) or 0xA20F (nature blank,
// serial forgotten).
NOLT_ERROR lireFichierCarteVirtuelle();

// The layer's end: the mode is off and the four items are forgotten.
void NoltOublierCarteVirtuelle();

// The contents of a card file, as lireFichierCarteVirtuelle reads them.
//   nature, numeroSerie  out: the first line's values that give a non-blank nature
//                        and a non-empty serial (nature blank and serial empty when
//                        no line does)
// Returns 0 or 0xA20F (a malformed group, with its WARN line).
NOLT_ERROR AnalyserCarteVirtuelle(const std::uint8_t* octets, std::size_t taille, char* nature,
                                  std::string* numeroSerie);

// A serial text made 20 characters long: padded with '0' on the left, or its last 20.
std::string NumeroSerieVirtuel20(const std::string& numeroSerie);
