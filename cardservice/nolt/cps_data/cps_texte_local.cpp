/*
 * Text and date readings over fixed-width fields. TexteVersNombre reads digits in a base.
 * DateAAAAMMJJ cuts an 8-character field into year, month and day through it, and DateApres orders
 * two dates with clamps on months and days.
 */
#include "cardservice/nolt/cps_data/cps_texte_local.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace cps_data {

unsigned TexteVersNombre(const char* texte, std::size_t n, unsigned base)
{
    unsigned valeur = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = texte[i];
        unsigned chiffre;
        if (c >= '0' && c <= '9') chiffre = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'Z') chiffre = static_cast<unsigned>(c - 'A') + 10;
        else break;
        // E.g. "1G" in base 16 gives 1, since G counts as 16.
        if (chiffre >= base) break;
        valeur = valeur * base + chiffre;
    }
    return valeur;
}

void CopieTexte(char* destination, const char* source, std::size_t n)
{
    if (n == 0) return;
    std::memcpy(destination, source, n);
    // Writes n + 1 bytes; with n of 0 nothing is written, not even the NUL.
    destination[n] = '\0';
}

Date DateDuJour()
{
    const platform::LocalDate aujourdhui = platform::Today();
    return Date{aujourdhui.day, aujourdhui.month, aujourdhui.year};
}

Date DateAAAAMMJJ(const char* texte)
{
    return Date{static_cast<int>(TexteVersNombre(texte + 6, 2, 10)),
                static_cast<int>(TexteVersNombre(texte + 4, 2, 10)),
                static_cast<int>(TexteVersNombre(texte, 4, 10))};
}

bool DateApres(const Date& a, const Date& b)
{
    if (a.annee != b.annee) return a.annee > b.annee;
    const int moisA = std::min(a.mois, 12);
    const int moisB = std::min(b.mois, 12);
    if (moisA != moisB) return moisA > moisB;
    const int jourB = b.jour > 31 ? 28 : b.jour;
    return a.jour >= jourB;
}

} // namespace cps_data
