// The reader road of every card operation of the card-management layer:
//   rechercheRessource (nolt_ressource.h) -> initLecteurNolt -> ouvrirSessionExclu
//   -> the card work -> NoltFinExclu
// The layer drives sessions and exclusivity itself (card access mode 2).
#pragma once

#include <cstdint>

#include "cardaccess/api/codes.h"
#include "cardservice/nolt/base/nolt_codes.h"

// Card kinds asked of the reader road.
inline constexpr std::uint16_t kTypeOrvane = 1;
inline constexpr std::uint16_t kTypeCps = 2;
inline constexpr std::uint16_t kTypeTerminal = 4; // a reader-access-manager terminal (automatic detection)

// Registers the reader with L_Init and gives its number.
//   mode_acces  1 PC/SC (coupler 1) or 3 terminal of the manager (coupler 1 for the
//               CPS, 2 for any other card kind); any other mode: 0xA00E, no trace
// Returns 0, the L_Init code, or 0xA00E when the reader table cannot grow.
CodeRetourBrimsel initLecteurNolt(std::uint16_t mode_acces, std::uint16_t type_carte, const char* nom_ressource,
                                  std::uint16_t* num_lect);

// Opens the reader's session when its record holds none, then takes its exclusivity
// when `exclusivite` is 1. A 192 or 179 from the exclusivity with a session recorded
// means a stale session: it is closed, reopened and the exclusivity asked once more.
// Returns 0, or the card access code of the last call (a failed reopen: its code).
CodeRetourBrimsel ouvrirSessionExclu(std::uint16_t num_lect, std::uint8_t exclusivite);

// Ends the reader's exclusivity ("Fin Exclu"); every path that obtained a reader
// number goes through it, whatever the result.
CodeRetourBrimsel NoltFinExclu(std::uint16_t num_lect);

// The card state of the reader, read again once after a 192 (a terminal that rebooted).
//   etat                   out: 0 absent, 1 present unpowered, 3 powered
//   sousTensionInvalide    1: a powered card is refused (0xA004)
// Returns 0; 68 mute card (present, not powered); 0xA011 no card; 0xA004; or the
// L_Etat code.
NOLT_ERROR controleEtatCarte(std::uint16_t num_lect, std::uint8_t* etat, std::uint8_t sousTensionInvalide);
