// The generation-1 session flag per reader: the card's family byte while the session
// that ONOrvane1 started runs. The zone access and the cache control test and drop it.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// Sets the flag; false when the reader's entry could not be made.
bool DebutSessionV1(uint16_t num_lect, uint16_t famille);
// 0 when the generation-1 session is started, else 96.
CodeRetourBrimsel ControleSessionV1(uint16_t num_lect);
// Clears the flag alone (a card the cache control no longer trusts, a session stop).
void AnnuleSessionV1(uint16_t num_lect);
// Every reader's flag cleared and the table freed (the library's end).
void LibereDrapeauxSessionV1();
