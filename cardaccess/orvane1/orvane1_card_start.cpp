/*
 * Starts and stops the generation-1 card. The start puts the reader in the generation-1 reader
 * list and marks it started. The stop undoes both, and the cancel clears only the started mark.
 */
#include "cardaccess/orvane1/orvane1_card_start.h"

#include "cardaccess/cards/card_data.h"
#include "cardaccess/core/reader_tables.h"

namespace {

// The generation-1 data cache is complete in this state.
constexpr uint16_t kCacheV1Complet = 5;
constexpr uint16_t kCacheV1AVerifier = 1;

} // namespace

CodeRetourBrimsel DebutCarteV1(uint16_t num_lect)
{
    DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    AjoutListeLecteurs(ListeLecteurs(FamilleListe::V1), num_lect);
    carte->debut = num_lect;
    // The kept image survives only if it is loaded, in state 5, and the reader's state counter
    // still equals the one noted at loading. Otherwise state 1 and unloaded force a fresh scan on
    // the next cache call.
    const bool valide = carte->cacheCharge == 1 && carte->etatCache == kCacheV1Complet &&
                        CompteurEtatDuLecteur(num_lect) == carte->compteurCache;
    if (!valide) {
        carte->etatCache = kCacheV1AVerifier;
        carte->cacheCharge = 0;
    }
    return BRIM_OK;
}

CodeRetourBrimsel FinCarteV1(uint16_t num_lect)
{
    DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    carte->debut = 0;
    RetraitListeLecteurs(ListeLecteurs(FamilleListe::V1), num_lect);
    return BRIM_OK;
}

void AnnuleDebutCarteV1(uint16_t num_lect)
{
    if (DonneesCarteV1* carte = CarteV1(num_lect)) carte->debut = 0;
}
