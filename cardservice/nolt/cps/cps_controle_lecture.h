// The read control of a CPS: decides whether the card's data cache can be used,
// presents or checks the PIN, powers the card on and loads the cache when needed, reads
// the general card information and turns the card's warning bits into results.
#pragma once

#include <cstdint>

#include "cardaccess/api/cartes.h"
#include "cardservice/nolt/base/nolt_codes.h"

// Read-control modes.
inline constexpr std::uint8_t kModeAccesOrvane = 0; // CPS access of a protected Orvane read: warnings
inline constexpr std::uint8_t kModeAvecCode = 1;    // CPS read with the PIN
inline constexpr std::uint8_t kModeSansCode = 3;    // CPS read without the PIN

// The CPS state word where a CPS read starts.
inline constexpr std::uint16_t kEtatCpsInitial = 0xAF30;

// Whether the card's data cache is loaded and belongs to the card in the reader.
//   etatCache  out: 0 loaded, 1 not
// Returns 0, 0xA004 when the card is not a CPS, or the card access code of M_TypeCarte
// or CPS_ControleCache.
NOLT_ERROR CPS_TestCache(std::uint16_t num_lect, std::uint8_t* etatCache);

// The read control.
//   mode_acces   the reader's access mode (3: a terminal of the reader-access manager)
//   codePorteur  the PIN, or null; it counts only when non-empty and the mode is not 3,
//                and it is presented to the card at most once per call
//   nature       out: 'R' real card, 'T' test card (set on a success only)
//   etatCps      in/out: the CPS state word (bit 2 InfoGen read, bit 3 invalid by
//                0x800/0x1000, bits 4-5 PIN tries left)
//   mode         kModeAvecCode, kModeSansCode or kModeAccesOrvane
//   infoGen      out: the card's general information
// Returns 0; 0xA211 (a terminal reboot was survived); a NOLT_ERROR error (modes 1, 3)
// or warning (mode 0) of the CPS conditions; or a card access code left for the caller
// to convert.
NOLT_ERROR controleLectureCPS(std::uint16_t num_lect, std::uint16_t mode_acces, const char* codePorteur, char* nature,
                              std::uint16_t* etatCps, std::uint8_t mode, InfoGen* infoGen);
