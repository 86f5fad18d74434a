/*
 * Fixed-width text helpers for card fields: digit texts read and written in any base, two-digit
 * reads, bounded copies, byte swaps, trailing-blank trimming and mask tests. Each one works in a
 * caller's buffer and allocates nothing.
 */
#include "cardservice/nolt/helpers/textes_carte.h"

namespace {

unsigned ValeurChiffre(char c)
{
    if (c >= '0' && c <= '?') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
    return 0;
}

} // namespace

uint32_t texteVersNombre(const char* texte, uint16_t longueur, uint16_t base)
{
    uint32_t valeur = 0;
    // The most significant character comes first: "1F" in base 16 gives 1*16 + 15 = 31.
    for (uint16_t i = 0; i < longueur; ++i) valeur = valeur * base + ValeurChiffre(texte[i]);
    return valeur;
}

void nombreVersTexte(uint32_t valeur, uint16_t chiffres, uint16_t base, char* sortie)
{
    // Base 0 would divide by zero and base 1 would write only zeros, so either falls back to 10.
    if (base < 2) base = 10;
    for (uint16_t i = chiffres; i > 0; --i) {
        const unsigned chiffre = valeur % base;
        sortie[i - 1] = static_cast<char>(chiffre < 10 ? '0' + chiffre : 'A' + chiffre - 10);
        valeur /= base;
    }
    sortie[chiffres] = '\0';
}

unsigned deuxChiffres(const char* texte, uint16_t position)
{
    return texteVersNombre(texte + position, 2, 10);
}

void copieTexte(char* destination, const char* source, uint16_t n)
{
    if (n == 0) return;
    for (uint16_t i = 0; i < n; ++i) destination[i] = source[i];
    destination[n] = '\0';
}

void remplacerOctets(char* texte, uint16_t n, char a, char b, char par)
{
    for (uint16_t i = 0; i < n; ++i)
        if (texte[i] == a || texte[i] == b) texte[i] = par;
}

void supprimerBlancsFin(char* texte, uint16_t longueur)
{
    // Stops at the first character that is not a blank, tab or terminator, so blanks inside the
    // text stay.
    for (uint16_t i = longueur; i > 0; --i) {
        const char c = texte[i - 1];
        if (c != ' ' && c != '\t' && c != '\0') return;
        texte[i - 1] = '\0';
    }
}

bool estMasque(const char* texte, uint16_t n, int type)
{
    const char masque = type == kMasqueChiffres ? '?' : '_';
    for (uint16_t i = 0; i < n; ++i)
        if (texte[i] != masque) return false;
    return true;
}
