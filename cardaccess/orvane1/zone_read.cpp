// The zone read: the entry that zone, chaining and rank designate, its data read into
// the reader's work buffer, then decoded into the record's output.
#include <string.h>

#include <algorithm>

#include "cardaccess/cards/families.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane1/card_layout.h"
#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane1/orvane1_session.h"
#include "cardaccess/orvane1/zone_access.h"
#include "cardaccess/orvane1/zone_table.h"
#include "cardaccess/orvane2/orvane2_operations.h"
#include "cardaccess/orvane2/orvane2_session.h"
#include "util/bit_fields.h"

namespace {

// Largest chunk one usSCOT_Lecture call is given, in bytes.
constexpr uint16_t kMorceauMax = 248;
constexpr uint16_t kModeDecodage = 1;
constexpr uint16_t kModeOctetsBruts = 2;

// Card addresses count nibbles, so each byte read moves the address by 2. For example, 512 bytes
// at address A are read as 248 at A, 248 at A+496 and 16 at A+992.
CodeRetourBrimsel LectureDonneesV1(uint16_t num_lect, uint16_t adresse, uint16_t taille, uint8_t* tampon)
{
    for (uint16_t lus = 0; lus < taille;) {
        const uint16_t morceau = std::min<uint16_t>(kMorceauMax, static_cast<uint16_t>(taille - lus));
        const CodeRetourBrimsel code =
            usSCOT_Lecture(num_lect, static_cast<uint16_t>(adresse + 2u * lus), morceau, tampon + lus);
        if (code != BRIM_OK) return code;
        lus = static_cast<uint16_t>(lus + morceau);
    }
    return BRIM_OK;
}

// The file's data starts at entry 0's address. The nibble difference is halved into a byte offset;
// for example, entry 0 at 0x400 and a zone at 0x464 give offset 50.
CodeRetourBrimsel LectureDonneesV2(uint16_t num_lect, uint16_t adresse, uint16_t taille, uint8_t* tampon)
{
    const EtatZonesV1* etat = EtatZonesDuLecteur(num_lect);
    if (!etat) return BRIM_ERR_INTERNE;
    // Zones lie above entry 0's address, the start of the file's data.
    if (adresse < etat->table.adresseEntree0) return BRIM_ERR_ZONE_FABRICATION;
    const uint32_t decalage = (uint32_t{adresse} - etat->table.adresseEntree0) / 2u;
    return V2_LectureFichierEFOrvane1(num_lect, decalage, taille, tampon);
}

// Bit 0 of modeDecodage selects field decoding with the record's format, so mode 3 decodes.
// Otherwise the bit stream is copied, and in mode 2 that copy is then overwritten by the raw
// bytes.
CodeRetourBrimsel Decode(const uint8_t* donnees, uint16_t taille, EnregistrementZoneV1& enregistrement, uint8_t* valide)
{
    if (!enregistrement.sortie) return BRIM_ERR_PARAMETRE;
    uint16_t longueur = 0;
    if (enregistrement.modeDecodage & kModeDecodage) {
        if (!enregistrement.format) return BRIM_ERR_PARAMETRE;
        const uint16_t code = DecodeBitFields(donnees, taille, valide, enregistrement.format,
                                              reinterpret_cast<char*>(enregistrement.sortie), &longueur,
                                              enregistrement.capaciteSortie, 0);
        if (code != 0) return code;
    } else {
        const uint16_t code =
            CopyBitStream(donnees, taille, valide, enregistrement.sortie, &longueur, enregistrement.capaciteSortie);
        if (code != 0) return code;
        if (enregistrement.modeDecodage == kModeOctetsBruts) {
            // Raw bytes must fit the caller's output capacity; on overflow the bit-copy error code
            // is returned.
            if (taille > enregistrement.capaciteSortie) return UTIL_ERR_BITCOPY_FULL;
            memcpy(enregistrement.sortie, donnees, taille);
            longueur = taille;
        }
    }
    enregistrement.longueurSortie = longueur;
    return BRIM_OK;
}

} // namespace

