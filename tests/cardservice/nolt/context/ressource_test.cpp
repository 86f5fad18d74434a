// rechercheRessource, detectionAutomatique and numeroSlotFriendlyName on the real card
// access library: PC/SC readers of the fake PC/SC holding card simulators, and the
// resources of the reader-access manager double.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "tests/cardservice/support/nolt_fixture.h"

namespace {

using cstest::Contains;

// ----- the card-type judgement, every word x kind x access mode -----

struct JudgeRow {
    const char* name;
    uint16_t word;
    uint8_t mode;
    NOLT_ERROR orvane, cps, other; // answers for kinds 1, 2 and 4
};

// With access mode 3 or 4, words 0 and 4 fit every kind. In mode 1, word 4 gives 0xA011 for all
// three kinds. The terminal kind answers 0 on every other row.
const JudgeRow kJudgeRows[] = {
    {"NothingPcsc", 0, 1, 0xA007, 0xA000, 0},   {"NothingTerminal", 0, 3, 0, 0, 0},
    {"NothingNewTerminal", 0, 4, 0, 0, 0},      {"OrvanePcsc", 1, 1, 0, 0xA000, 0},
    {"OrvaneTerminal", 1, 3, 0, 0xA000, 0},     {"CpsPcsc", 2, 1, 0xA00A, 0, 0},
    {"CpsNewTerminal", 2, 4, 0xA00A, 0, 0},     {"OtherPcsc", 3, 1, 0xA00A, 0xA000, 0},
    {"OtherTerminal", 3, 3, 0xA00A, 0xA000, 0}, {"UndeterminedPcsc", 4, 1, 0xA011, 0xA011, 0xA011},
    {"UndeterminedTerminal", 4, 3, 0, 0, 0},    {"UndeterminedNewTerminal", 4, 4, 0, 0, 0},
};

class JudgeTest : public ::testing::TestWithParam<JudgeRow> {};

TEST_P(JudgeTest, TheCardTypeWordFitsTheKindOrGivesItsCode)
{
    // Each row checks one word and mode against all three kinds, so a change to one kind's rule
    // shows up on its own column.
    const JudgeRow& row = GetParam();
    InfosLecteur infos{};
    infos.type_carte = row.word;
    infos.mode_acces = row.mode;
    EXPECT_EQ(NoltJugeTypeCarte(infos, kTypeOrvane), row.orvane);
    EXPECT_EQ(NoltJugeTypeCarte(infos, kTypeCps), row.cps);
    EXPECT_EQ(NoltJugeTypeCarte(infos, kTypeTerminal), row.other);
}

// Each row's name becomes the test's suffix, so a failure names the word and mode at once.
INSTANTIATE_TEST_SUITE_P(Words, JudgeTest, ::testing::ValuesIn(kJudgeRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- the search on the real library -----

class RessourceTest : public cstest::NoltLibraryTest {
protected:
    void SetUp() override
    {
        // Four PC/SC readers: one empty, and one each holding a CPS, an Orvane and an unrecognised
        // card image; the manager also holds resource CPS1 under the alias ALIAS1.
        NoltLibraryTest::SetUp();
        fakepcsc::AddReader("Lecteur Vide");
        fakepcsc::AddReader("Lecteur CPS");
        fakepcsc::AddReader("Lecteur Orvane");
        fakepcsc::AddReader("Lecteur Autre");
        fakepcsc::InsertCardImage("Lecteur CPS", "cps-r.card");
        fakepcsc::InsertCardImage("Lecteur Orvane", "orvane1.card");
        fakepcsc::InsertCardImage("Lecteur Autre", "unknown.card");
        sim::torvex::AddResource({.alias = "ALIAS1", .name = "CPS1", .typeCanal = 1});
    }
};

struct SearchRow {
    const char* name;
    const char* resource;
    uint16_t kind;
    NOLT_ERROR expected;
};

class RessourceSearchTest : public RessourceTest, public ::testing::WithParamInterface<SearchRow> {};

TEST_P(RessourceSearchTest, AnswersTheKindsCode)
{
    const SearchRow& row = GetParam();
    InfosLecteur infos{};
    EXPECT_EQ(rechercheRessource(row.resource, row.kind, &infos), row.expected);
}

// Kind 3 accepts the empty reader and the unrecognised card. A name found nowhere gives a code
// that depends on the kind: 0xA101 for Orvane, 0xA100 for CPS, 0xA124 otherwise.
const SearchRow kSearchRows[] = {
    {"EmptyReaderAsOrvane", "Lecteur Vide", kTypeOrvane, 0xA007},
    {"EmptyReaderAsCps", "Lecteur Vide", kTypeCps, 0xA000},
    {"EmptyReaderAsAny", "Lecteur Vide", 3, 0},
    {"CpsAsCps", "Lecteur CPS", kTypeCps, 0},
    {"CpsAsOrvane", "Lecteur CPS", kTypeOrvane, 0xA00A},
    {"OrvaneAsOrvane", "Lecteur Orvane", kTypeOrvane, 0},
    {"OrvaneAsCps", "Lecteur Orvane", kTypeCps, 0xA000},
    {"OtherCardAsOrvane", "Lecteur Autre", kTypeOrvane, 0xA00A},
    {"OtherCardAsCps", "Lecteur Autre", kTypeCps, 0xA000},
    {"OtherCardAsAny", "Lecteur Autre", 3, 0},
    {"TerminalAsCps", "CPS1", kTypeCps, 0},
    {"TerminalAsOrvane", "CPS1", kTypeOrvane, 0},
    {"UnknownAsOrvane", "Nulle Part", kTypeOrvane, 0xA101},
    {"UnknownAsCps", "Nulle Part", kTypeCps, 0xA100},
    {"UnknownAsOther", "Nulle Part", 3, 0xA124},
};

INSTANTIATE_TEST_SUITE_P(Readers, RessourceSearchTest, ::testing::ValuesIn(kSearchRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RessourceTest, NamesOf256CharactersAreRefusedBeforeAnyLookUp)
{
    const std::string name(256, 'L');
    InfosLecteur infos{};
    // A name of 256 characters is refused with the kind's unknown-name code before L_InfosLecteur
    // is called; at 255 characters the look-up runs and then fails as unknown.
    EXPECT_EQ(rechercheRessource(name.c_str(), kTypeOrvane, &infos), 0xA101);
    EXPECT_EQ(rechercheRessource(name.c_str(), kTypeCps, &infos), 0xA100);
    EXPECT_EQ(rechercheRessource(name.c_str(), 3, &infos), 0xA124);
    EXPECT_FALSE(Contains(Nolt(), "API = L_InfosLecteur start ... "));
    const std::string longest(255, 'L');
    EXPECT_EQ(rechercheRessource(longest.c_str(), kTypeCps, &infos), 0xA100) << "unknown (181)";
    EXPECT_TRUE(Contains(Nolt(), "API = L_InfosLecteur start ... "));
}

TEST_F(RessourceTest, AnAliasIsResolvedAndTracedWithItsResource)
{
    InfosLecteur infos{};
    // The alias resolves to the resource name CPS1, and the trace gives both names and access mode
    // 3.
    ASSERT_EQ(rechercheRessource("ALIAS1", kTypeCps, &infos), 0);
    EXPECT_STREQ(infos.nom, "CPS1");
    EXPECT_EQ(infos.mode_acces, 3);
    EXPECT_TRUE(Contains(Nolt(), "Nom de ressource utilise :ALIAS1, alias CPS1, access 3"));
}

TEST_F(RessourceTest, APcscReaderIsTracedWithItsMode)
{
    InfosLecteur infos{};
    ASSERT_EQ(rechercheRessource("Lecteur CPS", kTypeCps, &infos), 0);
    // For a PC/SC reader the whole trace is these three lines, with the mode written as
    // "access:1".
    EXPECT_EQ(Nolt(), (std::vector<std::string>{"API = L_InfosLecteur start ... ",
                                                "API = L_InfosLecteur end ... code retour : 0x0",
                                                "Nom de ressource utilise :Lecteur CPS, access:1"}));
}

TEST_F(RessourceTest, AccessMode4IsGivenAs3)
{
    // The version string is set before the resource of channel type 3 is added; the record must
    // then show access mode 3.
    sim::torvex::SetVersion("9999");
    sim::torvex::AddResource({.alias = "TLA1", .name = "TLA1", .typeCanal = 3});
    InfosLecteur infos{};
    ASSERT_EQ(rechercheRessource("TLA1", kTypeOrvane, &infos), 0);
    EXPECT_EQ(infos.mode_acces, 3);
}

// ----- automatic detection -----

class DetectionTest : public cstest::NoltLibraryTest {};

TEST_F(DetectionTest, TheOneCpsAmongTheReadersIsFound)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Lecteur B");
    fakepcsc::InsertCardImage("Lecteur B", "cps-r.card");
    fakepcsc::InsertCardImage("Lecteur A", "orvane1.card");
    InfosLecteur infos{};
    // An empty name starts automatic detection, which picks the one reader holding a CPS; a null
    // name does the same for the Orvane in reader A.
    ASSERT_EQ(rechercheRessource("", kTypeCps, &infos), 0);
    EXPECT_STREQ(infos.nom, "Lecteur B");
    EXPECT_TRUE(cstest::ContainsInOrder(Nolt(), {"Nom de ressource non renseign\xE9",
                                                 "D\xE9"
                                                 "but d\xE9tection automatique ... => IN",
                                                 "2 lecteurs d\xE9tectes => IN", "Recherche d'une carte de type CPS",
                                                 "Ressource CPS d\xE9tect\xE9"
                                                 "e",
                                                 "Fin d\xE9tection automatique ... <= OUT"}));
    ASSERT_EQ(rechercheRessource(nullptr, kTypeOrvane, &infos), 0);
    EXPECT_STREQ(infos.nom, "Lecteur A");
}

TEST_F(DetectionTest, NoCardOfTheKindOrTwoOfThemFail)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Lecteur B");
    fakepcsc::InsertCardImage("Lecteur A", "cps-r.card");
    fakepcsc::InsertCardImage("Lecteur B", "cps-t.card");
    InfosLecteur infos{};
    // Filling the record with 0x5A makes the zeroing done on failure visible.
    std::memset(&infos, 0x5A, sizeof infos);
    // Two CPS cards give 0xA014, no Orvane gives 0xA007, and once both cards are removed a CPS
    // search gives 0xA000.
    EXPECT_EQ(detectionAutomatique(kTypeCps, &infos), 0xA014);
    EXPECT_TRUE(Contains(Nolt(), "Plus d'une carte est detect\xE9"));
    EXPECT_EQ(infos.nom[0], 0) << "the record is zeroed on failure";
    EXPECT_EQ(detectionAutomatique(kTypeOrvane, &infos), 0xA007);
    EXPECT_TRUE(Contains(Nolt(), "Carte Orvane Absente"));
    fakepcsc::RemoveCard("Lecteur A");
    fakepcsc::RemoveCard("Lecteur B");
    EXPECT_EQ(detectionAutomatique(kTypeCps, &infos), 0xA000);
    EXPECT_TRUE(Contains(Nolt(), "Carte CPS Absente"));
}

TEST_F(DetectionTest, NoReaderAtAll)
{
    InfosLecteur infos{};
    // With no reader at all, detection answers 0xA021 whatever the kind.
    EXPECT_EQ(detectionAutomatique(kTypeCps, &infos), 0xA021);
    EXPECT_TRUE(Contains(Nolt(), "Aucun lecteur est detecte"));
}

TEST_F(DetectionTest, ATerminalIsTheFirstTlReaderInSlot1)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Vendor TL 2 0");
    fakepcsc::AddReader("Vendor TL 1 0");
    fakepcsc::AddReader("Other TL (1)");
    InfosLecteur infos{};
    // "Lecteur A" has no TL and "Vendor TL 2 0" is slot 2; "Vendor TL 1 0" and "Other TL (1)" are
    // both slot 1, and the one found first is returned.
    ASSERT_EQ(detectionAutomatique(kTypeTerminal, &infos), 0);
    EXPECT_STREQ(infos.nom, "Vendor TL 1 0");
    EXPECT_TRUE(Contains(Nolt(), "Ressource Lecteur d\xE9tect\xE9"
                                 "e"));
}

TEST_F(DetectionTest, NoTerminalAndUnknownKinds)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Vendor TL 2 1");
    fakepcsc::AddReader("Vendor XL 1 0");
    InfosLecteur infos{};
    // "Vendor TL 2 1" is slot 2 and "Vendor XL 1 0" has no TL, so no terminal is found; kind 3 is
    // not a kind detection searches for.
    EXPECT_EQ(detectionAutomatique(kTypeTerminal, &infos), 0xA014);
    EXPECT_TRUE(Contains(Nolt(), "Aucun TL/TLA n est detecte"));
    EXPECT_EQ(detectionAutomatique(3, &infos), 0xA124);
    EXPECT_TRUE(Contains(Nolt(), "Le type de carte recherch\xE9 ne correspond pas avec ceux existant"));
}

