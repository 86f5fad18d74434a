// Registration of PC/SC readers, the reader list of L_ListeLecteurs, the card type of a
// reader by its ATR, and the module's end.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/infos_lecteur.h"

// Registers a PC/SC reader under `num_lect`: `nom`, or the next attached reader of
// known type when `nom` is empty. Module code; 0x9006 when no reader fits.
uint16_t PCSC_Init(uint16_t num_lect, const char* nom);

// The PC/SC branch of L_Init: registers the reader under the next free number and
// grows every per-reader table. `enregistre` is 1 on success.
CodeRetourBrimsel L_InitPCSC(uint16_t* num_lect, const char* nom, uint16_t tempoExclu, uint16_t repetitionExclu,
                             uint16_t* enregistre);

// The PC/SC branch of L_ListeLecteurs: the attached readers, with the type of the card
// in each reader of known type. At most `capacite` entries are written to `entrees`;
// `nombre` gets the number of readers. 98 without `nombre`.
CodeRetourBrimsel ListeLectPCSC(InfosLecteur* entrees, uint16_t capacite, uint16_t* nombre);

// Clears the reader table and the list cache.
uint16_t PCSC_Termin();
// The module's part of FinBrimsel.
void FinPCSC();