// Counts every entry of the (zone, chaining) pair, valid or not, so rank 0 is the pair's first
// occurrence. Reaching the end word first gives 99.
CodeRetourBrimsel RechercheEntreeZone(uint16_t num_lect, const CleZoneV1& cle, ZoneTrouveeV1* trouvee)
{
    uint16_t compte = 0;
    for (uint16_t index = 0;; ++index) {
        EntreeTableV1 entree;
        CodeRetourBrimsel code = LectureEntreeTable(num_lect, index, &entree);
        if (code != BRIM_OK) return code;
        if (EstEntreeFin(entree)) return BRIM_ERR_FIN_TABLE;
        if (entree.zone != cle.zone || entree.chainage != cle.chainage) continue;
        if (compte++ != cle.rang) continue;
        EntreeTableV1 suivante;
        // The next entry's address bounds this zone. For the last zone this is the end word; at
        // index 255 the read answers 99.
        code = LectureEntreeTable(num_lect, static_cast<uint16_t>(index + 1), &suivante);
        if (code != BRIM_OK) return code;
        trouvee->entree = entree;
        // Addresses are in nibbles, so dividing by 8 gives 4-byte words; entries 80 nibbles apart
        // give 10 words, or 40 bytes.
        trouvee->longueurMots = LongueurZoneMots(entree, suivante);
        return BRIM_OK;
    }
}

CodeRetourBrimsel LectureZoneDonnees(uint16_t num_lect, const EntreeTableV1& entree, uint16_t longueurMots,
                                     const uint8_t** donnees)
{
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (!lecteur) return BRIM_ERR_NON_INITIALISE;
    // The zone must fit the reader's work buffer, since the whole zone is read into it in one
    // pass.
    if (uint32_t{longueurMots} * 4u > lecteur->tamponTravail.size()) return BRIM_ERR_ZONE_TROP_LONGUE;
    const uint16_t taille = static_cast<uint16_t>(longueurMots * 4u);
    uint8_t* tampon = lecteur->tamponTravail.data();
    CodeRetourBrimsel code = BRIM_OK;
    // The generation's session is checked before any read, so a dropped session stops here with
    // its own code.
    if (EstOrvane1(num_lect)) {
        code = ControleSessionV1(num_lect);
        if (code == BRIM_OK) code = LectureDonneesV1(num_lect, entree.adresse, taille, tampon);
    } else if (EstOrvane2(num_lect)) {
        code = ControleSessionV2(num_lect);
        if (code == BRIM_OK) code = LectureDonneesV2(num_lect, entree.adresse, taille, tampon);
    } else {
        code = BRIM_ERR_CARTE_INCONNUE;
    }
    // The pointer is into the reader's shared work buffer, so the next zone read overwrites what
    // it points to.
    if (code == BRIM_OK) *donnees = tampon;
    return code;
}

CodeRetourBrimsel usV1_Lecture(uint16_t num_lect, EnregistrementZoneV1* enregistrement)
{
    const EtatZonesV1* etat = EtatZonesDuLecteur(num_lect);
    if (!etat) return BRIM_ERR_INTERNE;
    // Reading needs a search begun by V1_Premiere that has not ended through a failure or
    // FinRechercheZoneV1.
    if (!etat->recherche.commencee) return BRIM_ERR_NON_INITIALISE;
    ZoneTrouveeV1 trouvee;
    CodeRetourBrimsel code =
        RechercheEntreeZone(num_lect, {enregistrement->zone, enregistrement->chainage, enregistrement->rang}, &trouvee);
    if (code != BRIM_OK) return code;
    // 512 bytes is 128 words; a longer zone gives 100 before anything is read.
    if (uint32_t{trouvee.longueurMots} * 4u > kTailleTamponTravail) return BRIM_ERR_ZONE_TROP_LONGUE;
    const uint8_t* donnees = nullptr;
    code = LectureZoneDonnees(num_lect, trouvee.entree, trouvee.longueurMots, &donnees);
    if (code != BRIM_OK) return code;
    uint8_t valide = 0;
    code = Decode(donnees, static_cast<uint16_t>(trouvee.longueurMots * 4u), *enregistrement, &valide);
    if (code != BRIM_OK) return code;
    // The record receives the decoder's data-validity flag and the table entry's own validity,
    // which an invalid entry found by rank can leave at 0.
    enregistrement->donneesValides = valide;
    enregistrement->entreeValide = trouvee.entree.valide;
    return BRIM_OK;
}
