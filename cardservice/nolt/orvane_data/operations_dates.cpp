/*
 * Date and digit checks for Orvane data. Dates compare year, then month, then day; the "not read"
 * mark is day 63, month 63, year 0; a day is valid against a month-length table that gives
 * February 29 days in leap years.
 */
#include "cardservice/nolt/orvane_data/operations_dates.h"

namespace {

constexpr uint8_t kMarqueNonLue = 63;

int Compare(unsigned a, unsigned b)
{
    // CompareDates calls this only with unequal values, so 2 always means `a` is later; equal
    // fields fall through to the next field.
    return a < b ? 1 : 2;
}

} // namespace

int CompareDates(const DateOrvane& a, const DateOrvane& b)
{
    if (a.annee != b.annee) return Compare(a.annee, b.annee);
    if (a.mois != b.mois) return Compare(a.mois, b.mois);
    if (a.jour != b.jour) return Compare(a.jour, b.jour);
    return 0;
}

void DateNonLue(DateOrvane* date)
{
    date->jour = kMarqueNonLue;
    date->mois = kMarqueNonLue;
    date->annee = 0;
}

int JoursDansMois(int annee, int mois)
{
    static const int kJours[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mois < 1 || mois > 12) return 0;
    // Example: 2024 divides by 4 but not by 100, so AnneeCommune returns 0 and February gets 29.
    // 1900 divides by 100 but not by 400, so it keeps 28.
    if (mois == 2 && !AnneeCommune(static_cast<int16_t>(annee))) return 29;
    return kJours[mois - 1];
}

int AnneeCommune(int16_t annee)
{
    const bool bissextile = (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0;
    return bissextile ? 0 : 1;
}

int DateNulle(const DateOrvane& date)
{
    return date.jour == 0 && date.mois == 0 && date.annee == 0 ? 1 : 0;
}

int DateInvalide(const DateOrvane& date, int jourEtMoisSeulement)
{
    if (date.jour == 0 || date.mois == 0) return 1;
    if (jourEtMoisSeulement) return 0;
    if (date.mois > 12) return 1;
    // The year is never range-checked. Example: day 31 of month 4 exceeds the table's 30 and gives
    // 1.
    return date.jour > JoursDansMois(date.annee, date.mois) ? 1 : 0;
}

int ChiffresSeulement(const char* texte, uint16_t longueur)
{
    for (uint16_t i = 0; i < longueur; ++i)
        if (texte[i] < '0' || texte[i] > '9') return 1;
    // A length of 0 reads no character and counts as all digits.
    return 0;
}

int ChiffresHexa(const char* texte, uint16_t longueur)
{
    for (uint16_t i = 0; i < longueur; ++i) {
        const char c = texte[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return 1;
    }
    return 0;
}
