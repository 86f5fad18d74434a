// The card-management layer's reader table: one record per reader number of the card
// access library (index = number - 1). Made by the layer's start with one record per
// PC/SC reader present then, grown when L_Init hands out a higher number, freed at
// the layer's end.
#pragma once

#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"

struct NoltLecteur {
    std::uint16_t session;                  // session of GEST_OuvrirSession, 0 when none is open
    std::uint8_t numSerieLogique[8];        // logical serial of the generation-2 card last authenticated off-line
    std::uint16_t compteur;                 // the reader's state-change counter at that authentication
    std::uint16_t resultatAuthentification; // the card access library's result of it (0 or 133)
    bool authentificationEnCache;           // the three fields above hold an authentication's result
};

// Records in the table.
std::uint16_t NoltNombreLecteurs();
// The record of reader `num_lect`, or null when the table has no such record.
NoltLecteur* NoltLecteurNumero(std::uint16_t num_lect);
// Grows the table to `num_lect` records (new records zeroed); nothing when it holds
// that many already. 0, or 0xA00E with "Probleme d allocation memoire".
NOLT_ERROR agrandirTableLecteurs(std::uint16_t num_lect);
// Closes the session of every record that holds one (the layer's end).
void NoltFermerSessionsLecteurs();
// Frees the table.
void NoltLibererTableLecteurs();
