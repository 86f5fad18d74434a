/*
 * Holds each reader's zone state in a table indexed by reader number minus 1 and grown on demand.
 * ImageDuLecteur binds references to the image held there and to the state, flag and counter kept
 * with the card's data.
 */
#include "cardaccess/orvane1/orvane1_state.h"

#include <algorithm>
#include <new>

#include "cardaccess/cards/card_data.h"

namespace {

std::vector<EtatZonesV1> G_EtatsZonesV1;

} // namespace

EtatZonesV1* EtatZonesDuLecteur(uint16_t num_lect)
{
    if (num_lect == 0) return nullptr;
    try {
        // Growing the vector moves its elements, so a pointer or image obtained earlier stays
        // valid only until a higher reader number grows it.
        if (G_EtatsZonesV1.size() < num_lect) G_EtatsZonesV1.resize(num_lect);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return &G_EtatsZonesV1[num_lect - 1u];
}

std::optional<ImageLecteurV1> ImageDuLecteur(uint16_t num_lect)
{
    DonneesCarteV1* carte = CarteV1(num_lect);
    EtatZonesV1* etat = carte ? EtatZonesDuLecteur(num_lect) : nullptr;
    if (!etat) return std::nullopt;
    // Empty when the card data or the zone state is missing; otherwise each field refers directly
    // to the stored value, so writes through it persist.
    return ImageLecteurV1{etat->cache, carte->etatCache, carte->cacheCharge, carte->compteurCache};
}

void VideCacheV1(ImageLecteurV1& cache)
{
    std::fill(cache.donnees.image.begin(), cache.donnees.image.end(), 0xFF);
    cache.chargee = 0;
    cache.etat = ETAT_CACHE_VIDE;
    cache.donnees.zone52.fill(0xFF);
    cache.donnees.zone52Lue.fill(0xFF);
    cache.donnees.numeroSerie.fill(0);
    cache.compteurChargement = 0xFFFF;
    cache.donnees.adresseZone52 = 0xFFFF;
    cache.donnees.adresseMotFin = 0xFFFF;
}

void LibereEtatZonesV1()
{
    std::vector<EtatZonesV1>().swap(G_EtatsZonesV1);
}
