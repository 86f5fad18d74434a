// The PC/SC module as the library sees it: its reader operations (the PC/SC members of
// the exchange message operations) and its descriptor for the reader-kind dispatch.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/infos_lecteur.h"
#include "cardaccess/readers/reader_kinds.h"

extern const ModuleLecteur G_ModulePCSC;

// The reader must be connected (179) and its exclusivity held (180).
CodeRetourBrimsel OnPCSC(uint16_t num_lect, uint8_t* atr, uint16_t* longueurAtr);
CodeRetourBrimsel OffPCSC(uint16_t num_lect);
CodeRetourBrimsel EntrantPCSC(uint16_t num_lect, const uint8_t* instruction, uint16_t longueurInstruction,
                              uint8_t* sw1sw2, uint16_t* longueur);
CodeRetourBrimsel SortantPCSC(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur);
CodeRetourBrimsel TestPresencePCSC(uint16_t num_lect, uint8_t* etat, uint16_t* compteur);
// The two forwards: state and counter, or the state alone.
CodeRetourBrimsel EtatCompteurPCSC(uint16_t num_lect, uint8_t* etat, uint16_t* compteur);
CodeRetourBrimsel EtatPCSC(uint16_t num_lect, uint8_t* etat);

// Its part of L_Init, L_InfosLecteur and L_SortantCompteur (see ModuleLecteur).
bool EnregistrePCSC(const char* nom, uint16_t numCoupleur, uint16_t tempo, uint16_t repetition, uint16_t* num_lect,
                    CodeRetourBrimsel* resultat);
bool DecritPCSC(const char* nom, uint16_t num_lect, InfosLecteur* infos, CodeRetourBrimsel* resultat);
CodeRetourBrimsel SortantCompteurPCSC(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur,
                                      uint16_t* compteur);
