// The cards the module names when it introduces a new ATR to the system.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct CarteConnue {
    uint16_t longueurAtr; // 0 ends the table
    uint8_t atr[33];
    const char* nom;
    char fournisseur[9];
};

// The first row with exactly that ATR, else the end row ("Carte non reconnue").
const CarteConnue& ChercheCarteConnue(const uint8_t* atr, size_t longueur);

// The 16-byte card-type identifier: "iiiiiiii" then the first 8 bytes of the provider field.
void IdentifiantTypeCarte(const CarteConnue& carte, uint8_t (&identifiant)[16]);
