// The token builder's input filled from the card-management records: the CPS read
// record, the Orvane card data record and the card's information items.
#pragma once

#include <cstdint>

#include "cardservice/library/requests/items_jeton.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"
#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"
#include "cardservice/token/token_input.h"

// The professional's identification: its type (one character) and the national
// identifier, each copied within its field.
void RemplirPsJeton(const DonneesCPS& cps, DonneesJeton& donnees);

// The insured, the beneficiaries and the card's own values. `taille` is the size the
// read reported: only the beneficiary blocks it covers are read (at most 19). Returns
// false when it does not even cover the card part.
bool RemplirCarteJeton(const DonneesCarteOrvane& carte, int taille, DonneesJeton& donnees);

// The items and the mother key.
void RemplirItemsJeton(const InfosOrvaneJeton& infos, DonneesJeton& donnees);
