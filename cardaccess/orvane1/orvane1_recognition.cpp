// TestV1: the generation-1 card, by its mask type and its manufacturing zone.
#include <string.h>

#include <initializer_list>

#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/card_reads.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/recognition_codes.h"
#include "cardaccess/orvane1/orvane1_recognition.h"
#include "cardaccess/orvane1/orvane1_values.h"
#include "trace/category.h"

namespace {

constexpr uint8_t kClasseV1 = 0xBC;
constexpr uint16_t kDecalageZoneFabrication = 0x50;
constexpr uint8_t kTailleZoneFabrication = 44;
constexpr uint8_t kPremierHbIgea440 = 0xA3;
constexpr uint8_t kPremierHbIgea440B = 0xA4;

// One mask-table row: the adjusted mask word to match, the first historical byte it also requires,
// and the family and trace name it yields.
struct Masque {
    uint16_t mot;
    int premierHb; // -1: any
    uint8_t famille;
    const char* nom;
};

// In order: the first row that matches wins; any other non-zero word is SCOT_XXX.
const Masque kMasques[] = {
    {0x18F8, -1, FAMILLE_SCOT_300, "SCOT_300"},
    {0x2180, -1, FAMILLE_SCOT_400, "SCOT_400"},
    {0x2098, -1, FAMILLE_IGEA_340, "IGEA_340"},
    {0x2118, kPremierHbIgea440, FAMILLE_IGEA_440, "IGEA_440"},
    {0x2118, kPremierHbIgea440B, FAMILLE_IGEA_440B, "IGEA_440B"},
};
const Masque kMasqueInconnu{0, -1, FAMILLE_SCOT_XXX, "SCOT_XXX"};

// Application numbers of real cards; a 3F98 or 3FB9 test card is named in the trace.
bool EstAppliConnue(uint32_t appli)
{
    // The accepted ranges are 0x3F80 to 0x3F8F and 0x3F92 to 0x3F97; every other number, 0x3F98
    // and 0x3FB9 included, makes Teste refuse the card.
    return (appli >= 0x3F80 && appli <= 0x3F8F) || (appli >= 0x3F92 && appli <= 0x3F97);
}

const Masque& MasqueDuMot(uint16_t mot, uint8_t premierHb)
{
    for (const Masque& masque : kMasques)
        if (masque.mot == mot && (masque.premierHb < 0 || masque.premierHb == premierHb)) return masque;
    return kMasqueInconnu;
}

CodeRetourBrimsel RecupTypeMasque(uint16_t num_lect, const OctetsHistoriques& hb, DonneesCarteV1& carte, uint8_t* etat)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "INFO = r\xE9"
                 "cup\xE9ration du type de carte");
    const uint8_t entete[5] = {kClasseV1, 0xC0, 0x00, 0x00, 0x08};
    uint8_t reponse[8];
    const CodeRetourBrimsel resultat = LectureSortante(num_lect, Voie::Api, entete, ControleEtatV1, reponse);
    if (resultat != BRIM_OK) return resultat;
    // The mask word is reply bytes 2 and 3 less 8: bytes 0x21 0x20 give 0x2120, so motMasque
    // 0x2118, then IGEA_440 when hb[0] is 0xA3. A zero word leaves motMasque and etat[0] as they
    // were; a word of 8 sets motMasque to 0 and no family.
    const uint16_t mot = static_cast<uint16_t>(reponse[2] << 8 | reponse[3]);
    if (mot != 0) {
        carte.motMasque = static_cast<uint16_t>(mot - 8);
        if (carte.motMasque != 0) {
            const Masque& masque = MasqueDuMot(carte.motMasque, hb[0]);
            etat[0] = masque.famille;
            TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Type de carte : %s", masque.nom);
        }
    }
    // The mask version is taken from reply byte 6 whatever the word was.
    carte.versionMasque = reponse[6];
    return BRIM_OK;
}

// Zone words are 4 bytes whose top two bits are control bits.
bool BitsDeControleNuls(const uint8_t* zone)
{
    // The words starting at these offsets are those LectureZoneFabrication decodes: bytes 1-2,
    // 5-6, 24-27, 34-35 and 36-39.
    for (size_t octet : {0u, 4u, 24u, 32u, 36u})
        if (zone[octet] & 0xC0) return false;
    return true;
}

