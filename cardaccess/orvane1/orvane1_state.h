// What the generation-1 zone access keeps per reader: the decoded table of contents,
// the state of the zone search, and the memory image of the card's data area.
//
// The tables grow on first use of a reader number and are freed by LibereEtatZonesV1
// at the library's end; the card service library serialises every call into them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <vector>

#include "cardaccess/api/codes.h"

constexpr size_t kEntreesTableMatieres = 256;
constexpr size_t kTailleImageV1 = 16384;
constexpr uint16_t kTableNonChargee = 0xFFFF;
constexpr uint8_t kZoneFin = 127; // the visible zone-127 word ends the table
constexpr uint8_t kChainageFin = 0xFF;

// One decoded table-of-contents word.
struct EntreeTableV1 {
    uint8_t valide = 0xFF; // 1 when the word's control bits are 0
    uint8_t zone = 0xFF;   // zone number, + 0x80 for a hidden zone
    uint8_t chainage = 0xFF;
    uint16_t adresse = 0xFFFF; // nibble address of the zone's data
};

struct TableMatieresV1 {
    std::array<EntreeTableV1, kEntreesTableMatieres> entrees{};
    uint16_t premierIndex = kTableNonChargee; // index of entrees[0]; kTableNonChargee: not loaded
    uint16_t nombreEntrees = 0;               // words decoded by the last loading
    uint16_t adresseEntree0 = 0xFFFF;         // generation 2: the file offset base of the zones
};

struct RechercheZoneV1 {
    uint16_t commencee = 0; // the record-walk flag: V1_Premiere ran and succeeded
    uint16_t indexCourant = 0;
    uint16_t compteurRang = 0;
    std::array<uint16_t, 256> compteursChainage{};
};

// Cache states of the memory image.
constexpr uint16_t ETAT_CACHE_VIDE = 1;
constexpr uint16_t ETAT_CACHE_TABLE = 2;
constexpr uint16_t ETAT_CACHE_DONNEES = 3;
constexpr uint16_t ETAT_CACHE_NUM_SERIE = 4;
constexpr uint16_t ETAT_CACHE_COMPLET = 5;
constexpr uint16_t ETAT_CACHE_ERREUR = 255;

constexpr size_t kTailleZone52 = 12;

// The image's contents. Its state, loaded flag and counter at loading are kept with the
// card's manufacturing data, where the card start checks them.
struct CacheV1Lecteur {
    std::vector<uint8_t> image = std::vector<uint8_t>(kTailleImageV1, 0xFF);
    std::array<char, 21> numeroSerie{};
    std::array<uint8_t, 14> zone52{};    // the zone-52 data kept at loading
    std::array<uint8_t, 14> zone52Lue{}; // the last read of them
    uint16_t adresseZone52 = 0xFFFF;
    uint16_t adresseMotFin = 0xFFFF;
};

// The image of a reader with its state.
struct ImageLecteurV1 {
    CacheV1Lecteur& donnees;
    uint16_t& etat;
    uint16_t& chargee;
    uint16_t& compteurChargement; // the reader's state-change counter at loading
};

struct EtatZonesV1 {
    TableMatieresV1 table;
    RechercheZoneV1 recherche;
    CacheV1Lecteur cache;
};

// The reader's state, grown on demand; null for reader number 0 or when the allocation
// fails.
EtatZonesV1* EtatZonesDuLecteur(uint16_t num_lect);
// The reader's image, empty for a reader that recognition does not know.
std::optional<ImageLecteurV1> ImageDuLecteur(uint16_t num_lect);
inline bool ImageComplete(const ImageLecteurV1& cache)
{
    return cache.chargee == 1 && cache.etat == ETAT_CACHE_COMPLET;
}

// Empties the reader's image (0xFF, nothing kept, state 1), as a card change requires.
void VideCacheV1(ImageLecteurV1& cache);

// Frees every reader's state (the library's end).
void LibereEtatZonesV1();
