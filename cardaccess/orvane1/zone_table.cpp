#include "cardaccess/orvane1/zone_table.h"

#include "cardaccess/cards/families.h"
#include "cardaccess/cards/table_word.h"
#include "cardaccess/orvane1/card_layout.h"
#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane2/orvane2_operations.h"

namespace {

constexpr uint16_t kErreurFinTable = 99;
// Generation 1: 40-byte blocks every 80 nibbles below the end address, entry 0 at
// offset 36. Generation 2: 248-byte blocks below the file's last 44 bytes.
constexpr uint16_t kBlocV1 = 40;
constexpr uint16_t kBlocV2 = 248;
constexpr uint32_t kFinFichierOrvane1 = 44;

struct Chargement {
    TableMatieresV1& table;
    bool fin = false;
};

// Decodes a block's words from the last to the first into the next entries.
void DecodeBloc(Chargement& chargement, const uint8_t* octets, uint16_t taille)
{
    TableMatieresV1& table = chargement.table;
    for (int decalage = taille - 4; decalage >= 0 && !chargement.fin; decalage -= 4) {
        if (table.nombreEntrees >= kEntreesTableMatieres) return;
        const EntreeTableV1 entree = DecodeMotTable(octets + decalage);
        if (table.nombreEntrees == 0) table.adresseEntree0 = entree.adresse;
        table.entrees[table.nombreEntrees++] = entree;
        chargement.fin = EstEntreeFin(entree) && entree.chainage == kChainageFin;
    }
}

bool TablePleine(const Chargement& chargement)
{
    return chargement.fin || chargement.table.nombreEntrees >= kEntreesTableMatieres;
}

CodeRetourBrimsel ChargementV1(uint16_t num_lect, Chargement& chargement)
{
    const DispositionCarteV1 carte = DispositionDuLecteur(num_lect);
    for (int32_t adresse = int32_t{carte.adresseFin} - 2 * kBlocV1; !TablePleine(chargement); adresse -= 2 * kBlocV1) {
        if (adresse < int32_t{carte.adresseBase}) return BRIM_ERR_ZONE_FABRICATION;
        uint8_t octets[kBlocV1];
        const CodeRetourBrimsel code = usSCOT_Lecture(num_lect, static_cast<uint16_t>(adresse), kBlocV1, octets);
        if (code != BRIM_OK) return code;
        DecodeBloc(chargement, octets, kBlocV1);
    }
    return BRIM_OK;
}

CodeRetourBrimsel ChargementV2(uint16_t num_lect, Chargement& chargement)
{
    const int64_t taille = TailleFichierOrvane1(num_lect);
    for (int64_t decalage = taille - kFinFichierOrvane1 - kBlocV2; !TablePleine(chargement); decalage -= kBlocV2) {
        if (decalage < 0) return BRIM_ERR_ZONE_FABRICATION;
        uint8_t octets[kBlocV2];
        const CodeRetourBrimsel code =
            V2_LectureFichierEFOrvane1(num_lect, static_cast<uint32_t>(decalage), kBlocV2, octets);
        if (code != BRIM_OK) return code;
        DecodeBloc(chargement, octets, kBlocV2);
    }
    return BRIM_OK;
}

} // namespace

EntreeTableV1 DecodeMotTable(const uint8_t mot[4])
{
    // The zone access keeps the control and visibility bits: a hidden zone is numbered
    // above 0x80, so that no search by zone number finds it.
    const MotTableMatieres lu = DecodeMotTableMatieres(mot);
    EntreeTableV1 entree;
    entree.valide = lu.controleNul ? 1 : 0;
    entree.zone = static_cast<uint8_t>(lu.visible ? lu.zone : lu.zone + 0x80);
    entree.chainage = lu.chainage;
    entree.adresse = lu.adresse;
    return entree;
}

CodeRetourBrimsel ChargementTableMatieres(uint16_t num_lect)
{
    EtatZonesV1* etat = EtatZonesDuLecteur(num_lect);
    if (!etat) return BRIM_ERR_INTERNE;
    TableMatieresV1& table = etat->table;
    table.entrees.fill(EntreeTableV1{});
    table.nombreEntrees = 0;
    table.premierIndex = 0;
    Chargement chargement{table};
    CodeRetourBrimsel code = BRIM_ERR_CARTE_INCONNUE;
    if (EstOrvane1(num_lect))
        code = ChargementV1(num_lect, chargement);
    else if (EstOrvane2(num_lect))
        code = ChargementV2(num_lect, chargement);
    // A failed loading is tried again at the next entry read.
    if (code != BRIM_OK) table.premierIndex = kTableNonChargee;
    return code;
}

CodeRetourBrimsel LectureEntreeTable(uint16_t num_lect, uint16_t index, EntreeTableV1* entree)
{
    EtatZonesV1* etat = EtatZonesDuLecteur(num_lect);
    if (!etat) return BRIM_ERR_INTERNE;
    if (index >= kEntreesTableMatieres) return kErreurFinTable;
    CodeRetourBrimsel code = BRIM_OK;
    if (etat->table.premierIndex == kTableNonChargee) code = ChargementTableMatieres(num_lect);
    *entree = etat->table.entrees[index];
    return code;
}

void RazTableMatieres(uint16_t num_lect)
{
    EtatZonesV1* etat = EtatZonesDuLecteur(num_lect);
    if (!etat) return;
    etat->table.premierIndex = kTableNonChargee;
    etat->table.nombreEntrees = 0;
    etat->table.entrees[0] = EntreeTableV1{};
}
