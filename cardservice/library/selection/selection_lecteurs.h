// The choice of the CPS reader and of the Orvane card reader kept in the context: made
// when a name is missing, asking the client's choice call-back when several readers hold
// a usable card, and each kept name checked again before use.
#pragma once

#include <cstdint>

#include "cardservice/library/candidates/candidats.h"
#include "cardservice/library/context/libkarvo_context.h"

// Chooses the missing readers (the CPS when wanted and MASK_SANS_CPS is clear, the
// Orvane card when wanted), then checks every kept reader that is wanted. A kept name
// whose check fails stays kept. Returns 0, 2 for a null context, the failing
// selection's code (the CPS's first), or the failing check's code.
LibKarvoErrorCode SelectRessourcesIfNotSelected(LibKarvoContext* contexte, std::uint8_t cpsVoulue,
                                                std::uint8_t orvaneVoulue);

// Chooses the CPS reader among the PC/SC readers and the manager's CPS couplers; keeps
// it with whether it is a coupler. Returns 0 (also at once with MASK_SANS_CPS set), 2,
// 257 none usable, 259 the call-back chose none, a candidate source's code, or the
// remembered check error.
LibKarvoErrorCode SelectCps(LibKarvoContext* contexte);

// Chooses the Orvane card reader: with MASK_SANS_CPS set among the manager's couplers
// and the PC/SC readers; otherwise on the kept CPS's terminal when the CPS is on the
// manager, else among the PC/SC readers. Returns 0, 2, 258, 260, a candidate source's
// code, or the remembered check error.
LibKarvoErrorCode SelectOrvane(LibKarvoContext* contexte);

// Checks each candidate, removes those failing and gives the others their display text
// "identifier;name". Returns the remembered check error (0 when none failed): the first
// failure, replaced by each later one except 1 and the pass's no-card code.
LibKarvoErrorCode VerifierCandidatsCps(LibKarvoContext* contexte, ListeCandidats& liste);
// The same for the Orvane card; a candidate with the NIR of one already accepted is
// removed (one card reached through two readers is offered once, first name first).
LibKarvoErrorCode VerifierCandidatsOrvane(LibKarvoContext* contexte, ListeCandidats& liste);
