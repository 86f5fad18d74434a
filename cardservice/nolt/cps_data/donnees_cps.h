// The CPS read record: what a CPS read of the card-management layer hands out in
// format 0 (NOLT_LireCPS), owned by its handle (kind 1) until NOLT_LibererRessource.
// The token request reads its identity, situations and couples from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardaccess/api/cartes.h"

// One pairing of an exercise situation with the invoicing situation of the same number
// (14 bytes). A situation number of 0 marks an unused slot.
struct CoupleCPS {
    std::uint8_t numeroSituation;    // number shared by both situations
    std::uint8_t indexSitExe;        // index in DonneesCPS::sitExe
    std::uint8_t indexSitFact;       // index in DonneesCPS::sitFact (0 without any)
    char identifiantFacturation[11]; // 9 characters and NULs; empty without one
};
static_assert(sizeof(CoupleCPS) == 14, "the 14-byte couple record");

struct DonneesCPS {
    std::uint16_t numLecteur; // reader it was read in (one read handle per reader)
    std::uint16_t nbCouples;  // couple slots: the larger of the two counts
    std::uint16_t nbSitFact;  // invoicing situations
    std::uint16_t nbSitExe;   // exercise situations
    InfoCarte infoCarte;
    IdentPS identPS;
    InfoGen infoGen;           // filled by the read control
    SitExe* sitExe;            // nbSitExe records (malloc, from the card access library)
    SitFact* sitFact;          // nbSitFact records (likewise)
    CoupleCPS* couples;        // nbCouples slots (calloc)
    std::uint8_t* texteExport; // format 1 only: the text export (malloc), else null
};

// The size a format-0 read reports: everything before the export buffer pointer.
// On x86_64 this is 504 bytes (8 of counts, 470 of records, 2 of padding, 3 pointers).
inline constexpr int kTailleDonneesCPS = static_cast<int>(offsetof(DonneesCPS, texteExport));
static_assert(kTailleDonneesCPS == 504, "the reported size of the CPS read record on x86_64");

// Capacity of the text export buffer: far above the largest export (95 + 117 per couple).
inline constexpr std::size_t kTailleTexteExportCPS = 32 * 1024;

// Allocates a zeroed record (null on allocation failure).
DonneesCPS* AllouerDonneesCPS();

// Frees the situation, couple and export blocks, then the record. Null is allowed.
void LibererDonneesCPS(DonneesCPS* donnees);
