// The per-reader tables of the card command sets (recognition and card data, the
// Orvane sessions, the generation-2 command set): grown with every reader registration
// and freed at the library's end, like the frame's own.
#pragma once

#include <stdint.h>

bool GrowCardSetTables(uint16_t n);
void FreeCardSetTables();
