// The zone search and the zone read over one table of contents: a beneficiary zone 2
// with chainings 05 and 07, an entry marked invalid between two valid ones of the same
// pair, a hidden zone 2, and a zone 12 whose first entry is marked invalid.
#include <gtest/gtest.h>

#include <string>

#include "cardaccess/orvane1/zone_access.h"
#include "tests/cardaccess/component/orvane1_card_fixture.h"

namespace catest {
namespace {

// Table order fixes the walks below: zones 51 and 52, four beneficiary entries, then two zone 12
// entries; a beneficiary marked hidden is reported as zone 0x82, and ranks count every entry of
// the same zone and chaining, the invalid ones included.
const char* const kZones = R"([zone 51]
versionMapping = 1000

[zone 52]
signOp = 1010101010101010101010101010101010101010101010101010101
chiffreSignOp = 3
dateSignOp = 240115

[beneficiary 0]
chaining = 05
prenom = "PREMIER"

[beneficiary 1]
chaining = 05
entry_invalid = yes
prenom = "INVALIDE"

[beneficiary 2]
chaining = 07
prenom = "SEPT"

[beneficiary 3]
chaining = 05
prenom = "TROISIEME"

[beneficiary 4]
chaining = 05
hidden = yes
prenom = "CACHE"

[zone 12]
chaining = 05
entry_invalid = yes
codeAmob = 01

[zone 12]
chaining = 05
codeAmob = 02
)";

constexpr const char* kFormatIdentite = "6B35N15A1A25A1A";
constexpr const char* kFormatAmob = "18N";

class ZoneSearchTest : public Orvane1CardTest {
protected:
    // Every test of this fixture, the parameterised walks included, starts from a card built from
    // kZones.
    void SetUp() override
    {
        Orvane1CardTest::SetUp();
        ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image({}, kZones))) & 0xFF, 0);
    }

    struct Lu {
        uint16_t code;
        std::string texte;
        uint8_t donneesValides;
        uint8_t entreeValide;
    };
    // V1_Lecture of (zone, chaining, rank) decoded with `format`.
    Lu Lecture(uint16_t zone, uint16_t chainage, uint16_t rang, const char* format)
    {
        // 128 bytes is enough for the identity format, whose text runs to at least 56 characters
        // for Prenom.
        char sortie[128] = {};
        EnregistrementZoneV1 enregistrement{
            zone, chainage, rang, 9, 9, 1, format, reinterpret_cast<uint8_t*>(sortie), sizeof sortie, 0};
        const uint16_t code = usV1_Lecture(num_, &enregistrement);
        return {code, std::string(sortie, enregistrement.longueurSortie), enregistrement.donneesValides,
                enregistrement.entreeValide};
    }
    // The first name of a beneficiary zone's text.
    static std::string Prenom(const std::string& texte)
    {
        // Takes characters 41 to 55 and drops trailing spaces; a text shorter than 56 gives "",
        // and an all-space name gives "" because find_last_not_of returns npos and npos + 1 wraps
        // to 0.
        std::string prenom = texte.size() >= 56 ? texte.substr(41, 15) : "";
        return prenom.substr(0, prenom.find_last_not_of(' ') + 1);
    }
};

// One search call and what it must give; the found zone, chaining and rank are checked only when
// the expected code is 0.
struct Etape {
    bool premiere; // V1_Premiere, else V1_Suivante
    uint16_t mode;
    uint16_t zoneCherchee;
    uint16_t chainageCherche;
    uint16_t code;
    uint16_t zone, chainage, rang;
    const char* prenom; // the first name V1_Lecture then reads, for zone 2 (or 0x82)
};

struct Parcours {
    const char* nom;
    std::vector<Etape> etapes;
};

class ZoneWalkTest : public ZoneSearchTest, public ::testing::WithParamInterface<Parcours> {};

