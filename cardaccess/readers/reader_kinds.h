// What a reader module offers: the reader functions dispatch on the reader's kind byte
// to the module of that kind (reader_functions/reader_modules.h lists the modules).
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

struct ModuleLecteur {
    uint8_t type; // TYPE_LECTEUR_PCSC, TYPE_LECTEUR_GESTIONNAIRE
    const char* nom;

    // The five reader operations of the exchange message.
    CodeRetourBrimsel (*On)(uint16_t num_lect, uint8_t* atr, uint16_t* longueurAtr);
    CodeRetourBrimsel (*Off)(uint16_t num_lect);
    CodeRetourBrimsel (*Entrant)(uint16_t num_lect, const uint8_t* instruction, uint16_t longueurInstruction,
                                 uint8_t* sw1sw2, uint16_t* longueur);
    // `compteur` may be null; the manager member fills it from the response.
    CodeRetourBrimsel (*Sortant)(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur,
                                 uint16_t* compteur);
    CodeRetourBrimsel (*TestPresence)(uint16_t num_lect, uint8_t* etat, uint16_t* compteur);

    // Clears the reader's last error detail kept by this module.
    void (*EffaceDerniereErreur)(uint16_t num_lect);

    // This module's per-reader tables: grown to `n` entries at every registration
    // (whatever the new reader's kind), freed by FinBrimsel.
    bool (*GrowTables)(uint16_t n);
    void (*FreeTables)();

    // The module's part of FinBrimsel, before the tables are freed.
    void (*Fin)();
};