CodeRetourBrimsel LectureZoneFabrication(uint16_t num_lect, DonneesCarteV1& carte)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Lecture de la zone de Fabrication");
    // The zone lies 0x50 nibbles below the mask word, so RecupTypeMasque must have set motMasque
    // first; 44 bytes are read.
    const uint16_t adresse = static_cast<uint16_t>(carte.motMasque - kDecalageZoneFabrication);
    const uint8_t entete[5] = {kClasseV1, 0xB0, static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse),
                               kTailleZoneFabrication};
    uint8_t zone[kTailleZoneFabrication];
    CodeRetourBrimsel resultat = LectureSortante(num_lect, Voie::Api, entete, ControleEtatV1, zone);
    if (resultat != BRIM_OK) return resultat;
    if (!BitsDeControleNuls(zone)) return BRIM_ERR_FORMAT_ZONE;
    carte.motsZone[0] = static_cast<uint16_t>(zone[1] << 8 | zone[2]);
    carte.motsZone[1] = static_cast<uint16_t>(zone[5] << 8 | zone[6]);
    // Bytes 24-25 give the application number and bytes 26-27 are split into the six flags.
    // valeurEncarteur is the top 11 bits of bytes 34-35. The serial comes from the word at 36
    // together with the application bytes.
    carte.numeroAppli = static_cast<uint32_t>(zone[24] << 8 | zone[25]);
    const uint8_t b26 = zone[26], b27 = zone[27];
    const uint8_t drapeaux[kNombreDrapeauxFabrication] = {
        static_cast<uint8_t>(b27 >> 7),       static_cast<uint8_t>(b26 & 1),
        static_cast<uint8_t>((b27 >> 5) & 3), static_cast<uint8_t>((b26 >> 3) & 1),
        static_cast<uint8_t>((b26 >> 4) & 1), static_cast<uint8_t>((b26 >> 1) & 3)};
    memcpy(carte.drapeaux, drapeaux, sizeof(drapeaux));
    carte.valeurEncarteur = static_cast<uint16_t>((zone[34] << 8 | zone[35]) >> 5);
    NumeroSerieV1DepuisZone(zone + 36, zone + 24, carte.numeroSerie);
    return BRIM_OK;
}

void CarteDeTest(DonneesCarteV1& carte, uint8_t* etat)
{
    // The mask word and version are set to all ones with no family, so no earlier card's mask data
    // stays attached to this reader.
    carte.motMasque = 0xFFFF;
    carte.versionMasque = 0xFFFF;
    etat[0] = FAMILLE_AUCUNE;
}

CodeRetourBrimsel ControleAtrV1(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t* etat)
{
    etat[1] = hb[2];
    etat[2] = hb[4];
    etat[3] = hb[1];
    CodeRetourBrimsel resultat = hb[2] == 0x6A && hb[4] == 0x81 ? BRIM_AVERT_INVALIDEE : BRIM_OK;
    // With bit 0x40 of hb[2] clear the card is reported blank with no family. Otherwise hb[2] 0x6A
    // with hb[4] 0x81 yields the invalidated warning, also with no family. Any other pair returns
    // BRIM_OK and leaves the mask family in etat[0].
    if ((hb[2] & 0x40) == 0) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "ATR, erreur (bit 6 de l'octet MCH=1) : carte vierge");
        etat[0] = FAMILLE_AUCUNE;
        return BRIM_ERR_CARTE_VIERGE;
    }
    if (resultat == BRIM_AVERT_INVALIDEE) etat[0] = FAMILLE_AUCUNE;
    return resultat;
}

CodeRetourBrimsel Teste(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t* etat)
{
    // Only historical bytes with hb[1] equal to 0x09 and hb[2] below 0x80 are tested; any other
    // card returns BRIM_OK with etat untouched.
    if (hb[1] != 0x09 || hb[2] >= 0x80) return BRIM_OK;
    DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    CodeRetourBrimsel resultat = RecupTypeMasque(num_lect, hb, *carte, etat);
    if (resultat != BRIM_OK) return resultat;
    resultat = LectureZoneFabrication(num_lect, *carte);
    // A zone word with a control bit set is a failed zone read too: the card keeps no
    // family (its mask family was set on the way), so nothing of the card read before
    // it stands for this one.
    if (resultat == BRIM_ERR_FORMAT_ZONE) {
        CarteDeTest(*carte, etat);
        return resultat;
    }
    // Any other read failure is reported as a manufacturing-zone error after the same reset.
    if (resultat != BRIM_OK) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Erreur lors de la lecture de la zone de fabrication");
        CarteDeTest(*carte, etat);
        return BRIM_ERR_ZONE_FABRICATION;
    }
    if (!EstAppliConnue(carte->numeroAppli)) {
        if (carte->numeroAppli == 0x3F98)
            TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "ERREUR = Carte de test avec num\xE9ro d'appli 3F98");
        else if (carte->numeroAppli == 0x3FB9)
            TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "ERREUR = Carte de test avec num\xE9ro d'appli 0x3FB9");
        CarteDeTest(*carte, etat);
        return BRIM_ERR_CARTE_INCONNUE;
    }
    return ControleAtrV1(num_lect, hb, etat);
}

} // namespace

CodeRetourBrimsel TestV1(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t etat[kTailleEtatCarte])
{
    const CodeRetourBrimsel resultat = Teste(num_lect, hb, etat);
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "Test V1");
    return resultat;
}
