/*
 * Holds the layer's single state record, resets it to its defaults, and builds its session name
 * from "NOLT" and five random digits.
 */
#include "cardservice/nolt/base/nolt_globals.h"

#include <cstring>

#include "util/random_digits.h"

NoltGlobales g_nolt;

void NoltGlobalesParDefaut()
{
    g_nolt = NoltGlobales{};
}

void NoltConstruireNomApplication()
{
    char nom[kTailleNomApplicationNolt] = "NOLT";
    RandomDigits(nom + 4, 5);
    nom[9] = '\0';
    std::memcpy(g_nolt.nomApplication, nom, sizeof nom);
}
