/*
 * Loads each reader's table of contents and hands out its entries. ChargementTableMatieres clears
 * the table and chooses the source by card generation: generation 1 reads 40-byte blocks from card
 * memory through usSCOT_Lecture, and generation 2 reads 248-byte blocks from the file through
 * V2_LectureFichierEFOrvane1. Both go through ParcoursTableMatieres. LectureEntreeTable loads the
 * table whenever premierIndex holds kTableNonChargee, which both a failed load and
 * RazTableMatieres set.
 */
#include "cardaccess/orvane1/zone_table.h"

#include "cardaccess/cards/families.h"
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

// The reader's block reads, as the scan asks for them.
LectureBlocTable LectureCarteV1(uint16_t num_lect)
{
    return [num_lect](uint32_t position, uint16_t taille, uint8_t* octets) {
        return usSCOT_Lecture(num_lect, static_cast<uint16_t>(position), taille, octets);
    };
}

LectureBlocTable LectureFichierV2(uint16_t num_lect)
{
    return [num_lect](uint32_t position, uint16_t taille, uint8_t* octets) {
        return V2_LectureFichierEFOrvane1(num_lect, position, taille, octets);
    };
}

CodeRetourBrimsel ChargementV1(uint16_t num_lect, TableMatieresV1& table)
{
    const DispositionCarteV1 carte = DispositionDuLecteur(num_lect);
    // Starts 80 nibbles below the end address and steps down 80 at a time, never below the base.
    // For example, an end of 0x1000 reads blocks at 0x0FB0, 0x0F60 and so on.
    const DispositionTableMatieres disposition{int64_t{carte.adresseFin} - 2 * kBlocV1, 2 * kBlocV1,
                                               int64_t{carte.adresseBase}, kBlocV1};
    return ParcoursTableMatieres(disposition, LectureCarteV1(num_lect), table);
}

CodeRetourBrimsel ChargementV2(uint16_t num_lect, TableMatieresV1& table)
{
    const int64_t taille = TailleFichierOrvane1(num_lect);
    // For example, a 1000-byte file is read at offsets 708, 460 and 212; the next offset, -36,
    // fails unless the end word was found first.
    const DispositionTableMatieres disposition{taille - kFinFichierOrvane1 - kBlocV2, kBlocV2, 0, kBlocV2};
    return ParcoursTableMatieres(disposition, LectureFichierV2(num_lect), table);
}

} // namespace

CodeRetourBrimsel ChargementTableMatieres(uint16_t num_lect)
{
    EtatZonesV1* etat = EtatZonesDuLecteur(num_lect);
    if (!etat) return BRIM_ERR_INTERNE;
    TableMatieresV1& table = etat->table;
    table.entrees.fill(EntreeTableV1{});
    table.nombreEntrees = 0;
    table.premierIndex = 0;
    CodeRetourBrimsel code = BRIM_ERR_CARTE_INCONNUE;
    if (EstOrvane1(num_lect))
        code = ChargementV1(num_lect, table);
    else if (EstOrvane2(num_lect))
        code = ChargementV2(num_lect, table);
    // A failed loading is tried again at the next entry read.
    if (code != BRIM_OK) table.premierIndex = kTableNonChargee;
    return code;
}

CodeRetourBrimsel LectureEntreeTable(uint16_t num_lect, uint16_t index, EntreeTableV1* entree)
{
    EtatZonesV1* etat = EtatZonesDuLecteur(num_lect);
    if (!etat) return BRIM_ERR_INTERNE;
    // An index past the table answers 99 without loading anything.
    if (index >= kEntreesTableMatieres) return kErreurFinTable;
    CodeRetourBrimsel code = BRIM_OK;
    // When loading fails, the cleared entry is still copied out, and the load's error code is
    // returned with it.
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
    // Entry 0 is cleared as well, so a stale first entry is not left until the next load.
    etat->table.entrees[0] = EntreeTableV1{};
}
