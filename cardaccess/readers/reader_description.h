// The parts of L_InfosLecteur's description every reader module shares.
#pragma once

#include <stdint.h>

#include "cardaccess/api/infos_lecteur.h"

// Copies a reader or resource name into a description, cut to fit.
void CopieNomLecteur(char (&destination)[256], const char* source);

// Sets the access mode and the registration of a description (`num_lect` 0: not
// registered). False, traced, when the module describing it does not know `mode`.
bool DecritAcces(InfosLecteur* infos, uint16_t mode, uint16_t num_lect, bool modeConnu);
