// The 4-byte date of the Orvane card data, and the helpers that read it from card
// texts and compare it.
#pragma once

#include <stdint.h>

// All zero: absent. Day 63, month 63, year 0: not read (the record's reset).
struct DateOrvane {
    uint8_t jour;
    uint8_t mois;
    uint16_t annee;
};
static_assert(sizeof(DateOrvane) == 4, "the 4-byte date of the card data record");

// Two-digit years below this pivot lie in the 2000s, the others in the 1900s.
constexpr unsigned kPivotSiecle = 40;

// An 8-digit text YYYYMMDD; a first character '?' gives an all-zero date.
DateOrvane dateAAAAMMJJ(const char* texte);
// A 6-digit text YYMMDD with the century pivot; a first character '?' gives all zero.
DateOrvane dateAAMMJJ(const char* texte);
// Today's local date (the platform clock, injectable in tests).
DateOrvane dateDuJour();
// True when `a` is on or after `b`: years first, then months (above 12 counts as 12),
// then days (a day of `b` above 31 counts as 28).
bool dateApres(const DateOrvane& a, const DateOrvane& b);
