// The reader-access manager module: readers of kind 4, reached through the manager's
// two libraries. Every function answers a CodeRetourBrimsel unless said; a manager code
// other than 0 becomes 192, the raw code being kept for GEST_RecupErreur.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/infos_lecteur.h"
#include "cardaccess/readers/reader_kinds.h"

extern const ModuleLecteur G_ModuleTorvex;

// ----- codes -----
// Keeps `code` as the reader's last manager error (error kind 1), or as the library's
// global detail for reader 0. 0 for 0, else 192.
CodeRetourBrimsel usConvErreurTorvex(uint16_t num_lect, uint16_t code);
// The reader's last manager error (0 when it has no entry), and its clearing.
CodeRetourBrimsel RecupErreurTorvex(uint16_t num_lect, uint16_t* detail);
void RazErreurTorvex(uint16_t num_lect);

// ----- resources and registration -----
// Whether `nom` is a resource or an alias of the manager: `mode_acces` 3, 4 or 2 (0 when
// it is not), `nomRessource` (9 bytes) the resource behind it ("" when not). Loads the
// libraries. 98 when they cannot be loaded.
CodeRetourBrimsel isTorvex(const char* nom, uint16_t* mode_acces, char* nomRessource);
// The reader number registered for the resource behind `nom` (0 when none). Loads the
// libraries; 192 when they cannot be loaded.
CodeRetourBrimsel ChercheLecteurTorvex(const char* nom, uint16_t* num_lect);
// Registers a manager reader under the next free number. 98 for an empty name or when
// the per-reader tables cannot grow.
CodeRetourBrimsel usTorvexAjoutLecteur(const char* nomRessource, uint16_t* num_lect, uint16_t numCoupleur);
CodeRetourBrimsel ChangeCoupleurLecteurTorvex(uint16_t num_lect, uint16_t numCoupleur);
// The coupler number of a reader, 0 when the tables do not reach it.
uint16_t CoupleurLecteurTorvex(uint16_t num_lect);
// The resource name kept for a reader ("" when none).
const char* RessourceLecteurTorvex(uint16_t num_lect);
// The manager branch of L_ListeLecteurs.
CodeRetourBrimsel ListeLectTorvex(InfosLecteur* entrees, uint16_t* nombre);

// ----- sessions and exclusivity -----
// Access mode 1: opens the reader's session and takes its exclusivity, once.
CodeRetourBrimsel GestionImpliciteTorvex(uint16_t num_lect);
CodeRetourBrimsel OuvrirSessionTorvex(uint16_t num_lect, const char* nomApplication, uint16_t* numeroSession,
                                      uint8_t* octet);
CodeRetourBrimsel FermerSessionTorvex(uint16_t num_lect, uint16_t numeroSession);
CodeRetourBrimsel DebutExclusiviteTorvex(uint16_t num_lect, uint16_t numeroSession, uint16_t type);
CodeRetourBrimsel FinExclusiviteTorvex(uint16_t num_lect);
CodeRetourBrimsel EcritContexteTorvex(uint16_t num_lect, uint16_t numeroSession, const uint8_t* contexte,
                                      uint16_t* longueur);
CodeRetourBrimsel LitContexteTorvex(uint16_t num_lect, uint16_t numeroSession, uint8_t* contexte, uint16_t* longueur);
// The module's part of FinBrimsel: ends the implicit exclusivities and sessions, unloads
// the libraries and clears every manager reader's data.
void FinTorvex();

// ----- the five reader operations -----
CodeRetourBrimsel OnTorvex(uint16_t num_lect, uint8_t* atr, uint16_t* longueurAtr);
CodeRetourBrimsel OffTorvex(uint16_t num_lect);
CodeRetourBrimsel EntrantTorvex(uint16_t num_lect, const uint8_t* instruction, uint16_t longueurInstruction,
                                uint8_t* sw1sw2, uint16_t* longueur);
CodeRetourBrimsel SortantTorvex(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur,
                                uint16_t* compteur);
CodeRetourBrimsel TestPresenceTorvex(uint16_t num_lect, uint8_t* etat, uint16_t* compteur);
CodeRetourBrimsel EtatCompteurTorvex(uint16_t num_lect, uint8_t* etat, uint16_t* compteur);
CodeRetourBrimsel EtatTorvex(uint16_t num_lect, uint8_t* etat);

// ----- its part of L_Init and L_InfosLecteur (see ModuleLecteur) -----
bool EnregistreTorvex(const char* nom, uint16_t numCoupleur, uint16_t tempo, uint16_t repetition, uint16_t* num_lect,
                      CodeRetourBrimsel* resultat);
void ReEnregistreTorvex(uint16_t num_lect, uint16_t numCoupleur);
bool DecritTorvex(const char* nom, uint16_t num_lect, InfosLecteur* infos, CodeRetourBrimsel* resultat);
