// The CPS side of a protected Orvane read: the CPS is checked in warning mode, so that
// its conditions come back as warnings (0xA2xx) and the Orvane read goes on.
#pragma once

#include <cstdint>

#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/base/nolt_codes.h"

// Opens the CPS reader, runs the read control in warning mode, reads the card
// information and identity and checks the card type and validity.
//   infos        the CPS reader's information (rechercheRessource)
//   mode_acces   its access mode (4 counts as 3 for the shared context)
//   codePorteur  the PIN or null
//   nature       out: 'R' or 'T'
//   num_lect     out: the CPS reader's number (0 when none was obtained)
//   depuisOrvane 1: a raw card access code (below 0x1000) becomes 0xA207
// Returns 0, 0xA211, a warning of the CPS conditions, 0xA005, or an error code.
NOLT_ERROR CPS_AccesCarte(const InfosLecteur* infos, std::uint16_t mode_acces, const char* codePorteur, char* nature,
                          std::uint16_t* num_lect, std::uint8_t depuisOrvane);
