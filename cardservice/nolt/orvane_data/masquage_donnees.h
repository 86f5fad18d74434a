// The reset of an Orvane card data record before its zones are read: fields of
// zones the card does not hold keep these values.
#pragma once

#include <stdint.h>

#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"

// The card type whose form writes "15" (none) into the ETM codes first.
constexpr uint16_t kFormeOrvane1 = 6;

// With `type` 6, "15" into the card's ETM code and the three ETM codes of every
// beneficiary; then, for any type, the "not read" mark into every date field and a
// blank into the AMC's second indicator and the complementary cover's indicator.
void masquerDonneesOrvane(DonneesCarteOrvane* donnees, uint16_t type);
