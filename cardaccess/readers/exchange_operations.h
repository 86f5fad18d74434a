// The five reader operations (power on, power off, instruction in, instruction out,
// presence test) over the exchange message. Each reader kind supplies its transport
// and its differences; the operations themselves are written once.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

struct TransportEchange {
    // Texts of the traces.
    const char* texteOn;            // "On PCSC"
    const char* texteEntrant;       // entry trace of instruction in
    const char* texteEntrantSortie; // exit trace of instruction in

    // Request and response buffers of the kind (kTailleMessageEchange bytes each),
    // reused by every operation: a response keeps what an exchange did not rewrite.
    uint8_t* requete;
    uint8_t* reponse;

    // 0 when the transport can be used at all, else the code answered before anything
    // is sent or changed (the manager's missing entry point); null: always usable.
    CodeRetourBrimsel (*Disponible)(uint16_t num_lect);
    // The coupler byte of the reader's requests.
    uint8_t (*Coupleur)(uint16_t num_lect);
    // Sends the request and converts the transport's code into a CodeRetourBrimsel;
    // `longueurReponse` is the capacity in, the bytes written out.
    CodeRetourBrimsel (*Envoie)(uint16_t num_lect, const uint8_t* requete, uint16_t longueurRequete, uint8_t* reponse,
                                uint16_t* longueurReponse);
    // Judges a response that the transport delivered.
    CodeRetourBrimsel (*Controle)(const uint8_t* reponse, uint16_t longueurReponse);
    // Presence test traces: before sending, and the closing line.
    void (*TraceTestPresence)(uint16_t num_lect);
    void (*TraceFinTestPresence)(uint16_t num_lect, CodeRetourBrimsel resultat, uint8_t etat, uint16_t compteur);
    // Extra power-on traces around the exchange (null: none).
    void (*TraceAvantMiseSousTension)(uint16_t num_lect);
    void (*TraceApresMiseSousTension)(uint16_t num_lect);

    // A failed instruction in leaves the caller's out length as it was.
    bool longueurEntrantGardeeEnEchec;
};

// The response checks: state bits 0 and 1 clear → 66 (the PC/SC check gives 68 when
// the byte after the header is 0x6E); else CR 0 → 0, CR 17 → 68, another CR → 65.
// A response too short to hold a state is judged by its CR alone, and a CR 0 without
// state and counter is a wrong length (64).
CodeRetourBrimsel usControleReponsePCSC(const uint8_t* reponse, uint16_t longueurReponse);
CodeRetourBrimsel usControleReponseTorvex(const uint8_t* reponse, uint16_t longueurReponse);

// `atr` receives at most 32 bytes; a longer ATR is refused with 64.
CodeRetourBrimsel MiseSousTension(const TransportEchange& transport, uint16_t num_lect, uint8_t* atr,
                                  uint16_t* longueurAtr);
CodeRetourBrimsel MiseHorsTension(const TransportEchange& transport, uint16_t num_lect);
// `instruction`: header and data; at most 296 bytes (101 beyond).
CodeRetourBrimsel InstructionEntrante(const TransportEchange& transport, uint16_t num_lect, const uint8_t* instruction,
                                      uint16_t longueurInstruction, uint8_t* sw1sw2, uint16_t* longueur);
// `donnees` receives P3 + 2 bytes (258 when P3 is 0): data then SW1 SW2. `compteur`
// (may be null) gets response byte 2 after every exchange that wrote it.
CodeRetourBrimsel InstructionSortante(const TransportEchange& transport, uint16_t num_lect, const uint8_t* entete,
                                      uint8_t* donnees, uint16_t* longueur, uint16_t* compteur);
CodeRetourBrimsel TestPresence(const TransportEchange& transport, uint16_t num_lect, uint8_t* etat, uint16_t* compteur);
