// The three card families as the card functions dispatch on them: each family's test,
// its card start, stop and gate, its session start, stop and gate, and its card values.
// Tried in the order Orvane-1, Orvane-2, CPS; a card of none of them gives 35.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/info_gen.h"

struct FamilleCarteApi {
    const char* nom; // in the power-off traces: "Orvane1", "Orvane2", "CPS"
    bool (*Est)(uint16_t num_lect);
    CodeRetourBrimsel (*DebutCarte)(uint16_t num_lect);
    CodeRetourBrimsel (*FinCarte)(uint16_t num_lect);
    CodeRetourBrimsel (*ControleDebut)(uint16_t num_lect);
    void (*EffaceDebut)(uint16_t num_lect);
    // The session start of M_Mst, from the card state record.
    CodeRetourBrimsel (*DemarreSession)(uint16_t num_lect, const uint8_t etat[4]);
    CodeRetourBrimsel (*FinSession)(uint16_t num_lect);
    CodeRetourBrimsel (*ControleSession)(uint16_t num_lect);
    CodeRetourBrimsel (*NumEncar)(uint16_t num_lect, uint16_t* numero);
    CodeRetourBrimsel (*NumSerie)(uint16_t num_lect, uint8_t* sortie, uint8_t format, uint16_t rafraichir);
    CodeRetourBrimsel (*InfoGen)(uint16_t num_lect, InfoGen* info);
    // The card type; the result of M_TypeCarte is this function's for the CPS only.
    CodeRetourBrimsel (*TypeCarte)(uint16_t num_lect, uint16_t* type);
    bool resultatTypeCarte;
};

// The family of the reader's card, or null (35 for the caller).
const FamilleCarteApi* FamilleDuLecteur(uint16_t num_lect);
// Every family, for the flags C_Mst clears; null-terminated.
const FamilleCarteApi* const* ToutesLesFamilles();
