// Text helpers for the fixed-width fields of card data: numbers in a base, digit
// pairs, bounded copies, byte replacement, trailing blanks and masked fields.
#pragma once

#include <stdint.h>

// The value of `longueur` characters in `base`: '0'-'9' and the next characters up to
// '?' count as their distance from '0' (the card's 4-bit digits: '?' is 15), 'A'-'Z'
// as 10 and up; any other character counts as 0. An empty text gives 0.
uint32_t texteVersNombre(const char* texte, uint16_t longueur, uint16_t base);
// Writes `valeur` as `chiffres` digits of `base` (upper-case letters above 9), zero-
// filled on the left, and a terminator (`sortie` holds chiffres + 1 bytes). Higher
// digits that do not fit are dropped.
void nombreVersTexte(uint32_t valeur, uint16_t chiffres, uint16_t base, char* sortie);
// The value of the two characters at `position`, base 10.
unsigned deuxChiffres(const char* texte, uint16_t position);
// Copies `n` bytes and terminates (`destination` holds n + 1 bytes); nothing for n = 0.
void copieTexte(char* destination, const char* source, uint16_t n);
// In the first `n` bytes, replaces each `a` and each `b` by `par`.
void remplacerOctets(char* texte, uint16_t n, char a, char b, char par);
// From `longueur` backwards, overwrites trailing blanks, tabs and terminators with 0.
void supprimerBlancsFin(char* texte, uint16_t longueur);

// estMasque's type for the 4-bit digit fields, whose unknown value reads '?'.
constexpr int kMasqueChiffres = 3;
// True when the `n` bytes are all '?' (type 3) or all '_' (other types).
bool estMasque(const char* texte, uint16_t n, int type);
