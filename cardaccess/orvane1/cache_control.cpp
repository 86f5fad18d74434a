// The check of the memory image against the card in the reader (SCOT_ControleCache):
// the same serial number, and, once the reader has seen a state change, the same
// zone-52 data; otherwise the image is dropped.
#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/core/recognition_codes.h"
#include "cardaccess/orvane1/card_layout.h"
#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane1/orvane1_card_start.h"
#include "cardaccess/orvane1/orvane1_session.h"
#include "cardaccess/orvane1/orvane1_state.h"
#include "cardaccess/orvane1/orvane1_values.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "trace/category.h"
#include "util/bcd_hex.h"

namespace {

constexpr uint8_t ETAT_IMAGE_VALIDE = 0;
constexpr uint8_t ETAT_SANS_IMAGE = 1;
constexpr uint8_t ETAT_CARTE_CHANGEE = 2;
constexpr uint8_t ETAT_ERREUR = 255;
// The serial block read: 16 data bytes, answered with 2 status bytes after them.
constexpr uint8_t kTailleBlocSerie = 16;

struct BlocSerie {
    uint8_t octets[kTailleBlocSerie];
    // The counter L_SortantCompteur returns with the read; CompareCarte compares it with the
    // counter kept when the image was loaded.
    uint16_t compteur;
};

CodeRetourBrimsel LectureBlocSerie(uint16_t num_lect, uint16_t adresse, BlocSerie& bloc)
{
    const uint8_t entete[5] = {0xBC, 0xB0, static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse),
                               kTailleBlocSerie};
    uint8_t reponse[kTailleBlocSerie + 2];
    uint16_t longueur = sizeof reponse;
    CodeRetourBrimsel code = L_SortantCompteur(num_lect, entete, reponse, &longueur, &bloc.compteur);
    if (code != BRIM_OK) return code;
    if (longueur < 2) return BRIM_ERR_LONGUEUR_REPONSE;
    // The status bytes are judged before the length, so a refused status returns its own code even
    // when the answer is short.
    code = ControleEtatV1(num_lect, reponse[longueur - 2], reponse[longueur - 1]);
    if (code != BRIM_OK) return code;
    if (longueur != sizeof reponse) return BRIM_ERR_LONGUEUR_REPONSE;
    memcpy(bloc.octets, reponse, kTailleBlocSerie);
    return BRIM_OK;
}

CodeRetourBrimsel MiseHorsTensionCarte(uint16_t num_lect)
{
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    return module ? module->Off(num_lect) : BRIM_ERR_NON_INITIALISE;
}

// A first failed read may come from a card reset behind our back: the card is powered
// again and read once more. `remise` tells whether that second read succeeded.
CodeRetourBrimsel LectureAvecRemiseSousTension(uint16_t num_lect, uint16_t adresse, BlocSerie& bloc, bool& remise)
{
    // remise stays false when the first read succeeds or the second one fails.
    remise = false;
    CodeRetourBrimsel code = LectureBlocSerie(num_lect, adresse, bloc);
    if (code == BRIM_OK) return code;
    uint8_t atr[32];
    uint16_t longueurAtr = sizeof atr;
    code = L_On(num_lect, atr, &longueurAtr);
    if (code != BRIM_OK) return code;
    code = LectureBlocSerie(num_lect, adresse, bloc);
    if (code == BRIM_OK) {
        remise = true;
        return code;
    }
    // After the second failure the card is powered off and that read's code returned; the
    // power-off result is ignored.
    MiseHorsTensionCarte(num_lect);
    return code;
}

// The serial number of the block as 20 digits; 129 when a control bit is set.
CodeRetourBrimsel NumeroSerieDuBloc(const uint8_t* b, char texte[21])
{
    uint8_t octets[4];
    // Four serial bytes become 20 decimal digits plus the terminating zero.
    const CodeRetourBrimsel resultat = NumeroSerieDuBlocV1(b, octets);
    if (resultat != BRIM_OK) return resultat;
    BinaryToDecimal(octets, texte, 4, 20);
    return BRIM_OK;
}

