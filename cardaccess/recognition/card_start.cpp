/*
 * Starts and stops a card session for each family: the reader is added to or removed from that
 * family's reader list, and the card entry's debut is set to the reader number or to 0. A start
 * decides whether cached values survive by comparing the reader's state-change counter, taken
 * through CompteurLecteur, with the counter stored alongside them. A stop resets the generation-2
 * read fields and the CPS serial number and cache flags.
 */
#include "cardaccess/recognition/card_start.h"

#include <string.h>

#include "cardaccess/cards/card_data.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/orvane2_values.h"

namespace {

// The generation-1 data cache is complete in this state.
constexpr uint16_t kCacheV1Complet = 5;
constexpr uint16_t kCacheV1AVerifier = 1;

// Gives 0xFFFF when the reader has no entry, a value that a one-byte response counter cannot take.
uint16_t CompteurLecteur(uint16_t num_lect)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    return lecteur ? lecteur->compteurEtat : 0xFFFF;
}

void OublieNumSerieCps(DonneesCarteCps& carte)
{
    carte.drapeauxCache[kDrapeauNumSerieCps] = 0;
    memset(carte.numeroSerie, 0, sizeof(carte.numeroSerie));
    memset(carte.texteNumeroSerie, 0, sizeof(carte.texteNumeroSerie));
}

} // namespace

CodeRetourBrimsel DebutCarteV1(uint16_t num_lect)
{
    DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    AjoutListeLecteurs(ListeLecteurs(FamilleListe::V1), num_lect);
    carte->debut = num_lect;
    // The V1 cache is kept only when it is loaded, complete and read under the current counter;
    // otherwise it drops back to the to-be-checked state.
    const bool valide = carte->cacheCharge == 1 && carte->etatCache == kCacheV1Complet &&
                        CompteurLecteur(num_lect) == carte->compteurCache;
    if (!valide) {
        carte->etatCache = kCacheV1AVerifier;
        carte->cacheCharge = 0;
    }
    return BRIM_OK;
}

CodeRetourBrimsel DebutCarteV2(uint16_t num_lect)
{
    DonneesCarteV2* carte = CarteV2(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    EffaceSelectionsIas(num_lect);
    AjoutListeLecteurs(ListeLecteurs(FamilleListe::V2), num_lect);
    carte->debut = num_lect;
    const uint16_t compteur = CompteurLecteur(num_lect);
    // dernierCompteur is updated after the comparison, so a counter change clears the kept values
    // once and the next start under the same counter leaves them alone.
    if (compteur != carte->dernierCompteur) OublieValeursV2(num_lect);
    carte->dernierCompteur = compteur;
    return BRIM_OK;
}

CodeRetourBrimsel DebutCarteCps(uint16_t num_lect)
{
    DonneesCarteCps* carte = CarteCps(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    carte->debut = num_lect;
    AjoutListeLecteurs(ListeLecteurs(FamilleListe::Cps), num_lect);
    // The CPS serial number is forgotten when the counter differs from the one stored with it.
    if (CompteurLecteur(num_lect) != carte->compteurNumSerie) OublieNumSerieCps(*carte);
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

CodeRetourBrimsel FinCarteV2(uint16_t num_lect)
{
    DonneesCarteV2* carte = CarteV2(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    carte->debut = 0;
    carte->numeroEncarteurLu = 0;
    carte->typeCarteLu = 0;
    carte->numSerieLogiqueLu = 0;
    EffaceSelectionsIas(num_lect);
    RetraitListeLecteurs(ListeLecteurs(FamilleListe::V2), num_lect);
    return BRIM_OK;
}

CodeRetourBrimsel FinCarteCps(uint16_t num_lect)
{
    DonneesCarteCps* carte = CarteCps(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    carte->debut = 0;
    RetraitListeLecteurs(ListeLecteurs(FamilleListe::Cps), num_lect);
    OublieNumSerieCps(*carte);
    // Every cache flag is cleared, not only the serial-number flag, so no cached CPS value stays
    // marked after a stop.
    memset(carte->drapeauxCache, 0, sizeof(carte->drapeauxCache));
    return BRIM_OK;
}
