// The manager module's per-reader tables (indexed by num_lect - 1), grown with every
// registration whatever the reader's kind.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t kTailleNomRessourceTorvex = 9; // 8 characters and the terminator
constexpr size_t kTailleTexteSession = 8;       // "NNNNN:T" and the terminator

struct DonneesTorvexLecteur {
    char nomRessource[kTailleNomRessourceTorvex] = {};
    char texteSession[kTailleTexteSession] = {};
    uint16_t numeroSession = 0;
    uint16_t numCoupleur = 0;
    uint8_t sessionOuverte = 0;  // 1 after a successful implicit OuvrirSession
    uint16_t exclusivite = 0;    // handle given by DebutExclusivite
    uint16_t derniereErreur = 0; // the raw code behind the last 192
    uint8_t sessionImpliciteOuverte = 0;
    uint8_t excluImplicitePrise = 0;
};

// The entry of reader `num_lect`, or null when the tables do not reach it.
DonneesTorvexLecteur* DonneesTorvexDuLecteur(uint16_t num_lect);
size_t NombreEntreesTorvex();

// Sets the session number and its text "NNNNN:T" with the type digit `type`.
void DefinitSessionTorvex(DonneesTorvexLecteur& lecteur, uint16_t numeroSession, char type);

bool GrowTorvexTables(uint16_t n);
void FreeTorvexTables();
