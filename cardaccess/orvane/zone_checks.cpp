// The checks of zones 51 (the mapping version) and 52 (the SOP zone) that the card
// information makes on both generations.
#include <string.h>

#include "cardaccess/orvane/session_start.h"
#include "cardaccess/orvane1/zone_access.h"
#include "cardaccess/orvane1/zone_table.h"
#include "util/bit_fields.h"

namespace {

constexpr uint8_t kZoneVersionMapping = 51;
constexpr uint8_t kZoneSop = 52;
constexpr uint16_t kMotsMaxZoneControlee = 64;

// Reads the zone of entry `index` (its length from the next entry) into the work
// buffer.
CodeRetourBrimsel LectureZoneEntree(uint16_t num_lect, uint16_t index, const EntreeTableV1& entree,
                                    const uint8_t** donnees, uint16_t* taille)
{
    EntreeTableV1 suivante;
    CodeRetourBrimsel code = LectureEntreeTable(num_lect, static_cast<uint16_t>(index + 1), &suivante);
    if (code != BRIM_OK) return code;
    const uint16_t mots = LongueurZoneMots(entree, suivante);
    if (mots > kMotsMaxZoneControlee) return BRIM_ERR_ZONE_TROP_LONGUE;
    *taille = static_cast<uint16_t>(mots * 4u);
    return LectureZoneDonnees(num_lect, entree, mots, donnees);
}

// No word of the zone has the first control bit of its first byte set.
bool ControleMotsValides(const uint8_t* donnees, uint16_t taille)
{
    for (uint16_t i = 0; i + 4u <= taille; i = static_cast<uint16_t>(i + 4u))
        if (donnees[i] & 0x80) return false;
    return true;
}

} // namespace

CodeRetourBrimsel ControleZone51(uint16_t num_lect, uint8_t* valide)
{
    *valide = 1;
    EntreeTableV1 entree0;
    CodeRetourBrimsel code = LectureEntreeTable(num_lect, 0, &entree0);
    if (code != BRIM_OK) return code;
    if (entree0.zone != kZoneVersionMapping) {
        *valide = 0;
        EntreeTableV1 entree1;
        return LectureEntreeTable(num_lect, 1, &entree1);
    }
    const uint8_t* donnees = nullptr;
    uint16_t taille = 0;
    code = LectureZoneEntree(num_lect, 0, entree0, &donnees, &taille);
    if (code != BRIM_OK) return code;
    char chiffres[5] = {};
    uint16_t longueur = 0;
    uint8_t motsValides = 0;
    const uint16_t decodage =
        DecodeBitFields(donnees, taille, &motsValides, "4N", chiffres, &longueur, sizeof chiffres, 0);
    if (entree0.valide != 1 || decodage != 0 || motsValides != 1 || strncmp(chiffres, "100", 3) != 0) *valide = 0;
    return BRIM_OK;
}

CodeRetourBrimsel ControleZone52(uint16_t num_lect, uint8_t* valide)
{
    uint16_t nombre = 0;
    // Both generations stop after the table's 256 entries: a table without its end
    // word cannot hold the walk.
    for (uint16_t index = 0; index < kEntreesTableMatieres; ++index) {
        EntreeTableV1 entree;
        CodeRetourBrimsel code = LectureEntreeTable(num_lect, index, &entree);
        if (code != BRIM_OK) return code;
        if (EstEntreeFin(entree)) break;
        if (entree.zone != kZoneSop) continue;
        const uint8_t* donnees = nullptr;
        uint16_t taille = 0;
        code = LectureZoneEntree(num_lect, index, entree, &donnees, &taille);
        if (code != BRIM_OK) return code;
        if (entree.valide != 0 && ControleMotsValides(donnees, taille)) ++nombre;
    }
    *valide = nombre == 1 ? 1 : 0;
    return BRIM_OK;
}