// Serial number, then the zone-52 data when the reader saw a state change.
CodeRetourBrimsel CompareCarte(uint16_t num_lect, ImageLecteurV1& cache, const BlocSerie& bloc, uint8_t* etat)
{
    char texte[21] = {};
    CodeRetourBrimsel code = NumeroSerieDuBloc(bloc.octets, texte);
    if (code != BRIM_OK) return code;
    // All 21 characters are compared; a different serial number is copied into the image's record
    // and the state becomes 2, without reading zone 52.
    if (memcmp(texte, cache.donnees.numeroSerie.data(), sizeof texte) != 0) {
        memcpy(cache.donnees.numeroSerie.data(), texte, sizeof texte);
        *etat = ETAT_CARTE_CHANGEE;
        return BRIM_OK;
    }
    // An unchanged counter means no state change since loading, so zone 52 is not read again.
    if (bloc.compteur == cache.compteurChargement) return BRIM_OK;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Controle de la date de mise \xE0 jour de la zone SOP");
    code = LectureV1(num_lect, cache.donnees.adresseZone52, kTailleZone52, cache.donnees.zone52Lue.data());
    if (code != BRIM_OK) return code;
    if (memcmp(cache.donnees.zone52Lue.data(), cache.donnees.zone52.data(), kTailleZone52) != 0)
        *etat = ETAT_CARTE_CHANGEE;
    return BRIM_OK;
}

// A card that can no longer be trusted leaves its start and its session.
void AnnuleCarte(uint16_t num_lect)
{
    AnnuleSessionV1(num_lect);
    AnnuleDebutCarteV1(num_lect);
}

} // namespace

CodeRetourBrimsel usSCOT_ControleCache(uint16_t num_lect, uint8_t* etat)
{
    *etat = ETAT_IMAGE_VALIDE;
    std::optional<ImageLecteurV1> cache = ImageDuLecteur(num_lect);
    // Without a complete image nothing is read from the card: state 1 and BRIM_OK.
    if (!cache || !ImageComplete(*cache)) {
        *etat = ETAT_SANS_IMAGE;
        return BRIM_OK;
    }
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Controle du num\xE9ro de s\xE9rie");
    BlocSerie bloc{};
    bool remise = false;
    const CodeRetourBrimsel erreur =
        LectureAvecRemiseSousTension(num_lect, DispositionDuLecteur(num_lect).adresseBlocSerie, bloc, remise);
    CodeRetourBrimsel code = erreur == BRIM_OK ? CompareCarte(num_lect, *cache, bloc, etat) : erreur;
    // Kept because code may become BRIM_OK below, while the image-dropping step still needs the
    // cause.
    const CodeRetourBrimsel cause = code;
    if (code != BRIM_OK) {
        AnnuleCarte(num_lect);
        *etat = ETAT_ERREUR;
        // These two errors report state 255 with result BRIM_OK; any other error is returned with
        // state 255.
        if (code == BRIM_ERR_FORMAT_ZONE) {
            TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "ERR_BIT_SYSTEME");
            code = BRIM_OK;
        } else if (code == BRIM_ERR_CARTE_MUETTE) {
            TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Carte muette");
            code = BRIM_OK;
        }
    }
    if (*etat == ETAT_ERREUR || *etat == ETAT_CARTE_CHANGEE) {
        VideCacheV1(*cache);
        DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
        // Only an exchange error marks the recognition counter; a changed card leaves it as it is.
        if (cause == BRIM_ERR_ECHANGE && lecteur) lecteur->compteurReconnaissance = 0xFFFF;
    }
    // After a re-powering, a valid image takes the new counter so the next check compares from
    // this read; a changed card or an error cancels the card once more and ends as state 255.
    if (remise) {
        if (*etat == ETAT_IMAGE_VALIDE) {
            cache->compteurChargement = bloc.compteur;
        } else {
            AnnuleCarte(num_lect);
            *etat = ETAT_ERREUR;
        }
    }
    return code;
}