// ----- slot number of a reader name -----

struct SlotRow {
    const char* name;
    const char* reader;
    uint8_t slot;
    bool warns; // the scan reached the name's start
};

// The slot is the number before the last one: "X TL 42 0" gives 42, and "Reader (12)" gives the
// number in brackets. Three digits or letters give 255. A name with no separator is read whole
// ("12" gives 12) but warns.
const SlotRow kSlotRows[] = {
    {"TerminalSlot1", "X TL 1 0", 1, false},
    {"Parenthesis", "Reader (1)", 1, false},
    {"ParenthesisTwoDigits", "Reader (12)", 12, false},
    {"PcscIndexes", "Gemalto USB Reader 00 00", 0, false},
    {"TwoDigitsSlot", "X TL 42 0", 42, false},
    {"ThreeDigits", "X TL 123 0", 255, false},
    {"NotDigits", "X TL ab 0", 255, false},
    {"NoSeparator", "12", 12, true},
    {"NoSeparatorWord", "Reader", 255, true},
    {"OneSeparatorOnly", "PSS Reader", 255, true},
    {"Empty", "", 255, true},
};

class SlotTest : public cstest::NoltLibraryTest, public ::testing::WithParamInterface<SlotRow> {};

TEST_P(SlotTest, TheLastNumberBeforeTheFinalOneIsTheSlot)
{
    const SlotRow& row = GetParam();
    EXPECT_EQ(numeroSlotFriendlyName(row.reader), row.slot) << row.reader;
    // The warning must appear exactly when the row says so, so rows that do not warn also assert
    // its absence.
    EXPECT_EQ(Contains(Nolt(), "Pas de slot trouv\xE9 dans le FriendlyName"), row.warns);
}

INSTANTIATE_TEST_SUITE_P(Names, SlotTest, ::testing::ValuesIn(kSlotRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
