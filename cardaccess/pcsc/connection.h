// Opening and closing a registered PC/SC reader, its transaction (the exclusivity),
// the card state and the exchange. Every function answers a module code unless said.
#pragma once

#include <stdint.h>

#include <winscard.h>

#include "cardaccess/api/codes.h"

// ----- connection -----
uint16_t PCSC_Connexion(uint16_t num_lect);
uint16_t PCSC_Deconnexion(uint16_t num_lect);
// Obtains a card handle when needed and begins the transaction.
uint16_t PCSC_SetExclusivity(uint16_t num_lect);
uint16_t PCSC_RelExclusivity(uint16_t num_lect);
// A fresh context after an error, then the handle or the transaction again
// (CodeRetourBrimsel 96 when the reader is not in the table).
uint16_t usPCSC_RecupereContexte(uint16_t num_lect);

// Connects the entry at `position` with its retry settings: max(1, attempts) attempts.
// Returns the last PC/SC code. Any handle the entry held is closed first.
LONG usPCSC_SCARDCONNECT_Retry(int position, DWORD partage, DWORD protocoles, uint16_t tentatives);
LONG usPCSC_SCARDRECONNECT_Retry(int position, DWORD partage, DWORD protocoles, DWORD initialisation,
                                 uint16_t tentatives);
// At most max(1, RepetitionExclu - 1) transmissions, and one reconnection after the
// first protocol mismatch followed by at least one more transmission.
LONG usPCSC_SCARDTRANSMIT_Retry(int position, const uint8_t* commande, DWORD longueur, uint8_t* reponse,
                                DWORD* longueurReponse);
// Closes the card handle with `disposition`, and the context too when `liberer`.
// Returns the code of the disconnection (else of the release).
LONG PCSC_DeconnecteCarte(int position, DWORD disposition, bool liberer);

// ----- card state -----
uint16_t PCSC_LitStatus(int position);
uint16_t GetCardCapabilitiesWin(int position);
uint16_t TestEtatCarte(int position, bool sousTensionVoulue);
// The PC/SC branch of L_Reset: type 0 reconnect, 1 warm reset, 2 cold reset (else 96).
uint16_t usPCSC_SCARDRECONNECT_AllMode(uint16_t num_lect, uint16_t type);

// ----- exchange -----
// Carries out one exchange message; `longueurReponse` is the capacity in, the bytes
// written out.
uint16_t PCSC_Echange(uint16_t num_lect, const uint8_t* requete, DWORD longueurRequete, uint8_t* reponse,
                      DWORD* longueurReponse);

// The attributes of the reader at `position`, read after each connection.
void GetReaderCapabilities(int position);
