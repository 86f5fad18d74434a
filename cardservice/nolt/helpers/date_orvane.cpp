/*
 * Builds DateOrvane values from card date texts or from the platform clock, and orders two dates.
 * A first character '?' gives the all-zero date. Otherwise the digits are valued by
 * texteVersNombre's rules and are never checked.
 */
#include "cardservice/nolt/helpers/date_orvane.h"

#include <algorithm>

#include "cardservice/nolt/helpers/textes_carte.h"
#include "platform/clock.h"

DateOrvane dateAAAAMMJJ(const char* texte)
{
    if (texte[0] == '?') return DateOrvane{};
    DateOrvane date{};
    date.annee = static_cast<uint16_t>(texteVersNombre(texte, 4, 10));
    date.mois = static_cast<uint8_t>(deuxChiffres(texte, 4));
    date.jour = static_cast<uint8_t>(deuxChiffres(texte, 6));
    return date;
}

DateOrvane dateAAMMJJ(const char* texte)
{
    if (texte[0] == '?') return DateOrvane{};
    DateOrvane date{};
    const unsigned aa = deuxChiffres(texte, 0);
    // With the pivot at 40, "39" gives 2039 and "40" gives 1940.
    date.annee = static_cast<uint16_t>(aa < kPivotSiecle ? 2000 + aa : 1900 + aa);
    date.mois = static_cast<uint8_t>(deuxChiffres(texte, 2));
    date.jour = static_cast<uint8_t>(deuxChiffres(texte, 4));
    return date;
}

DateOrvane dateDuJour()
{
    const platform::LocalDate aujourdhui = platform::Today();
    DateOrvane date{};
    date.jour = static_cast<uint8_t>(aujourdhui.day);
    date.mois = static_cast<uint8_t>(aujourdhui.month);
    date.annee = static_cast<uint16_t>(aujourdhui.year);
    return date;
}

bool dateApres(const DateOrvane& a, const DateOrvane& b)
{
    if (a.annee != b.annee) return a.annee > b.annee;
    const unsigned moisA = std::min<unsigned>(a.mois, 12);
    const unsigned moisB = std::min<unsigned>(b.mois, 12);
    if (moisA != moisB) return moisA > moisB;
    // Only b's day is clamped. A day of a above 31 compares as it stands, so 63 (the not-read
    // value) is on or after any day of b in the same month.
    const unsigned jourB = b.jour > 31 ? 28u : b.jour;
    return a.jour >= jourB;
}
