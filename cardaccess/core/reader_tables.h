// What the library frame knows about each registered reader, indexed by num_lect - 1.
//
// Every module and card family keeps its own per-reader tables; a registration grows
// all of them together (AttribueNumeroLecteur) before the reader counter moves, so that
// no table is ever shorter than the number of registered readers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <vector>

#include "cardaccess/api/codes.h"

constexpr size_t kTailleAtrMiseSousTension = 300;
constexpr size_t kTailleAtrReconnu = 32;
constexpr size_t kTailleTamponTravail = 512;
constexpr size_t kTailleCacheZonesV1 = 2560; // 256 entries of 10 bytes
// A recognition counter no state-change counter matches: C_Mst recognises the card again.
constexpr uint16_t kCompteurInvalide = 0xFFFF;

struct DonneesLecteur {
    uint8_t typeLecteur = TYPE_LECTEUR_AUCUN;
    uint8_t etatCarte = 255;              // 0 absent, 1 present powered off, 3 powered on
    uint16_t compteurEtat = 0xFFFF;       // state-change counter as last read
    uint16_t compteurMiseSousTension = 0; // counter read right after our last power-on
    uint16_t sousTension = 0xFFFF;        // 1 once we powered the card on
    std::array<uint8_t, kTailleAtrMiseSousTension> atrMiseSousTension{};
    uint16_t longueurAtrMiseSousTension = 0xFFFF;
    uint16_t compteurReconnaissance = kCompteurInvalide; // counter when C_Mst last ran
    std::array<uint8_t, 4> etatCarteMst{};
    uint8_t familleCarte = 0;
    std::array<uint8_t, kTailleAtrReconnu> atrReconnu{};
    uint16_t longueurAtrReconnu = 0;
    uint16_t motEtat = 0; // last unexpected SW1 SW2
    std::array<char, 21> numeroSerie{};
    std::array<uint8_t, 16> identifiantRepertoire{};
    uint16_t longueurIdentifiantRepertoire = 0;
    std::vector<uint8_t> tamponTravail = std::vector<uint8_t>(kTailleTamponTravail);
    std::array<uint16_t, 3> valeursDebutFamille{};
    uint16_t valeurDonneesCarte = 0;
    std::vector<uint8_t> cacheZonesV1 = std::vector<uint8_t>(kTailleCacheZonesV1);
    uint16_t nombreZonesV1 = 0;
    uint16_t typeDerniereErreur = 0; // 1 manager, 2 PC/SC: whose detail GEST_RecupErreur reads
    uint16_t tempoExclu = 0;
    uint16_t repetitionExclu = 0;
    std::array<uint8_t, 2> octetsSessionGestionnaire{};
};

constexpr uint16_t ERREUR_MODULE_GESTIONNAIRE = 1;
constexpr uint16_t ERREUR_MODULE_PCSC = 2;

// The frame's entry of a registered reader, or null for 0 or a number beyond the tables.
DonneesLecteur* DonneesDuLecteur(uint16_t num_lect);

// The reader's kind, TYPE_LECTEUR_AUCUN when it has no entry.
uint8_t TypeDuLecteur(uint16_t num_lect);

// The reader's state-change counter as last read, 0xFFFF when it has no entry.
uint16_t CompteurEtatDuLecteur(uint16_t num_lect);

// Number of entries the frame's tables hold.
size_t NombreEntreesLecteurs();

// An owner of per-reader tables. Every registration grows every owner's tables to the
// new reader's number, whatever its kind; the library's end frees them all.
struct ProprietaireTablesLecteur {
    const char* nom;
    // Grows the tables to `n` entries, entry n - 1 taking its initial value; false when
    // an allocation fails (tables already grown keep their size).
    bool (*Grow)(uint16_t n);
    // Frees the tables (FinBrimsel).
    void (*Free)();
    // What the owner keeps about the card of a registered reader found without one
    // (L_InfosLecteur); null when it keeps nothing that outlives the card.
    void (*OublieCarte)(uint16_t num_lect);
};

// The owners in the order their tables grow (freed in the reverse order), the frame
// first; null-terminated. Defined at the top of the library, which knows every owner.
extern const ProprietaireTablesLecteur* const kProprietairesTablesLecteur[];

// The frame's own tables, the list's first owner.
extern const ProprietaireTablesLecteur kTablesCadre;

// Hands out reader number `numero` (the next one, G_usCompteurLecteurs) to a reader of
// kind `type`: every owner's tables grown, the entry's kind set, the counter moved on.
// Traces the allocation error and answers false, handing out nothing, when an
// allocation fails.
bool AttribueNumeroLecteur(uint16_t numero, uint8_t type);

// Grows every owner's tables to `n` entries (AttribueNumeroLecteur's growth, for
// tests that set up readers by hand).
bool GrowPerReaderTables(uint16_t n);

// Frees every owner's tables, the frame's last (FinBrimsel).
void FreePerReaderTables();

// L_InfosLecteur found the registered reader without a card: every owner forgets
// what it kept about the card.
void OublieCarteDuLecteur(uint16_t num_lect);
