// Power-on of the CPS, with the road of a reader-access-manager terminal: the card may
// still be powered from another application's session (the shared context says so),
// and a terminal that rebooted answers one reader error before it works again.
#pragma once

#include <cstdint>

#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/base/nolt_codes.h"

// Powers the CPS on and starts its session.
//   mode_acces  3 (a terminal): restart from the shared context's state, retry once
//               after a reader error, and write the context after a fresh start
// Returns the card access code of the start (its warning bits kept) when it is not a
// success, else 0xA211 when a retry after a terminal reboot succeeded, else the
// start's code (0 or its warning bits).
NOLT_ERROR miseSousTensionCarteCPS(std::uint16_t num_lect, std::uint16_t mode_acces);

// Opens the CPS reader again (L_Init, session, exclusivity), powers the card on and
// ends the exclusivity: what a PKCS#11 session that went stale needs.
// Returns 0, 0xA211, or a NOLT_ERROR (card access codes converted as for a CPS).
NOLT_ERROR RemiseSousTensionCPS(const InfosLecteur* infos, std::uint16_t mode_acces);
