// The Orvane card session start (ONOrvane1, ONOrvane2, the card information) keeps a
// session-started flag per reader and family; recognition and the generation-2 command
// set clear the generation-2 flag when they drop the card's state. The session start
// itself sets it.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// The flag of a generation-2 session (ONOrvane2) on the reader: set, cleared, tested
// (ControleSessionV2: 0 when started, else 96).
void DebutSessionV2(uint16_t num_lect);
void EffaceSessionV2(uint16_t num_lect);
CodeRetourBrimsel ControleSessionV2(uint16_t num_lect);

bool GrowTablesSessionsOrvane(uint16_t n);
void FreeTablesSessionsOrvane();
