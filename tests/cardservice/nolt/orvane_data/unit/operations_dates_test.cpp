// The date operations of the Orvane data checks.
#include <gtest/gtest.h>

#include "cardservice/nolt/orvane_data/operations_dates.h"

namespace {

// The two modes differ only on the calendar. With 1, rows such as 31 April, 29 February 2025,
// month 13 and the marker 63/63/0 all pass. In these rows, only a zero day or month makes mode 1
// answer 1.
struct CasValidite {
    const char* nom;
    DateOrvane date;
    int invalideComplete; // DateInvalide(date, 0)
    int invalideJourMois; // DateInvalide(date, 1)
};

class DateInvalideTest : public ::testing::TestWithParam<CasValidite> {};

TEST_P(DateInvalideTest, JudgesTheCalendarOrOnlyDayAndMonth)
{
    EXPECT_EQ(DateInvalide(GetParam().date, 0), GetParam().invalideComplete);
    EXPECT_EQ(DateInvalide(GetParam().date, 1), GetParam().invalideJourMois);
}

// The year rows follow the Gregorian rule. 29 February passes in 2024 (divisible by 4) and in 2000
// (divisible by 400). It fails in 2100 (divisible by 100 but not 400) and in 2025.
INSTANTIATE_TEST_SUITE_P(
    Cas, DateInvalideTest,
    ::testing::Values(
        CasValidite{"bissextile_2024", {29, 2, 2024}, 0, 0}, CasValidite{"siecle_2100_commun", {29, 2, 2100}, 1, 0},
        CasValidite{"an_2000_bissextile", {29, 2, 2000}, 0, 0}, CasValidite{"commune_2025", {29, 2, 2025}, 1, 0},
        CasValidite{"trente_et_un_avril", {31, 4, 2020}, 1, 0}, CasValidite{"trente_avril", {30, 4, 2020}, 0, 0},
        CasValidite{"trente_et_un_decembre", {31, 12, 2025}, 0, 0}, CasValidite{"mois_13", {1, 13, 2025}, 1, 0},
        CasValidite{"jour_zero", {0, 5, 1985}, 1, 1}, CasValidite{"mois_zero", {12, 0, 1985}, 1, 1},
        CasValidite{"non_lue", {63, 63, 0}, 1, 0}, CasValidite{"absente", {0, 0, 0}, 1, 1}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(CompareDates, YearsThenMonthsThenDays)
{
    // 1 means the first date is earlier, 2 later and 0 equal. The year decides first, so
    // 31/12/2025 against 1/1/2026 gives 1 even though its day and month are larger.
    EXPECT_EQ(CompareDates({31, 12, 2025}, {1, 1, 2026}), 1);
    EXPECT_EQ(CompareDates({1, 1, 2026}, {31, 12, 2025}), 2);
    EXPECT_EQ(CompareDates({1, 2, 2025}, {28, 1, 2025}), 2);
    EXPECT_EQ(CompareDates({14, 6, 2025}, {15, 6, 2025}), 1);
    EXPECT_EQ(CompareDates({15, 6, 2025}, {15, 6, 2025}), 0);
}

TEST(AnneeCommune, OneForCommonYearsZeroForLeapYears)
{
    EXPECT_EQ(AnneeCommune(2024), 0);
    EXPECT_EQ(AnneeCommune(2000), 0);
    EXPECT_EQ(AnneeCommune(2100), 1);
    EXPECT_EQ(AnneeCommune(2025), 1);
}

TEST(JoursDansMois, KnowsEveryMonth)
{
    const int attendus[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month numbers run from 1, so month m reads attendus[m - 1]. The streamed month names the
    // failing one.
    for (int mois = 1; mois <= 12; ++mois) EXPECT_EQ(JoursDansMois(2025, mois), attendus[mois - 1]) << mois;
    EXPECT_EQ(JoursDansMois(2024, 2), 29);
}

TEST(DateNonLue, MarksDay63Month63Year0)
{
    DateOrvane date{1, 2, 2003};
    DateNonLue(&date);
    EXPECT_EQ(date.jour, 63);
    EXPECT_EQ(date.mois, 63);
    EXPECT_EQ(date.annee, 0);
    // The unread marker is not a null date, while a value-initialised DateOrvane is.
    EXPECT_EQ(DateNulle(date), 0);
    EXPECT_EQ(DateNulle(DateOrvane{}), 1);
}

TEST(Chiffres, DecimalAndHexadecimalTexts)
{
    // Both checks answer 0 when each of the given count of characters is a digit, and 1 otherwise.
    EXPECT_EQ(ChiffresSeulement("0123", 4), 0);
    EXPECT_EQ(ChiffresSeulement("01?3", 4), 1);
    EXPECT_EQ(ChiffresHexa("09AF", 4), 0);
    // Hexadecimal letters pass only in upper case, so the lower-case a fails.
    EXPECT_EQ(ChiffresHexa("09aF", 4), 1);
    EXPECT_EQ(ChiffresHexa("09G", 3), 1);
}

} // namespace