TEST_P(ZoneWalkTest, FindsEachOccurrenceAndReadsTheOneFound)
{
    // All steps share one search state, so each V1_Suivante continues from the step before it, and
    // a V1_Premiere starts over.
    for (const Etape& etape : GetParam().etapes) {
        // The rank is seeded with 77 so that a search which leaves it unset fails the rank check.
        EnregistrementZoneV1 enregistrement{
            etape.zoneCherchee, etape.chainageCherche, 77, 0, 0, 0, nullptr, nullptr, 0, 0};
        const uint16_t code = etape.premiere ? usV1_Premiere(num_, etape.mode, &enregistrement)
                                             : usV1_Suivante(num_, etape.mode, &enregistrement);
        ASSERT_EQ(code, etape.code) << etape.zone << "/" << etape.chainage;
        if (code != 0) continue;
        EXPECT_EQ(enregistrement.zone, etape.zone);
        EXPECT_EQ(enregistrement.chainage, etape.chainage);
        EXPECT_EQ(enregistrement.rang, etape.rang) << "zone " << etape.zone << " chaining " << etape.chainage;
        if (!etape.prenom) continue;
        // Reading the found occurrence between steps does not disturb the search: the next
        // V1_Suivante still continues from it.
        const Lu lu = Lecture(enregistrement.zone, enregistrement.chainage, enregistrement.rang, kFormatIdentite);
        ASSERT_EQ(lu.code, 0);
        EXPECT_EQ(Prenom(lu.texte), etape.prenom);
    }
}

// Mode 1 finds a zone across chainings, mode 2 a zone with one chaining, mode 0 every zone; 99
// ends each walk. TROISIEME has rank 2 because the skipped INVALIDE entry holds rank 1, and zone
// 12 shows rank 1 because its invalid first entry is skipped.
INSTANTIATE_TEST_SUITE_P(Modes, ZoneWalkTest,
                         ::testing::Values(Parcours{"ZoneAcrossChainings",
                                                    {{true, 1, 2, 0, 0, 2, 5, 0, "PREMIER"},
                                                     {false, 1, 2, 0, 0, 2, 7, 0, "SEPT"},
                                                     {false, 1, 2, 0, 0, 2, 5, 2, "TROISIEME"},
                                                     {false, 1, 2, 0, 99, 0, 0, 0, nullptr}}},
                                           Parcours{"ZoneAndChaining",
                                                    {{true, 2, 2, 5, 0, 2, 5, 0, "PREMIER"},
                                                     {false, 2, 2, 5, 0, 2, 5, 2, "TROISIEME"},
                                                     {false, 2, 2, 5, 99, 0, 0, 0, nullptr}}},
                                           Parcours{"AnyZone",
                                                    {{true, 0, 0, 0, 0, 51, 0xFF, 0, nullptr},
                                                     {false, 0, 0, 0, 0, 52, 0xFF, 0, nullptr},
                                                     {false, 0, 0, 0, 0, 2, 5, 0, "PREMIER"},
                                                     {false, 0, 0, 0, 0, 2, 7, 0, "SEPT"},
                                                     {false, 0, 0, 0, 0, 2, 5, 2, "TROISIEME"},
                                                     {false, 0, 0, 0, 0, 0x82, 5, 0, "CACHE"},
                                                     {false, 0, 0, 0, 0, 12, 5, 1, nullptr},
                                                     {false, 0, 0, 0, 99, 0, 0, 0, nullptr}}},
                                           Parcours{"HiddenZoneOnlyUnderItsOwnByte",
                                                    {{true, 2, 2, 7, 0, 2, 7, 0, "SEPT"},
                                                     {true, 1, 0x82, 0, 0, 0x82, 5, 0, "CACHE"},
                                                     {false, 1, 0x82, 0, 99, 0, 0, 0, nullptr}}},
                                           Parcours{"AbsentZone", {{true, 1, 99, 0, 99, 0, 0, 0, nullptr}}}),
                         [](const ::testing::TestParamInfo<Parcours>& info) { return std::string(info.param.nom); });

