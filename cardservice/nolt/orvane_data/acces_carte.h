// Making sure the card access library holds an Orvane card's data in its cache before
// the zones are read: the memory image of a generation-1 card, the image of the
// generation-1-compatible file of a generation-2 card.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardservice/nolt/base/nolt_codes.h"

constexpr uint16_t kTypeOrvane1 = 6;
constexpr uint16_t kTypeOrvane2 = 7;

// `nonCharge` 1 when the cache is not loaded (or the card is of another type), 0 when
// it is; `type` the card type. Returns the card access library's code.
CodeRetourBrimsel ORV_TestCache(uint16_t num_lect, uint16_t* nonCharge, uint16_t* type);

// Starts the card when needed and loads its cache. `type` the card type.
// Returns 0; 0xA008 a card of another type or carrying a reject warning; 0xA00B the
// card was torn out; or the card access library's code.
NOLT_ERROR ORV_AccesCarte(uint16_t num_lect, uint16_t* type);
