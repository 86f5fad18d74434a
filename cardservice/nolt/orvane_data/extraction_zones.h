// Cutting the decoded text of each zone into the Orvane card data record. Each text
// holds at least the zone's decoded length (the buffer is zero-filled beyond what
// the card gave).
#pragma once

#include <stdint.h>

#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"

// The organisation code rule: with `premier` '0' and `second` one of "2357", '_'
// becomes a blank, a blank '0', and a character above '?' is lowered by 16 ("A" to
// "I" become "1" to "9"); otherwise the character is kept.
char AjusteCodeOrganisme(char c, char premier, char second);
// False when the 2-character code reads 15 (none).
bool CodeRenseigne(const char code[2]);
// The 2-digit code of a card digit's low four bits ('?' gives "15").
void CodeQuartet(char c, char code[3]);

// Family zone: the NIR of a Corsican department ("20" at 5-6) takes "A" or "B" from
// character 13, then character 13 is removed (the text shrinks by one).
void AjusteFamille(char* texte, uint16_t longueur);

void ExtraitVerMap(DonneesCarteOrvane* d, const char* texte);
void ExtraitSignOp(DonneesCarteOrvane* d, const char* texte);
void ExtraitAdminCarte(DonneesCarteOrvane* d, const char* texte);
void ExtraitRufAdminCarte(DonneesCarteOrvane* d, const char* texte);
void ExtraitFamille(DonneesCarteOrvane* d, const char* texteAjuste);
void ExtraitRufFamille(DonneesCarteOrvane* d, const char* texte);
void ExtraitEtm(DonneesCarteOrvane* d, const char* texte);
void ExtraitAt(DonneesCarteOrvane* d, const char* texte);
void ExtraitAmof(DonneesCarteOrvane* d, const char* texte);
void ExtraitNomPatronymique(DonneesCarteOrvane* d, const char* texte, bool couper);
// Five lines joined by line feeds, or an empty field (see the source for the rule).
void ExtraitAdresse(DonneesCarteOrvane* d, const char* texte, uint16_t longueur);

// The birth date's century: characters 7-8 when both are digits, else today's century
// less 100 years when the date would lie after today.
void ExtraitIdentite(DonneesCarteOrvane* d, int k, const char* texte, const DateOrvane& aujourdhui, bool nonProtegee);
void ExtraitMutuelle(DonneesCarteOrvane* d, int k, const char* texte);
void ExtraitNirc(DonneesCarteOrvane* d, int k, const char* texte);
void ExtraitEtmComplementaire(DonneesCarteOrvane* d, int k, const char* texte);
void ExtraitMutuelleComplementaire(DonneesCarteOrvane* d, int k, const char* texte);
void ExtraitAmob(DonneesCarteOrvane* d, int k, const char* texte);
void ExtraitAmc(DonneesCarteOrvane* d, int k, const char* texte);
void ExtraitRufAmo(DonneesCarteOrvane* d, int k, const char* texte);
void ExtraitRufAmc(DonneesCarteOrvane* d, int k, const char* texte);
