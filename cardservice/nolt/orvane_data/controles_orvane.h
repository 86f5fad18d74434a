// The checks run on the fields of an Orvane card data record just cut from a zone.
// Three may reject the card (result 20, or 1 for a malformed first identity date);
// the others clean the record: they clear, or mark as none, what is malformed, and
// answer 0 so that the read goes on.
#pragma once

#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"

constexpr int kControleRejet = 20;
constexpr int kControleDateIdentite1 = 1;

// Rejecting checks.
int ControleFamille(const DonneesCarteOrvane* d);
int ControleAdminCarte(DonneesCarteOrvane* d, const DateOrvane& aujourdhui);
int ControleIdentite(DonneesCarteOrvane* d, int k);

// Cleaning checks.
int ControleEtm(DonneesCarteOrvane* d);
int ControleAt(DonneesCarteOrvane* d);
int ControleAmof(DonneesCarteOrvane* d);
// `aamm`: the zone's 4 characters of the year and month.
int ControleMutuelle(DonneesCarteOrvane* d, int k, const char* aamm);
int ControleEtmComplementaire(DonneesCarteOrvane* d, int k);
int ControleNirc(DonneesCarteOrvane* d, int k);
int ControleMutuelleComplementaire(DonneesCarteOrvane* d, int k);
int ControleAmob(DonneesCarteOrvane* d, int k);
int ControleAmc(DonneesCarteOrvane* d, int k);
