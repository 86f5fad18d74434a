// The PC/SC module's per-reader tables (indexed by num_lect - 1), grown with every
// registration whatever the reader's kind: the last module error kept for
// GEST_RecupErreur, the emulated sessions and the implicit session number.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct SessionPCSC {
    std::string nomApplication; // unique within the reader
    uint16_t numero = 0;        // unique within the library
    uint16_t exclusivite = 0;   // 1 while this session holds the reader's exclusivity
};

struct SessionsLecteurPCSC {
    uint16_t exclusivite = 0; // 1 while a session of this reader holds exclusivity
    std::vector<SessionPCSC> sessions;
    std::vector<uint8_t> contexte; // the last context written
};

struct DonneesPcscLecteur {
    uint16_t derniereErreur = 0;
    bool carteRetiree = false; // a failed operation found the card gone since the last clearing
    SessionsLecteurPCSC sessions;
    uint16_t sessionImplicite = 0; // 0 until the implicit mode opened a session
};

// The entry of reader `num_lect`, or null when the tables do not reach it.
DonneesPcscLecteur* DonneesPcscDuLecteur(uint16_t num_lect);
// Number of entries (0 once freed).
size_t NombreEntreesPcsc();

// Stores `code` as the reader's last PC/SC error; false when it has no entry.
bool DefinitDerniereErreurPCSC(uint16_t num_lect, uint16_t code);

bool GrowPcscTables(uint16_t n);
void FreePcscTables();
