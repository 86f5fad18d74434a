// The kind of card in a reader, read from its ATR without connecting to the card, and
// what the library forgets when the reader turns out to be empty.
#pragma once

#include <stdint.h>

// The kind of card in the reader named `nom` (TYPE_CARTE_*). Module code.
uint16_t recupTypeCarteByATR(const char* nom, uint16_t* type);

// Forgets the reader's card: powered flag, counters of the card families' caches.
uint16_t razSuiteCarteAbsente(uint16_t num_lect);
