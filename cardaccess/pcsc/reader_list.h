// The PC/SC resource manager's reader list and the module's cached copy of it, one
// InfosLecteur per reader, with its access mode probed from the reader's channel type.
#pragma once

#include <stdint.h>

#include <winscard.h>

#include "cardaccess/api/infos_lecteur.h"

// Lists every reader into `buffer` (a multi-string of `*taille` characters), or only
// gives the size when `buffer` is null. Any failure sets the size to 0. Returns 0.
uint16_t GetListeLecteursRM(char* buffer, DWORD* taille);

// Rebuilds the cache from the resource manager and probes the readers of a changed
// list, and the readers whose probe failed before. When `entrees` is given, copies at
// most `capacite` entries into it. `nombre` gets the number of readers.
// Returns 0, 98 (allocation), or 0x9003 when the list kept changing while read.
uint16_t SetListeLecteurCache(InfosLecteur* entrees, uint16_t capacite, uint16_t* nombre);

// Finds `nom` in the cache: its access mode and 1-based position. 0 or 0x9006.
uint16_t RechChaineListLectPCSC(const char* nom, uint16_t* acces, uint8_t* position);

// The first cached reader, in list order, of known type and not yet registered.
// 0, 0x9006 when none, 98 for a missing argument.
uint16_t GetLecteurPCSCBrancheSuivant(char* nom, uint8_t* position);

// Asks the resource manager whether it lists `nom`: `trouve` 1 when it does.
uint16_t usPCSC_ChercheLecteur(const char* nom, uint16_t* trouve);

// The reader number of the table entry named `nom`, 0 when none.
void usPCSC_getNumLecteur(const char* nom, uint16_t* num_lect);

// Marks the cache entry at 1-based `position` as taken by table position `indice`.
void MarqueEntreeCachePrise(uint8_t position, int indice);

// Entries of the cache (for the lister), and its release.
InfosLecteur* EntreesCache(uint16_t* nombre);
void LibereCache();

// Probes the reader's channel type: `drapeau` 1 for a known type (serial, parallel,
// keyboard, SCSI, IDE, USB, PCMCIA). `essais` extra attempts `delai` ms apart on the
// connection codes that say "try again". Returns the last code, tolerantly converted.
uint16_t uPCSC_verifTypeLecteur(const char* nom, uint8_t* drapeau, uint32_t essais, uint32_t delai);
