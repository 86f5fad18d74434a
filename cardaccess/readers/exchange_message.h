// The exchange message: one request/response pair for every reader operation,
// whatever the reader kind.
//
// Request:  [0] 0, [1] coupler, [2] command, [3] parameter, [4..] card instruction
// Response: [0] CR_Echange, [1] card state, [2] state-change counter, [3..] data
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t kTailleMessageEchange = 300;
// Instruction bytes that fit the request after its 4-byte header.
constexpr size_t kInstructionMaxRequete = kTailleMessageEchange - 4;
// The longest ATR a caller's buffer holds.
constexpr size_t kAtrMax = 32;

constexpr uint8_t CMD_INSTRUCTION_ENTRANTE = 0; // data go to the card
constexpr uint8_t CMD_INSTRUCTION_SORTANTE = 1; // data come from the card
constexpr uint8_t CMD_MISE_SOUS_TENSION = 20;
constexpr uint8_t CMD_MISE_HORS_TENSION = 21; // power off and removal
constexpr uint8_t CMD_TEST_PRESENCE = 22;

// CR_Echange values.
constexpr uint8_t CR_OK = 0;
constexpr uint8_t CR_REQUETE_INVALIDE = 2;
constexpr uint8_t CR_COMMANDE_INTERDITE = 3;
constexpr uint8_t CR_CARTE_NON_SUPPORTEE = 16;
constexpr uint8_t CR_CARTE_MUETTE = 17;
constexpr uint8_t CR_CARTE_HORS_TENSION = 18;
constexpr uint8_t CR_LONGUEUR_INCOHERENTE = 19;
constexpr uint8_t CR_CARTE_CHANGEE = 22;
constexpr uint8_t CR_CARTE_ABSENTE = 23;

// Card state byte of the response.
constexpr uint8_t ETAT_CARTE_ABSENTE = 0;
constexpr uint8_t ETAT_CARTE_HORS_TENSION = 1;
constexpr uint8_t ETAT_CARTE_SOUS_TENSION = 3;

// The trace text of a CR (indexed by its low three bits, so CR 16 reads "OK").
const char* TexteCompteRendu(uint8_t cr);
// The trace text of a card state (indexed by its low two bits).
const char* TexteEtatCarte(uint8_t etat);
