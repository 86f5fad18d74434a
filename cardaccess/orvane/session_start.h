// The Orvane card session start: ONOrvane1 for generation 1 and ONOrvane2 for the
// generation-2 chip, run by M_Mst once C_Mst has recognised the card, and their stops
// run by M_Off; within the session, the general card information of M_InfoGen.
// The generation-2 session flag itself is kept in orvane_session.h.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/info_gen.h"

// Starts the generation-1 session: MCF must be 09 (36), MCH bit 4 adds 0x0800 and ME2
// bit 6 adds 0x0300; the three values are kept for InfoGenV1.
CodeRetourBrimsel ONOrvane1(uint16_t num_lect, uint16_t famille, uint16_t mch, uint16_t me2, uint16_t mcf);
// Starts the generation-2 session: reads EF-INFOTECH (or keeps it when the card has not
// changed since it was read); 0x8000 for an update date of zeros.
CodeRetourBrimsel ONOrvane2(uint16_t num_lect, uint16_t famille, uint16_t mch, uint16_t me2);

// Session stops (M_Off): flag, kept start values and list entry cleared (100 when the
// reader was not in the list); the generation-1 stop also forgets the zone table.
CodeRetourBrimsel FinSessionV1(uint16_t num_lect);
CodeRetourBrimsel FinSessionV2(uint16_t num_lect);

// The general card information of each generation, into a record the caller zero-filled.
// The result carries the warning bits, and 0x1000 when the record's flags are not 0.
CodeRetourBrimsel InfoGenV1(uint16_t num_lect, InfoGen* info);
CodeRetourBrimsel InfoGenV2(uint16_t num_lect, InfoGen* info);

// Zone checks: zone 51 is entry 0, valid, unmarked and begins "100"; zone 52 is there
// exactly once. 100 for a zone above 64 words.
CodeRetourBrimsel ControleZone51(uint16_t num_lect, uint8_t* valide);
CodeRetourBrimsel ControleZone52(uint16_t num_lect, uint8_t* valide);

// Release at the library's end: the session tables, and for generation 1 the zone
// tables and memory images.
void LibereSessionV1();
void LibereSessionV2();
