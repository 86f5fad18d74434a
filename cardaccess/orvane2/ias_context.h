// What the generation-2 command set keeps per reader (ContexteIasLecteur): the
// selection cache, the entry region of EF-INFOTECH with its date and counter, the
// application records, and the memory image of the file "ORVANE 1".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

constexpr size_t kTailleSelectionIas = 32;
constexpr size_t kTailleRegionEfInfotech = 1024;
constexpr size_t kTailleImageOrvane1 = 7958;
constexpr size_t kNombreEnregistrementsAppli = 50;
constexpr size_t kTailleEnregistrementAppli = 32;
constexpr size_t kTailleNomMf = 16;
constexpr size_t kTailleNumSerieLogique = 8;

struct ContexteIasLecteur {
    // The last DF name or path selected (P1 04 or 09) and the last EF (P1 02); a
    // length of 0 means unknown.
    uint8_t selectionApplication[kTailleSelectionIas];
    uint16_t longueurSelectionApplication;
    uint8_t selectionFichier[kTailleSelectionIas];
    uint16_t longueurSelectionFichier;

    uint8_t efInfotech[kTailleRegionEfInfotech]; // the entries, after the A0 template
    uint16_t longueurEfInfotech;
    uint8_t dateMajEfInfotech[4];
    uint16_t compteurEfInfotech;

    uint32_t tailleFichierOrvane1;
    uint8_t imageOrvane1[kTailleImageOrvane1];
    uint16_t imageChargee;
    uint16_t longueurDonneesOrvane1;
    uint8_t numSerieImage[kTailleNumSerieLogique];

    uint8_t enregistrementsM[kNombreEnregistrementsAppli][kTailleEnregistrementAppli];
    uint8_t enregistrementsV[kNombreEnregistrementsAppli][kTailleEnregistrementAppli];
    uint8_t nomMf[kTailleNomMf];
    uint16_t longueurNomMf;
};

// The reader's record, null for a number that is not a registered reader's.
ContexteIasLecteur* ContexteIas(uint16_t num_lect);

// Clears both selection parts (nothing for an unknown reader).
void EffaceSelectionsIas(uint16_t num_lect);

// Drops the image of "ORVANE 1": not loaded, filled with FF.
void AbandonneImageOrvane1(ContexteIasLecteur& contexte);

// The per-reader table, grown at every registration and freed at the library's end.
bool GrowTablesIas(uint16_t n);
void FreeTablesIas();
