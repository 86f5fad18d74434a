// The card access library's process-wide state. The library takes no lock of its own:
// its one caller serialises every call under the card service library's mutex.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// Length of the trace directory buffer, terminator included (at most 259 characters kept).
constexpr int kLongueurRepertoireTrace = 260;
// "BRM", five decimal digits and the terminator.
constexpr int kLongueurNomApplication = 9;

struct EtatBrimsel {
    int initialise = 0;                           // 1 once an L_Init registered or found a reader
    uint16_t modeConfiguration = 0;               // 0 before ConfigBrimsel, 1 without directory, 2 with
    uint16_t compteurDemarrages = 0;              // successful ConfigBrimsel calls (and later refusals)
    uint16_t modeAcces = 1;                       // 1 implicit sessions, 2 after GEST_GestionExterne
    uint16_t derniereErreurGestionnaire = 0xFFFF; // detail not attached to a registered reader
    char repertoireTrace[kLongueurRepertoireTrace] = {};
    char nomApplication[kLongueurNomApplication] = {};
};

extern EtatBrimsel G_Brimsel;

// The next reader number to hand out; readers 1 .. G_usCompteurLecteurs - 1 are registered.
extern uint16_t G_usCompteurLecteurs;

// 0 when `num_lect` was handed out, 96 when it was not (checked first), 101 for 0.
CodeRetourBrimsel usVerifNumLecteur(uint16_t num_lect);
