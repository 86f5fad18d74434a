// The session, exclusivity and context model of the reader-access manager, emulated
// for PC/SC readers. All return a CodeRetourBrimsel.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

CodeRetourBrimsel OuvrirSessionPCSC(uint16_t num_lect, const char* nomApplication, uint16_t* numeroSession,
                                    uint8_t* index);
CodeRetourBrimsel FermerSessionPCSC(uint16_t num_lect, uint16_t numeroSession);
CodeRetourBrimsel DebutExcluPCSC(uint16_t num_lect, uint16_t numeroSession);
CodeRetourBrimsel FinExcluPCSC(uint16_t num_lect);
// `longueur` in: the caller's capacity for LireContextePCSC; out: the context's length.
CodeRetourBrimsel EcrireContextePCSC(uint16_t num_lect, uint16_t numeroSession, const uint8_t* contexte,
                                     const uint16_t* longueur);
CodeRetourBrimsel LireContextePCSC(uint16_t num_lect, uint16_t numeroSession, uint8_t* contexte, uint16_t* longueur);
CodeRetourBrimsel RecupErreurPCSC(uint16_t num_lect, uint16_t* detail);
CodeRetourBrimsel RazErreurPCSC(uint16_t num_lect);
// In access mode 1: opens the reader's implicit session "BRIMSEL" + (num + 1) and
// takes its exclusivity, once.
CodeRetourBrimsel GestionImplicitePCSC(uint16_t num_lect);

// The reader's exclusivity flag (1 when no session record exists at all).
uint16_t ExclusiviteLecteurPCSC(uint16_t num_lect);
// The exclusivity flag of one session (0 when not found).
uint16_t ExclusiviteSessionPCSC(uint16_t num_lect, uint16_t numeroSession);
uint16_t NombreSessionsPCSC(uint16_t num_lect);