TEST_F(ZoneSearchTest, NextOccurrenceSkipsTheInvalidEntryButCountsIt)
{
    // V1_Premiere takes the invalid first entry of (12, 05); V1_Suivante skips invalid
    // entries, and the rank it gives is the one V1_Lecture reads.
    EnregistrementZoneV1 enregistrement{12, 5, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    ASSERT_EQ(usV1_Premiere(num_, 2, &enregistrement), 0);
    EXPECT_EQ(enregistrement.rang, 0);
    Lu lu = Lecture(12, 5, 0, kFormatAmob);
    ASSERT_EQ(lu.code, 0);
    EXPECT_EQ(lu.texte.substr(0, 2), "01");
    // The invalid entry is still read, with code 0: its entry flag reads 0 while its data are
    // reported valid.
    EXPECT_EQ(lu.entreeValide, 0);
    EXPECT_EQ(lu.donneesValides, 1);
    ASSERT_EQ(usV1_Suivante(num_, 2, &enregistrement), 0);
    EXPECT_EQ(enregistrement.rang, 1);
    lu = Lecture(12, 5, 1, kFormatAmob);
    ASSERT_EQ(lu.code, 0);
    EXPECT_EQ(lu.texte.substr(0, 2), "02");
    EXPECT_EQ(lu.entreeValide, 1);
}

TEST_F(ZoneSearchTest, TheInvalidOccurrenceKeepsItsRank)
{
    EnregistrementZoneV1 enregistrement{2, 5, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    ASSERT_EQ(usV1_Premiere(num_, 2, &enregistrement), 0);
    // A read by rank reaches the invalid entry the search steps over, since it keeps rank 1.
    const Lu lu = Lecture(2, 5, 1, kFormatIdentite);
    ASSERT_EQ(lu.code, 0);
    EXPECT_EQ(Prenom(lu.texte), "INVALIDE");
    EXPECT_EQ(lu.entreeValide, 0);
    EXPECT_EQ(Lecture(2, 5, 3, kFormatIdentite).code, 99) << "the hidden zone is not an occurrence of zone 2";
}

// Neither V1_Suivante nor a read is allowed before a V1_Premiere; both give 96 without a command.
TEST_F(ZoneSearchTest, WithoutASearchInProgressTheNextAndTheReadAnswer96)
{
    EnregistrementZoneV1 enregistrement{2, 5, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    EXPECT_EQ(usV1_Suivante(num_, 1, &enregistrement), 96);
    EXPECT_EQ(Lecture(2, 5, 0, kFormatIdentite).code, 96);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ZoneSearchTest, AFailedSearchEndsIt)
{
    struct Cas {
        uint16_t mode;
        uint16_t zone;
        uint16_t code;
    };
    // Modes 3 and 9 are refused with 101, zone 99 is absent, and zone 2 has no chaining 0x33;
    // after each failure V1_Suivante answers 96, so the failed search left none in progress.
    const Cas cas[] = {{3, 2, 101}, {9, 2, 101}, {1, 99, 99}, {2, 2, 99}};
    for (const Cas& c : cas) {
        EnregistrementZoneV1 enregistrement{c.zone, 0x33, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
        EXPECT_EQ(usV1_Premiere(num_, c.mode, &enregistrement), c.code) << c.mode << "/" << c.zone;
        EXPECT_EQ(usV1_Suivante(num_, 1, &enregistrement), 96) << c.mode << "/" << c.zone;
    }
    EnregistrementZoneV1 enregistrement{2, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    ASSERT_EQ(usV1_Premiere(num_, 1, &enregistrement), 0);
    // A bad mode on V1_Suivante also ends a search that was going well.
    EXPECT_EQ(usV1_Suivante(num_, 4, &enregistrement), 101);
    EXPECT_EQ(usV1_Suivante(num_, 1, &enregistrement), 96);
}

} // namespace
} // namespace catest
