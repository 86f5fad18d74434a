// TableLecteurs: the PC/SC readers the module has registered (10 entries), with their
// context, card handle, card state and attributes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <winscard.h>

constexpr int kNombreEntreesTable = 10;
constexpr size_t kTailleNomLecteur = 256;
constexpr size_t kAtrMaxPcsc = 32;

// Flags of an entry.
constexpr uint16_t FLAG_UTILISE = 0x01;
constexpr uint16_t FLAG_CONNECTE = 0x02;
constexpr uint16_t FLAG_SHARED = 0x10;
constexpr uint16_t FLAG_DIRECT = 0x20;
constexpr uint16_t FLAG_MODE_40 = 0x40; // cleared with the mode flags
constexpr uint16_t FLAG_TRANSACTION = 0x80;
constexpr uint16_t FLAGS_MODE = FLAG_SHARED | FLAG_DIRECT | FLAG_MODE_40;

struct EntreeLecteurPCSC {
    uint16_t numLecteur;
    uint16_t flags;            // 0: entry free
    uint16_t nombreConnexions; // 1 after PCSC_Connexion, 0 after a physical disconnection
    SCARD_READERSTATE etatLecteur;
    DWORD protocoleActif;  // SCARD_PROTOCOL_T0, or 0 when undefined
    SCARDCONTEXT contexte; // 0: none
    SCARDHANDLE hdlCarte;  // 0: none
    uint8_t etatCarte;     // 0 absent, 1 powered off, 3 powered on
    uint8_t compteur;      // state-change counter, wraps
    char nomLecteur[kTailleNomLecteur];
    char nomFabricant[33];
    uint32_t versionPilote;
    uint32_t canal; // type in the high 16 bits, number in the low
    uint32_t horlogeDefaut, horlogeMax;
    uint32_t debitDefaut, debitMax;
    uint32_t gestionEnergie;
    uint32_t caracteristiques;
    uint8_t presenceCarte; // 0 absent, 1 present, 2 swallowed, 4 confiscated
    uint8_t etatInterface; // 0 contacts inactive
    uint32_t longueurAtr;
    uint8_t atr[kAtrMaxPcsc + 1]; // room for the NUL after a 32-byte ATR
    uint8_t typeCarteAtr;
    uint32_t protocoleCourant, bwt, n, cwt, w;
    uint32_t derniereErreurConnexion;
    bool contextePerdu; // the resource manager lost the context: the next exchange establishes a new one
};

extern EntreeLecteurPCSC TableLecteurs[kNombreEntreesTable];

// Position of the entry in use with that reader number, -1 when none.
int PositionParNumero(uint16_t num_lect);
// Position of the first entry in use with that name (exact comparison), -1 when none.
int PositionParNom(const char* nom, uint16_t* num_lect);
// The connected flag of the reader's entry (false when not in the table).
bool EstConnecte(uint16_t num_lect);
// An entry connected with a context and a card handle.
bool EstOuvert(const EntreeLecteurPCSC& entree);

// The PC/SC-library-loaded flag.
uint16_t usPCSC_ChargeLibrairie();
bool LibrairieChargee();
void MarqueLibrairieDechargee();

// The retry settings given to L_Init for the entry's reader.
uint16_t RepetitionExcluDe(const EntreeLecteurPCSC& entree);
uint16_t TempoExcluDe(const EntreeLecteurPCSC& entree);

// Increments the entry's state-change counter when the card state changes to `etat`.
void ChangeEtatCarte(EntreeLecteurPCSC& entree, uint8_t etat);
