// Text and date readings of the CPS checks over the fixed-width record fields.
// Internal to this folder.
#pragma once

#include <cstddef>

namespace cps_data {

// Value of at most `n` characters of digits ('0'-'9') and letters ('A'-'Z' as 10 and
// up) in `base`; reading stops at a NUL or a character outside the base. Empty: 0.
unsigned TexteVersNombre(const char* texte, std::size_t n, unsigned base);

// Copies `n` bytes and terminates (the destination holds n + 1 bytes).
void CopieTexte(char* destination, const char* source, std::size_t n);

struct Date {
    int jour;
    int mois;
    int annee;
};

// Today's local date (injectable through the platform clock).
Date DateDuJour();

// An 8-character date (year, month, day) from a record field.
Date DateAAAAMMJJ(const char* texte);

// True when `a` is on or after `b`: years first, then months (above 12 count as 12),
// then days (a day of `b` above 31 counts as 28).
bool DateApres(const Date& a, const Date& b);

} // namespace cps_data
