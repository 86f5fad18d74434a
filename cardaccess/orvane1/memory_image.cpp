// The reader's memory image of the generation-1 data area (SCOT_Cache): the table of
// contents is scanned block by block from the end address down to its end word, then
// the data area is read from the base address up to the end word's address.
#include <string.h>

#include <algorithm>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/orvane1/card_layout.h"
#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane1/orvane1_state.h"
#include "cardaccess/orvane1/orvane1_values.h"

namespace {

constexpr uint16_t kTailleBlocTable = 40;
constexpr uint16_t kPasBlocTable = 80; // nibbles
constexpr uint16_t kMorceauMax = 248;
constexpr uint8_t kOctetZone52Visible = 0xB4;
constexpr uint8_t kOctetZone127Visible = 0xFF;

// The step-by-step loading's position. Module-wide: one reader at a time may be loaded
// step by step.
struct ChargementPasAPas {
    uint16_t bloc = 0;
    uint16_t nombreZone52 = 0;
    uint32_t decalageDonnees = 0;
};
ChargementPasAPas G_PasAPas;

bool MotVide(const uint8_t* mot)
{
    return mot[0] == 0xFF && mot[1] == 0xFF && mot[2] == 0xFF && mot[3] == 0xFF;
}

uint16_t AdresseDuMot(const uint8_t* mot)
{
    return static_cast<uint16_t>((mot[2] & 0x3F) << 8 | mot[3]);
}

// Reads table block `bloc` (40 bytes at end - 80 x (bloc + 1)) into the image and
// looks at its words from the last to the first. The block must lie in the data area
// and inside the image: a card without an end word would otherwise walk the scan out
// of both.
CodeRetourBrimsel ParcoursBlocTable(uint16_t num_lect, ImageLecteurV1& cache, const DispositionCarteV1& carte,
                                    uint16_t bloc, uint16_t& nombreZone52, bool& fin)
{
    const int32_t adresse = int32_t{carte.adresseFin} - int32_t{kPasBlocTable} * (int32_t{bloc} + 1);
    if (adresse < int32_t{carte.adresseBase}) return BRIM_ERR_ZONE_FABRICATION;
    const uint32_t decalage = static_cast<uint32_t>(adresse - carte.adresseBase) / 2u;
    if (decalage + kTailleBlocTable > kTailleImageV1) return BRIM_ERR_ZONE_FABRICATION;
    uint8_t octets[kTailleBlocTable];
    const CodeRetourBrimsel code = LectureV1(num_lect, static_cast<uint16_t>(adresse), kTailleBlocTable, octets);
    if (code != BRIM_OK) return code;
    memcpy(cache.donnees.image.data() + decalage, octets, kTailleBlocTable);
    for (int i = kTailleBlocTable / 4 - 1; i >= 0; --i) {
        const uint8_t* mot = octets + 4 * i;
        if (MotVide(mot)) return BRIM_ERR_ZONE_FABRICATION;
        cache.donnees.adresseMotFin = AdresseDuMot(mot);
        const uint8_t octetZone = static_cast<uint8_t>(mot[0] << 2 | mot[1] >> 6);
        if (octetZone == kOctetZone52Visible && (mot[0] & 0x80) == 0) {
            cache.donnees.adresseZone52 = AdresseDuMot(mot);
            ++nombreZone52;
        } else if (octetZone == kOctetZone127Visible) {
            fin = true;
            return BRIM_OK;
        }
    }
    return BRIM_OK;
}

// The data area ends at the end word's address; it must start at the base and fit the
// image.
bool LongueurDonnees(const ImageLecteurV1& cache, const DispositionCarteV1& carte, uint32_t& longueur)
{
    if (cache.donnees.adresseMotFin < carte.adresseBase) return false;
    longueur = (uint32_t{cache.donnees.adresseMotFin} - carte.adresseBase) / 2u;
    return longueur <= kTailleImageV1;
}

CodeRetourBrimsel LectureMorceauDonnees(uint16_t num_lect, ImageLecteurV1& cache, const DispositionCarteV1& carte,
                                        uint32_t decalage, uint32_t longueur)
{
    const uint16_t taille = static_cast<uint16_t>(std::min<uint32_t>(kMorceauMax, longueur - decalage));
    const uint16_t adresse = static_cast<uint16_t>(carte.adresseBase + 2u * decalage);
    return LectureV1(num_lect, adresse, taille, cache.donnees.image.data() + decalage);
}

// The complete loading's chunk: the two image bytes after it go back to 0xFF, so that
// past the data's end the image holds no table bytes the scan copied there.
CodeRetourBrimsel LectureMorceauComplet(uint16_t num_lect, ImageLecteurV1& cache, const DispositionCarteV1& carte,
                                        uint32_t decalage, uint32_t longueur)
{
    const CodeRetourBrimsel code = LectureMorceauDonnees(num_lect, cache, carte, decalage, longueur);
    if (code != BRIM_OK) return code;
    const uint32_t suite = decalage + std::min<uint32_t>(kMorceauMax, longueur - decalage);
    for (uint32_t i = suite; i < suite + 2 && i < kTailleImageV1; ++i) cache.donnees.image[i] = 0xFF;
    return BRIM_OK;
}

// A malformed table: nothing of the image is kept.
CodeRetourBrimsel EchecTable(ImageLecteurV1& cache, CodeRetourBrimsel code)
{
    std::fill(cache.donnees.image.begin(), cache.donnees.image.end(), 0xFF);
    cache.donnees.adresseZone52 = 0;
    cache.etat = ETAT_CACHE_ERREUR;
    return code;
}

// The serial number by a fresh read, and the zone-52 data as the image holds them.
CodeRetourBrimsel FinChargement(uint16_t num_lect, ImageLecteurV1& cache, const DispositionCarteV1& carte)
{
    CodeRetourBrimsel code = NumSerieV1(num_lect, reinterpret_cast<uint8_t*>(cache.donnees.numeroSerie.data()), 0, 1);
    if (code != BRIM_OK) return code;
    if (cache.donnees.adresseZone52 < carte.adresseBase) return BRIM_ERR_ZONE_FABRICATION;
    const uint32_t decalage = (uint32_t{cache.donnees.adresseZone52} - carte.adresseBase) / 2u;
    if (decalage + kTailleZone52 > kTailleImageV1) return BRIM_ERR_ZONE_FABRICATION;
    memcpy(cache.donnees.zone52.data(), cache.donnees.image.data() + decalage, kTailleZone52);
    return BRIM_OK;
}

// A complete image records the reader's counter, against which a card change is seen.
CodeRetourBrimsel NoteCompteur(uint16_t num_lect, ImageLecteurV1& cache)
{
    uint8_t etatCarte = 0;
    uint16_t compteur = 0;
    const CodeRetourBrimsel code = L_CompteurEtat(num_lect, &etatCarte, &compteur);
    if (code == BRIM_OK) cache.compteurChargement = compteur;
    return code;
}

CodeRetourBrimsel ChargementComplet(uint16_t num_lect, ImageLecteurV1& cache, const DispositionCarteV1& carte)
{
    if (ImageComplete(cache)) return NoteCompteur(num_lect, cache);

    std::fill(cache.donnees.image.begin(), cache.donnees.image.end(), 0xFF);
    cache.chargee = 0;
    cache.etat = ETAT_CACHE_TABLE;
    uint16_t nombreZone52 = 0;
    bool fin = false;
    CodeRetourBrimsel code = BRIM_OK;
    for (uint16_t bloc = 0; code == BRIM_OK && !fin; ++bloc)
        code = ParcoursBlocTable(num_lect, cache, carte, bloc, nombreZone52, fin);
    if (code == BRIM_OK && nombreZone52 != 1) code = BRIM_ERR_ZONE_FABRICATION;
    uint32_t longueur = 0;
    if (code == BRIM_OK && !LongueurDonnees(cache, carte, longueur)) code = BRIM_ERR_ZONE_FABRICATION;
    if (code != BRIM_OK) return EchecTable(cache, code);

    cache.etat = ETAT_CACHE_DONNEES;
    for (uint32_t decalage = 0; code == BRIM_OK && decalage < longueur; decalage += kMorceauMax)
        code = LectureMorceauComplet(num_lect, cache, carte, decalage, longueur);
    if (code == BRIM_OK) {
        cache.etat = ETAT_CACHE_NUM_SERIE;
        code = FinChargement(num_lect, cache, carte);
    }
    if (code != BRIM_OK) {
        cache.etat = ETAT_CACHE_ERREUR;
        return code;
    }
    cache.chargee = 1;
    cache.etat = ETAT_CACHE_COMPLET;
    return NoteCompteur(num_lect, cache);
}

CodeRetourBrimsel EtapeChargement(uint16_t num_lect, ImageLecteurV1& cache, const DispositionCarteV1& carte)
{
    CodeRetourBrimsel code = BRIM_OK;
    uint32_t longueur = 0;
    switch (cache.etat) {
    case ETAT_CACHE_COMPLET:
        if (cache.chargee == 1) return NoteCompteur(num_lect, cache);
        break;
    case ETAT_CACHE_TABLE: {
        bool fin = false;
        code = ParcoursBlocTable(num_lect, cache, carte, G_PasAPas.bloc, G_PasAPas.nombreZone52, fin);
        if (code != BRIM_OK) return EchecTable(cache, code);
        if (!fin) {
            ++G_PasAPas.bloc;
            return BRIM_OK;
        }
        if (G_PasAPas.nombreZone52 != 1 || !LongueurDonnees(cache, carte, longueur))
            return EchecTable(cache, BRIM_ERR_ZONE_FABRICATION);
        cache.etat = ETAT_CACHE_DONNEES;
        return BRIM_OK;
    }
    case ETAT_CACHE_DONNEES:
        if (!LongueurDonnees(cache, carte, longueur)) return EchecTable(cache, BRIM_ERR_ZONE_FABRICATION);
        if (G_PasAPas.decalageDonnees < longueur) {
            code = LectureMorceauDonnees(num_lect, cache, carte, G_PasAPas.decalageDonnees, longueur);
            if (code != BRIM_OK) {
                cache.etat = ETAT_CACHE_ERREUR;
                return code;
            }
            G_PasAPas.decalageDonnees += kMorceauMax;
        }
        if (G_PasAPas.decalageDonnees >= longueur) {
            cache.chargee = 1;
            cache.etat = ETAT_CACHE_NUM_SERIE;
        }
        return BRIM_OK;
    case ETAT_CACHE_NUM_SERIE:
        code = FinChargement(num_lect, cache, carte);
        if (code != BRIM_OK) {
            cache.etat = ETAT_CACHE_ERREUR;
            return code;
        }
        cache.etat = ETAT_CACHE_COMPLET;
        return NoteCompteur(num_lect, cache);
    default: break;
    }
    // Empty, failed or inconsistent: a new scan starts.
    std::fill(cache.donnees.image.begin(), cache.donnees.image.end(), 0xFF);
    cache.chargee = 0;
    G_PasAPas = ChargementPasAPas{};
    cache.etat = ETAT_CACHE_TABLE;
    return BRIM_OK;
}

} // namespace

CodeRetourBrimsel usSCOT_Cache(uint16_t num_lect, uint16_t type, uint8_t* etat)
{
    std::optional<ImageLecteurV1> cache = ImageDuLecteur(num_lect);
    if (!cache) return BRIM_ERR_NON_INITIALISE;
    const DispositionCarteV1 carte = DispositionDuLecteur(num_lect);
    CodeRetourBrimsel code = BRIM_ERR_PARAMETRE;
    if (type == 2)
        code = ChargementComplet(num_lect, *cache, carte);
    else if (type == 1)
        code = EtapeChargement(num_lect, *cache, carte);
    if (etat) *etat = static_cast<uint8_t>(cache->etat);
    return code;
}
