// Reads of the generation-1 memory, and the result and certificate commands.
#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/orvane1/card_layout.h"
#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane1/orvane1_state.h"
#include "trace/category.h"

namespace {

// The class byte heads every command built in this file; the three instruction bytes select the
// memory read, the result read and the certificate command.
constexpr uint8_t kClasseV1 = 0xBC;
constexpr uint8_t kInsLecture = 0xB0;
constexpr uint8_t kInsResultat = 0xC0;
constexpr uint8_t kInsSignature = 0x80;
constexpr uint16_t kMorceauMax = 248;
constexpr uint16_t kTailleResultat = 8;

// The image serves the range when it is complete and the range lies in the data area
// and inside the image.
bool ImageCouvre(const ImageLecteurV1& cache, const DispositionCarteV1& carte, uint16_t adresse, uint16_t nombre)
{
    if (!ImageComplete(cache)) return false;
    if (adresse < carte.adresseBase) return false;
    // Addresses count nibbles and the image counts bytes, hence the factor 2: with base 0x0200,
    // adresse 0x0210 and nombre 4, the range ends at nibble 0x0218 and starts at image byte 8.
    const uint32_t fin = uint32_t{adresse} + 2u * nombre;
    const uint32_t decalage = (uint32_t{adresse} - carte.adresseBase) / 2u;
    return fin <= carte.adresseFin && decalage + nombre <= kTailleImageV1;
}

} // namespace

CodeRetourBrimsel LectureV1(uint16_t num_lect, uint16_t adresse, uint16_t nombre, uint8_t* tampon)
{
    // A count of 0 asks for 256 bytes. Each pass sends one read of at most 248 bytes and moves the
    // address on by two nibbles per byte, so 256 bytes go as 248 then 8, the second read starting
    // 496 nibbles further.
    uint32_t reste = nombre == 0 ? 256u : nombre;
    uint32_t ecrits = 0;
    while (reste > 0) {
        const uint16_t le = reste < 249 ? static_cast<uint16_t>(reste) : kMorceauMax;
        const uint8_t entete[5] = {kClasseV1, kInsLecture, static_cast<uint8_t>(adresse >> 8),
                                   static_cast<uint8_t>(adresse), static_cast<uint8_t>(le)};
        uint8_t reponse[kMorceauMax + 2];
        uint16_t longueur = sizeof reponse;
        CodeRetourBrimsel resultat = L_Sortant(num_lect, entete, reponse, &longueur);
        if (resultat != BRIM_OK) return resultat;
        if (longueur < 2) return BRIM_ERR_LONGUEUR_REPONSE;
        // The status is judged before the length, so a card refusal returns its own code rather
        // than a length error.
        resultat = ControleEtatV1(num_lect, reponse[longueur - 2], reponse[longueur - 1]);
        if (resultat != BRIM_OK) return resultat;
        // A status alone is not the data asked for.
        if (longueur - 2u != le) return BRIM_ERR_LONGUEUR_REPONSE;
        memcpy(tampon + ecrits, reponse, le);
        ecrits += le;
        reste -= le;
        adresse = static_cast<uint16_t>(adresse + 2u * le);
    }
    return BRIM_OK;
}

CodeRetourBrimsel usSCOT_Lecture(uint16_t num_lect, uint16_t adresse, uint16_t nombre, uint8_t* tampon)
{
    // The image is used only when it covers the whole range; otherwise the card is read, and the
    // caller's count, 0 included, goes to LectureV1, which applies the same 0-means-256 rule.
    const uint16_t compte = nombre == 0 ? 256 : nombre;
    const std::optional<ImageLecteurV1> cache = ImageDuLecteur(num_lect);
    const DispositionCarteV1 carte = DispositionDuLecteur(num_lect);
    if (cache && ImageCouvre(*cache, carte, adresse, compte)) {
        // The image offset is half the nibble distance from the data area's base.
        memcpy(tampon, cache->donnees.image.data() + (adresse - carte.adresseBase) / 2u, compte);
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                     "    (INFO = Lecture des donn\xE9"
                     "es en cache : %02d octets \xE0 l'adresse 0x%04x )",
                     compte, adresse);
        return BRIM_OK;
    }
    return LectureV1(num_lect, adresse, nombre, tampon);
}

CodeRetourBrimsel usSCOT_Resultat(uint16_t num_lect, uint8_t resultat[8])
{
    const uint8_t entete[5] = {kClasseV1, kInsResultat, 0x00, 0x00, kTailleResultat};
    uint8_t reponse[kTailleResultat + 2];
    uint16_t longueur = sizeof reponse;
    CodeRetourBrimsel code = L_Sortant(num_lect, entete, reponse, &longueur);
    if (code != BRIM_OK) return code;
    if (longueur < 2) return BRIM_ERR_LONGUEUR_REPONSE;
    // The data bytes are copied before the status is judged, so on a refused status the caller's
    // buffer may still hold what the card sent.
    memcpy(resultat, reponse, longueur - 2u);
    code = ControleEtatV1(num_lect, reponse[longueur - 2], reponse[longueur - 1]);
    // A status alone would leave the caller a result the card never gave.
    if (code == BRIM_OK && longueur != sizeof reponse) return BRIM_ERR_LONGUEUR_REPONSE;
    return code;
}

CodeRetourBrimsel usSCOT_Certificat(uint16_t num_lect, const uint8_t donnees[6], uint16_t parametre)
{
    // Thirteen bytes: the five-byte header announcing 8 data bytes, the 6 given bytes, then the
    // parameter high byte first; only the two status bytes come back.
    uint8_t instruction[13] = {kClasseV1, kInsSignature, 0x00, 0x00, 0x08};
    memcpy(instruction + 5, donnees, 6);
    instruction[11] = static_cast<uint8_t>(parametre >> 8);
    instruction[12] = static_cast<uint8_t>(parametre);
    uint8_t sw[2] = {};
    uint16_t longueur = sizeof sw;
    const CodeRetourBrimsel code = L_Entrant(num_lect, instruction, sizeof instruction, sw, &longueur);
    if (code != BRIM_OK) return code;
    return ControleEtatV1(num_lect, sw[0], sw[1]);
}
