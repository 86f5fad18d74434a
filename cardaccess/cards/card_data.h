// What recognition and the card starts keep per reader and per card family: the
// generation-1 manufacturing data, the generation-2 values read once per card, the
// CPS serial number and cache flags, and each family's list of started readers.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t kNombreDrapeauxFabrication = 6;
constexpr size_t kNombreDrapeauxCacheCps = 10;
// The serial-read flag among the CPS cache flags (the ninth).
constexpr size_t kDrapeauNumSerieCps = 8;

struct DonneesCarteV1 {
    uint16_t motMasque;
    uint16_t versionMasque;
    uint16_t motsZone[2]; // word 1: base address of the card's data area
    uint32_t numeroAppli;
    uint8_t drapeaux[kNombreDrapeauxFabrication];
    uint16_t valeurEncarteur; // C_NumEncar of a generation-1 card
    uint8_t numeroSerie[4];
    uint16_t debut; // the reader number while a card start is in effect
    // The generation-1 data cache (zone reading), checked at card start.
    uint16_t etatCache;
    uint16_t cacheCharge;
    uint16_t compteurCache;
};

struct DonneesCarteV2 {
    uint16_t debut;
    uint16_t numeroEncarteur;
    uint16_t numeroEncarteurLu;
    uint8_t typeCarte;
    uint16_t typeCarteLu;
    uint8_t numSerieLogique[8];
    uint16_t numSerieLogiqueLu;
    uint16_t dernierCompteur; // the reader's state-change counter at the last card start
};

struct DonneesCarteCps {
    uint16_t debut;
    uint8_t numeroSerie[4];
    char texteNumeroSerie[21];
    char texteAid[11];         // directory identifier bytes 0-4 in hexadecimal
    char texteAidFin[5];       // bytes 6-7
    uint16_t compteurNumSerie; // the reader's counter at the last serial read
    uint16_t drapeauxCache[kNombreDrapeauxCacheCps];
};

// The reader's entries; null for a number that is not a registered reader's.
DonneesCarteV1* CarteV1(uint16_t num_lect);
DonneesCarteV2* CarteV2(uint16_t num_lect);
DonneesCarteCps* CarteCps(uint16_t num_lect);

// A family's reader list: entry num_lect - 1 holds the reader number while its card is
// started in that family, 0 otherwise.
enum class FamilleListe { V1, V2, Cps };
uint16_t* ListeLecteurs(FamilleListe famille);
size_t TailleListeLecteurs();

// Stores the reader number at its index. 0.
uint16_t AjoutListeLecteurs(uint16_t* liste, uint16_t num_lect);
// Clears the first entry equal to the reader number among the registered readers'.
// 0, or 100 when there is none.
uint16_t RetraitListeLecteurs(uint16_t* liste, uint16_t num_lect);
// Clears the entries of every registered reader.
void RazListeLecteurs(uint16_t* liste);
// Fills n unsigned 16-bit values with `valeur`.
void RemplirU16(uint16_t* valeurs, size_t n, uint16_t valeur);

bool GrowTablesCartes(uint16_t n);
// LibereEtatV1 and LibereEtatCps, and the generation-2 data: each table back to empty,
// so that a second release does nothing.
void LibereEtatV1();
void LibereEtatV2();
void LibereEtatCps();
