// The date helpers of the card-management layer: card date texts, today, ordering.
#include <gtest/gtest.h>

#include <ctime>

#include "cardservice/nolt/helpers/date_orvane.h"
#include "platform/clock.h"

namespace {

// One parsing case: the name used for the test's name, the card text, and the day, month and year
// expected from it.
struct CasDate {
    const char* nom;
    const char* texte;
    int jour, mois, annee;
};

// Prints a parsed date as day/month/year with no zero padding, so {28, 2, 2026} gives "28/2/2026".
// Comparing texts puts all three fields in a failure message at once.
std::string Texte(const DateOrvane& d)
{
    return std::to_string(d.jour) + "/" + std::to_string(d.mois) + "/" + std::to_string(d.annee);
}

// Builds the same text from a case's expected fields, so a parsed date and its expectation are
// compared in one form.
std::string Attendu(const CasDate& c)
{
    return std::to_string(c.jour) + "/" + std::to_string(c.mois) + "/" + std::to_string(c.annee);
}

class DateAAMMJJ : public ::testing::TestWithParam<CasDate> {};

// Six-digit dates take the 2000s below the pivot 40 and the 1900s from it; '?' first
// gives an all-zero date.
TEST_P(DateAAMMJJ, ReadsTheYearAroundThePivot)
{
    EXPECT_EQ(Texte(dateAAMMJJ(GetParam().texte)), Attendu(GetParam()));
}

// Worked cases: "391231" has year 39, below the pivot, so it gives 2039, while "400101" gives
// 1940. In "85?512" the '?' is not first, so no zeroing happens; the expected month 155 matches
// '?' read as 15 in the tens place (15*10+5), as texteVersNombre reads it.
INSTANTIATE_TEST_SUITE_P(Cas, DateAAMMJJ,
                         ::testing::Values(CasDate{"pivot_moins_un", "391231", 31, 12, 2039},
                                           CasDate{"pivot", "400101", 1, 1, 1940},
                                           CasDate{"zero", "000229", 29, 2, 2000},
                                           CasDate{"quatre_vingt_dix_neuf", "990615", 15, 6, 1999},
                                           CasDate{"inconnue", "?51231", 0, 0, 0},
                                           CasDate{"chiffre_inconnu_ailleurs", "85?512", 12, 155, 1985}),
                         [](const auto& info) { return std::string(info.param.nom); });

class DateAAAAMMJJ : public ::testing::TestWithParam<CasDate> {};

TEST_P(DateAAAAMMJJ, ReadsYearMonthDay)
{
    EXPECT_EQ(Texte(dateAAAAMMJJ(GetParam().texte)), Attendu(GetParam()));
}

// Eight digits use no pivot, so "21001231" keeps 2100. A leading '?' and an all-zero text both
// give 0/0/0.
INSTANTIATE_TEST_SUITE_P(Cas, DateAAAAMMJJ,
                         ::testing::Values(CasDate{"ordinaire", "20240229", 29, 2, 2024},
                                           CasDate{"fin_de_siecle", "21001231", 31, 12, 2100},
                                           CasDate{"inconnue", "?0240101", 0, 0, 0},
                                           CasDate{"zeros", "00000000", 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.nom); });

// Today comes from the platform clock, so date checks are tested on any day.
TEST(DateDuJour, IsTheInjectedClocksLocalDate)
{
    // Local noon of 28 February 2026; tm_mon counts from 0, so 1 is February. Noon and tm_isdst
    // -1, which lets mktime decide on summer time, keep an hour's shift from moving the local
    // date.
    std::tm midi{};
    midi.tm_year = 2026 - 1900;
    midi.tm_mon = 1;
    midi.tm_mday = 28;
    midi.tm_hour = 12;
    midi.tm_isdst = -1;
    // mktime gives seconds and the injected clock returns milliseconds, hence the factor 1000.
    const std::int64_t ms = static_cast<std::int64_t>(std::mktime(&midi)) * 1000;
    platform::SetClockForTests([ms] { return ms; });
    const DateOrvane aujourdhui = dateDuJour();
    // An empty function restores the real clock. It is done before the check so that later tests
    // do not see the fixed date.
    platform::SetClockForTests({});
    EXPECT_EQ(Texte(aujourdhui), "28/2/2026");
}

// Each case expects dateApres(a, b), true when a is on or after b; the triples read day, month,
// year, as the case names show.
struct CasApres {
    const char* nom;
    DateOrvane a, b;
    bool apres;
};

class DateApres : public ::testing::TestWithParam<CasApres> {};

// On or after: years, then months (above 12 as 12), then days (a day of b above 31 as
// 28).
TEST_P(DateApres, ComparesWithItsCaps)
{
    EXPECT_EQ(dateApres(GetParam().a, GetParam().b), GetParam().apres);
}

// Worked caps: month 13 counts as 12, so {1,13} against {1,12} is equal and true, but against
// {2,12} the day decides and it is false. b's day 63 counts as 28, so a's day 28 passes and day 27
// does not. a's own day 63 is not capped and beats 31.
INSTANTIATE_TEST_SUITE_P(Cas, DateApres,
                         ::testing::Values(CasApres{"meme_jour", {15, 6, 2025}, {15, 6, 2025}, true},
                                           CasApres{"veille", {14, 6, 2025}, {15, 6, 2025}, false},
                                           CasApres{"annee_suivante", {1, 1, 2026}, {31, 12, 2025}, true},
                                           CasApres{"annee_precedente", {31, 12, 2024}, {1, 1, 2025}, false},
                                           CasApres{"mois_suivant", {1, 7, 2025}, {30, 6, 2025}, true},
                                           CasApres{"mois_13_compte_12", {1, 13, 2025}, {1, 12, 2025}, true},
                                           CasApres{"mois_13_contre_12_plus_tard", {1, 13, 2025}, {2, 12, 2025}, false},
                                           CasApres{"jour_63_de_b_compte_28", {28, 5, 2025}, {63, 5, 2025}, true},
                                           CasApres{"jour_27_avant_jour_63_de_b", {27, 5, 2025}, {63, 5, 2025}, false},
                                           CasApres{"jour_63_de_a_non_plafonne", {63, 5, 2025}, {31, 5, 2025}, true}),
                         [](const auto& info) { return std::string(info.param.nom); });

} // namespace
