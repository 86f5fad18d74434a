// Date and digit operations of the Orvane data checks.
#pragma once

#include <stdint.h>

#include "cardservice/nolt/helpers/date_orvane.h"

// 0 equal, 1 `a` earlier than `b`, 2 `a` later (years, then months, then days).
int CompareDates(const DateOrvane& a, const DateOrvane& b);
// The record reset's "not read" mark: day 63, month 63, year 0.
void DateNonLue(DateOrvane* date);
// Days of `mois` (1 to 12) in `annee`.
int JoursDansMois(int annee, int mois);
// 1 for a common year, 0 for a leap year.
int AnneeCommune(int16_t annee);
// 1 when day, month and year are all 0.
int DateNulle(const DateOrvane& date);
// 1 when the day or the month is 0; with `jourEtMoisSeulement`, 0 otherwise; without
// it, 1 also for a month above 12 or a day past the month's end.
int DateInvalide(const DateOrvane& date, int jourEtMoisSeulement);
// 1 when one of the `longueur` characters is not a decimal digit.
int ChiffresSeulement(const char* texte, uint16_t longueur);
// 1 when one of the characters is neither a decimal digit nor 'A' to 'F'.
int ChiffresHexa(const char* texte, uint16_t longueur);

// A date that is present and valid; absent or valid.
inline bool DatePresenteValide(const DateOrvane& d)
{
    return !DateNulle(d) && !DateInvalide(d, 0);
}
inline bool DateAbsenteOuValide(const DateOrvane& d)
{
    return DateNulle(d) || !DateInvalide(d, 0);
}
