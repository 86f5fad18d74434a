// The zone search: V1_Premiere starts it at entry 0, V1_Suivante goes on from the entry
// after the last one found.
#include "cardaccess/orvane1/zone_access.h"
#include "cardaccess/orvane1/zone_table.h"

namespace {

bool ModeConnu(uint16_t mode)
{
    return mode == RECHERCHE_TOUTE_ZONE || mode == RECHERCHE_ZONE || mode == RECHERCHE_ZONE_CHAINAGE;
}

bool MemeZone(const EntreeTableV1& entree, const EnregistrementZoneV1& enregistrement)
{
    return entree.zone == enregistrement.zone;
}

bool MemeZoneEtChainage(const EntreeTableV1& entree, const EnregistrementZoneV1& enregistrement)
{
    return entree.zone == enregistrement.zone && entree.chainage == enregistrement.chainage;
}

// The occurrence of the entry's (zone, chaining) pair among the entries before it.
CodeRetourBrimsel RangOccurrence(uint16_t num_lect, uint16_t index, const EntreeTableV1& entree, uint16_t* rang)
{
    uint16_t compte = 0;
    for (uint16_t precedent = 0; precedent < index; ++precedent) {
        EntreeTableV1 autre;
        const CodeRetourBrimsel code = LectureEntreeTable(num_lect, precedent, &autre);
        if (code != BRIM_OK) return code;
        compte += autre.zone == entree.zone && autre.chainage == entree.chainage;
    }
    *rang = compte;
    return BRIM_OK;
}

CodeRetourBrimsel Trouvee(RechercheZoneV1& recherche, uint16_t index, const EntreeTableV1& entree, uint16_t rang,
                          EnregistrementZoneV1* enregistrement)
{
    // The next V1_Suivante starts at the entry after this one.
    recherche.indexCourant = static_cast<uint16_t>(index + 1);
    enregistrement->zone = entree.zone;
    enregistrement->chainage = entree.chainage;
    enregistrement->rang = rang;
    return BRIM_OK;
}

// Clearing the flag makes every later V1_Suivante or V1_Lecture answer BRIM_ERR_NON_INITIALISE
// until V1_Premiere runs again.
CodeRetourBrimsel Echec(RechercheZoneV1& recherche, CodeRetourBrimsel code)
{
    recherche.commencee = 0;
    return code;
}

} // namespace

CodeRetourBrimsel usV1_Premiere(uint16_t num_lect, uint16_t mode, EnregistrementZoneV1* enregistrement)
{
    EtatZonesV1* etat = EtatZonesDuLecteur(num_lect);
    if (!etat) return BRIM_ERR_INTERNE;
    RechercheZoneV1& recherche = etat->recherche;
    // The state is reset before the mode check, so a bad mode also leaves the search ended.
    recherche.commencee = 1;
    recherche.compteurRang = 0;
    recherche.compteursChainage.fill(0);
    recherche.indexCourant = 0;
    if (!ModeConnu(mode)) return Echec(recherche, BRIM_ERR_PARAMETRE);
    // LectureEntreeTable answers 99 past the table's 256 entries: the walk always ends.
    for (uint16_t index = 0;; ++index) {
        EntreeTableV1 entree;
        const CodeRetourBrimsel code = LectureEntreeTable(num_lect, index, &entree);
        if (code != BRIM_OK) return Echec(recherche, code);
        if (EstEntreeFin(entree)) return Echec(recherche, BRIM_ERR_FIN_TABLE);
        // Unlike V1_Suivante, this first match does not require a valid entry.
        const bool trouvee = mode == RECHERCHE_TOUTE_ZONE ||
                             (mode == RECHERCHE_ZONE && MemeZone(entree, *enregistrement)) ||
                             (mode == RECHERCHE_ZONE_CHAINAGE && MemeZoneEtChainage(entree, *enregistrement));
        if (!trouvee) continue;
        // Counts the entry found, so V1_Suivante gives the next entry of this chaining rank 1.
        if (mode == RECHERCHE_ZONE) ++recherche.compteursChainage[entree.chainage];
        // compteurRang is 0 here; in RECHERCHE_ZONE_CHAINAGE mode, V1_Suivante raises it before
        // reporting, so later ranks start at 1.
        return Trouvee(recherche, index, entree, recherche.compteurRang, enregistrement);
    }
}

CodeRetourBrimsel usV1_Suivante(uint16_t num_lect, uint16_t mode, EnregistrementZoneV1* enregistrement)
{
    EtatZonesV1* etat = EtatZonesDuLecteur(num_lect);
    if (!etat) return BRIM_ERR_INTERNE;
    RechercheZoneV1& recherche = etat->recherche;
    if (!recherche.commencee) return BRIM_ERR_NON_INITIALISE;
    if (!ModeConnu(mode)) return Echec(recherche, BRIM_ERR_PARAMETRE);
    for (uint16_t index = recherche.indexCourant;; ++index) {
        EntreeTableV1 entree;
        CodeRetourBrimsel code = LectureEntreeTable(num_lect, index, &entree);
        if (code != BRIM_OK) return Echec(recherche, code);
        // The end word ends the search even when its control bits are set.
        if (EstEntreeFin(entree)) return Echec(recherche, BRIM_ERR_FIN_TABLE);
        const bool valide = entree.valide == 1;
        // Every entry of the pair counts for the ranks, the invalid ones too: the rank
        // given is then the occurrence that V1_Lecture reads.
        if (mode == RECHERCHE_ZONE && MemeZone(entree, *enregistrement)) {
            // Post-increment: the rank is the count before this entry. For example, after
            // V1_Premiere counted one, an invalid match takes rank 1 and the next valid one rank
            // 2.
            const uint16_t rang = recherche.compteursChainage[entree.chainage]++;
            if (valide) return Trouvee(recherche, index, entree, rang, enregistrement);
        } else if (mode == RECHERCHE_ZONE_CHAINAGE && MemeZoneEtChainage(entree, *enregistrement)) {
            ++recherche.compteurRang;
            // Pre-increment, because V1_Premiere reported rank 0 without counting it.
            if (valide) return Trouvee(recherche, index, entree, recherche.compteurRang, enregistrement);
        } else if (mode == RECHERCHE_TOUTE_ZONE && valide) {
            uint16_t rang = 0;
            // In this mode no counter per pair is kept, so the rank comes from rescanning the
            // earlier entries.
            code = RangOccurrence(num_lect, index, entree, &rang);
            if (code != BRIM_OK) return Echec(recherche, code);
            return Trouvee(recherche, index, entree, rang, enregistrement);
        }
    }
}

void FinRechercheZoneV1(uint16_t num_lect)
{
    EtatZonesV1* etat = EtatZonesDuLecteur(num_lect);
    // With no reader state there is nothing to end, and the call does nothing.
    if (etat) etat->recherche.commencee = 0;
}
