// Card recognition on the simulated cards: family byte, card state record, result and
// the commands each card received; the generation-2 fallback order; the CPS left in
// its insurance directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "cardaccess/api/cartes.h"
#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/core/recognition_codes.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "cardaccess/recognition/recognition.h"
#include "tests/cardaccess/component/card_fixture.h"
#include "util/bcd_hex.h"

namespace {

using catest::FixtureWith;

// One row of the recognition table: the fixture to insert, the code Reconnaissance must return,
// the four bytes it must write into the caller's record, the generation-1 mask word and the code
// the generation-1 test must trace. The first record byte is the family: the test also compares it
// with the reader's familleCarte.
struct RecognitionCase {
    const char* name;
    std::string fixture;
    CodeRetourBrimsel result;
    // Rows with no family still fix all four bytes. For example, the blank card keeps 29 00 09
    // after the 255, while the test cards give zeros.
    uint8_t record[4];
    // A zero here skips both the motMasque check and the "Test V1" trace check. The generation-2,
    // CPS and unknown-card rows therefore assert nothing about the generation-1 path.
    uint16_t maskWord;            // generation 1; 0 when not checked
    // Defaults to 0 so rows whose generation-1 test succeeds can leave it out. Hex4 turns it into
    // the expected "Test V1 (ret = 0x....)" trace text.
    CodeRetourBrimsel testV1 = 0; // the generation-1 test's own result
};

// Each row names a base fixture and, through FixtureWith, the fields it changes (atr, mask,
// application, serial or ef_dir). A row therefore differs from its base card only in what it
// lists. The table is built again for ValuesIn.
std::vector<RecognitionCase> Cases()
{
    // The same directory contents as in BothIdentifiersKeepTheOtherApplication. Here only the
    // family, record and result are checked; the kept application type is checked there.
    const std::string both = "61 0D 4F 0B D2 50 00 00 02 4F 52 56 41 4E 45 61 0A 4F 08 D2 50 00 00 02 43 43 53";
    // Generation-1 ATR 3B 65 00 00 hb0 09 69 90 00: MCF 09, MCH 69, ME2 00.
    return {
        {"IGEA_440B", "orvane1.card", 0, {6, 0x69, 0x00, 0x09}, 0x2118},
        {"IGEA_440",
         FixtureWith("orvane1.card", {{"atr", "3B 65 00 00 A3 09 69 90 00"}}),
         0,
         {5, 0x69, 0x00, 0x09},
         0x2118},
        {"mask 2118 with another first byte",
         FixtureWith("orvane1.card", {{"atr", "3B 65 00 00 A5 09 69 90 00"}}),
         0,
         {3, 0x69, 0x00, 0x09},
         0x2118},
        {"SCOT_300", FixtureWith("orvane1.card", {{"mask", "18F8"}}), 0, {1, 0x69, 0x00, 0x09}, 0x18F8},
        {"SCOT_400", FixtureWith("orvane1.card", {{"mask", "2180"}}), 0, {2, 0x69, 0x00, 0x09}, 0x2180},
        {"IGEA_340", FixtureWith("orvane1.card", {{"mask", "2098"}}), 0, {4, 0x69, 0x00, 0x09}, 0x2098},
        {"SCOT_XXX", FixtureWith("orvane1.card", {{"mask", "2200"}}), 0, {3, 0x69, 0x00, 0x09}, 0x2200},
        // A test or blank card leaves no family: the CPS test runs and its result ends recognition.
        {"application 3F98",
         FixtureWith("orvane1.card", {{"application", "3F98"}, {"serial", "67108865"}}),
         BRIM_ERR_ME1ME2,
         {255, 0, 0, 0},
         0xFFFF,
         BRIM_ERR_CARTE_INCONNUE},
        {"application 3FB9",
         FixtureWith("orvane1.card", {{"application", "3FB9"}, {"serial", "12345"}}),
         BRIM_ERR_ME1ME2,
         {255, 0, 0, 0},
         0xFFFF,
         BRIM_ERR_CARTE_INCONNUE},
        // A control bit set in the manufacturing zone is a failed zone read.
        {"manufacturing zone control bit",
         FixtureWith("orvane1.card", {{"application", "7F85"}}),
         BRIM_ERR_ME1ME2,
         {255, 0, 0, 0},
         0xFFFF,
         BRIM_ERR_FORMAT_ZONE},
        {"blank card", "orvane1-blank.card", BRIM_ERR_ME1ME2, {255, 0x29, 0x00, 0x09}, 0x2118, BRIM_ERR_CARTE_VIERGE},
        {"invalidated by its ATR",
         FixtureWith("orvane1.card", {{"atr", "3B 65 00 00 A4 09 6A 90 81"}}),
         BRIM_AVERT_INVALIDEE,
         {255, 0x6A, 0x81, 0x09},
         0x2118,
         BRIM_AVERT_INVALIDEE},
        {"generation 2", "orvane2-r.card", 0, {20, 0xEA, 0x00, 0x09}, 0},
        {"generation 2 with both identifiers",
         FixtureWith("orvane2-r.card", {{"ef_dir", both}}),
         0,
         {20, 0xEA, 0x00, 0x09},
         0},
        {"CPS", "cps-r.card", 0, {12, 0x00, 0x00, 0x90}, 0},
        {"unknown card", "unknown.card", BRIM_ERR_ME1ME2, {255, 0, 0, 0}, 0},
    };
}

// Formats a code as four lower-case hex digits, the form the library's trace lines use. For
// example, 0 gives "0000" and BRIM_AVERT_INVALIDEE gives its own four digits for the exit line.
// The 8-byte buffer leaves room for the terminator, and snprintf cuts rather than overruns.
std::string Hex4(CodeRetourBrimsel code)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", code);
    return hex;
}

// Joins the CardTest helpers used below (Insert, RegisterAndPowerOn, Reader, CarteV1, Traced) with
// the table row as the parameter.
class RecognitionTableTest : public CardTest, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(RecognitionTableTest, FamilyRecordAndResult)
{
    const RecognitionCase& c = GetParam();
    Insert(c.fixture);
    RegisterAndPowerOn();
    // Prefilled with EE so the comparison proves Reconnaissance wrote every one of the four bytes,
    // including on the failing rows.
    uint8_t record[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Reconnaissance(num_, atr_, atrLength_, record), c.result);
    EXPECT_EQ(std::vector<uint8_t>(record, record + 4), std::vector<uint8_t>(c.record, c.record + 4));
    // The family must reach the reader's own state as well as the caller's record, so later calls
    // on this reader see the same family.
    EXPECT_EQ(Reader().familleCarte, c.record[0]);
    if (c.maskWord) {
        EXPECT_EQ(CarteV1(num_)->motMasque, c.maskWord);
    }
    // The exit trace must carry the same code as the return value, so the trace and the result are
    // checked against each other.
    EXPECT_TRUE(Traced("Reconnaissance (ret = 0x" + Hex4(c.result) + ") <= OUT")) << "exit line";
    if (c.maskWord) {
        EXPECT_TRUE(Traced("Test V1 (ret = 0x" + Hex4(c.testV1) + ") <= OUT"));
    }
}

// gtest test names may only hold letters, digits and underscores, so every other character becomes
// '_'. For example, "mask 2118 with another first byte" becomes
// "mask_2118_with_another_first_byte". The cast to unsigned char keeps isalnum defined for bytes
// above 0x7F.
std::string Name(const ::testing::TestParamInfo<RecognitionCase>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cards, RecognitionTableTest, ::testing::ValuesIn(Cases()), Name);

class RecognitionTest : public CardTest {
protected:
    // Runs recognition with the ATR and length captured at power-on.
    CodeRetourBrimsel Recognise(uint8_t* record) { return Reconnaissance(num_, atr_, atrLength_, record); }
    // Reports whether the simulated card received any command with class byte A0, the class the
    // CPS test's commands use here. Empty commands are skipped so command[0] is only read when it
    // exists.
    bool AnyClassA0() const
    {
        for (const sim::ApduExchange& e : card_->Log())
            if (!e.command.empty() && e.command[0] == 0xA0) return true;
        return false;
    }
};

TEST_F(RecognitionTest, Generation1CommandsAndKeptValues)
{
    Insert("orvane1.card");
    RegisterAndPowerOn();
    uint8_t record[4];
    ASSERT_EQ(Recognise(record), 0);
    // Mask type, then the manufacturing zone at 2118 - 0x50 = 20C8, 44 bytes.
    const std::vector<std::string> commands = Commands();
    // Exactly two exchanges: recognising a generation-1 card sends no CPS or generation-2 command.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], "BC C0 00 00 08");
    EXPECT_EQ(commands[1], "BC B0 20 C8 2C");
    const DonneesCarteV1& v1 = *CarteV1(num_);
    EXPECT_EQ(v1.numeroAppli, 0x3F85u);
    EXPECT_EQ(v1.valeurEncarteur, 310);
    EXPECT_EQ(v1.versionMasque, 13);
    EXPECT_EQ(v1.motsZone[0], 0x0200);
    uint8_t serial[4];
    // Written big-endian, the byte order in which numeroSerie is compared.
    WriteU32Be(42066496, serial);
    EXPECT_EQ(std::vector<uint8_t>(v1.numeroSerie, v1.numeroSerie + 4), std::vector<uint8_t>(serial, serial + 4));
    // The \xE9 escape is split from "cup" because a hex escape would otherwise swallow the
    // following hex letter c. The three INFO lines must appear in this order.
    EXPECT_TRUE(TracedInOrder({"INFO = r\xE9"
                               "cup\xE9ration du type de carte",
                               "INFO = Type de carte : IGEA_440B", "INFO = Lecture de la zone de Fabrication"}));
    EXPECT_TRUE(EstOrvane1(num_));
    EXPECT_TRUE(EstMasqueIgea(num_));
}

// A card whose manufacturing zone has a control bit set, after a good card in the same
// reader: both starts answer 35 and nothing of the first card is given out.
TEST_F(RecognitionTest, ACorruptManufacturingZoneGivesNothingOfThePreviousCard)
{
    Insert("orvane1.card");
    // Registers the reader and starts the good card through the public API, so that card's serial
    // text is kept in first for the final comparison.
    ASSERT_EQ(L_Init(kReader, 0, 0, 0, &num_), 0);
    ASSERT_EQ(M_Mst(num_, nullptr), 0);
    uint8_t first[32] = {};
    ASSERT_EQ(C_NumSerie(num_, first, 0), 0);

    // The second card goes into the same reader without a new L_Init. Its manufacturing zone has a
    // control bit set, which recognition treats as a failed zone read.
    fakepcsc::RemoveCard(kReader);
    Insert(FixtureWith("orvane1.card", {{"application", "7F85"}}));
    const uint8_t none[4] = {255, 0, 0, 0};
    // Two starts in a row, so the second one cannot pass on anything the first failing start left
    // behind.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        // Prefilled with 9s to prove the start overwrites the record with the no-family bytes 255
        // 0 0 0.
        uint8_t record[4] = {9, 9, 9, 9};
        EXPECT_EQ(C_Mst(num_, record, nullptr), BRIM_ERR_CARTE_INCONNUE);
        EXPECT_EQ(std::vector<uint8_t>(record, record + 4), std::vector<uint8_t>(none, none + 4));
        uint8_t serial[32] = {};
        EXPECT_NE(C_NumSerie(num_, serial, 0), 0);
        // 0xFFFF in versionMasque is what the failing cases here expect when no generation-1
        // values are kept. The test-card case checks it too.
        EXPECT_EQ(CarteV1(num_)->versionMasque, 0xFFFF);
    }
    EXPECT_EQ(M_Mst(num_, nullptr), BRIM_ERR_CARTE_INCONNUE);
    uint8_t serial[32] = {};
    EXPECT_NE(C_NumSerie(num_, serial, 0), 0);
    // Whatever the failing serial call leaves in its buffer must not contain the first card's
    // serial text.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial)).find(reinterpret_cast<char*>(first)), std::string::npos);
}

TEST_F(RecognitionTest, AnInvalidatedGeneration1CardIsNotSentTheOtherTests)
{
    // The same ATR as the "invalidated by its ATR" table row. Here the test checks which commands
    // were not sent.
    Insert(FixtureWith("orvane1.card", {{"atr", "3B 65 00 00 A4 09 6A 90 81"}}));
    RegisterAndPowerOn();
    uint8_t record[4];
    EXPECT_EQ(Recognise(record), BRIM_AVERT_INVALIDEE);
    // Invalidation ends recognition: neither the CPS test (class A0) nor any SELECT (INS A4) may
    // follow.
    EXPECT_FALSE(AnyClassA0()) << "no CPS test";
    EXPECT_EQ(CountIns(0xA4), 0u) << "no directory selection";
}

TEST_F(RecognitionTest, TestCardsNameTheirApplicationNumber)
{
    Insert(FixtureWith("orvane1.card", {{"application", "3F98"}, {"serial", "67108865"}}));
    RegisterAndPowerOn();
    uint8_t record[4];
    // The result is checked by the table row; this test checks only the family byte, the trace
    // naming the application number and the mask version.
    Recognise(record);
    EXPECT_EQ(record[0], FAMILLE_AUCUNE);
    EXPECT_TRUE(Traced("ERREUR = Carte de test avec num\xE9ro d'appli 3F98"));
    EXPECT_EQ(CarteV1(num_)->versionMasque, 0xFFFF);
}

TEST_F(RecognitionTest, BothIdentifiersKeepTheOtherApplication)
{
    Insert(FixtureWith("orvane2-r.card", {{"ef_dir", "61 0D 4F 0B D2 50 00 00 02 4F 52 56 41 4E 45 61 0A 4F 08 D2 50 "
                                                     "00 00 02 43 43 53"}}));
    RegisterAndPowerOn();
    uint8_t record[4];
    ASSERT_EQ(Recognise(record), 0);
    uint16_t type = 0;
    // Its return code is not checked; only the type it writes matters here.
    TypeCarteParAid(num_, &type);
    EXPECT_EQ(type, CARTE_AUTRE_APPLI_PUCE);
    // The card is recognised, yet it is not counted as generation 2. The kept type is
    // CARTE_AUTRE_APPLI_PUCE, and the kept identifier length is 8.
    EXPECT_EQ(Reader().longueurIdentifiantRepertoire, 8);
    EXPECT_FALSE(EstOrvane2(num_));
}

TEST_F(RecognitionTest, Generation2ReadsItsDirectoryThroughTheControlParameters)
{
    Insert("orvane2-r.card");
    RegisterAndPowerOn();
    uint8_t record[4];
    ASSERT_EQ(Recognise(record), 0);
    const std::vector<std::string> commands = Commands();
    // In order: a SELECT of file 2F00 by identifier, then a GET RESPONSE whose length byte depends
    // on the card's status (so only its first 11 characters are compared), then a READ BINARY of
    // 0x0F bytes.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], "00 A4 02 04 02 2F 00");
    EXPECT_EQ(commands[1].substr(0, 11), "00 C0 00 00");
    EXPECT_EQ(commands[2], "00 B0 00 00 0F");
    EXPECT_TRUE(EstOrvane2(num_));
    EXPECT_TRUE(TracedInOrder({"INFO = S\xE9lection du fichier EF-DIR", "INFO SELECT : M\xE9morisation du fichier 2F00",
                               "INFO = Lecture du fichier EF-DIR"}));
}

TEST_F(RecognitionTest, Generation2FallbackForcesTheAppletThenResetsTheCard)
{
    // A generation-2 chip whose directory does not name the application.
    Insert(FixtureWith("orvane2-r.card", {{"ef_dir", "61 08 4F 06 A0 00 00 00 99 99"}, {"force_select", "yes"}}));
    RegisterAndPowerOn();
    // Cleared after power-on so the SCardReconnect count below covers recognition only.
    fakepcsc::ClearCalls();
    uint8_t record[4];
    Recognise(record);
    EXPECT_EQ(record[0], FAMILLE_AUCUNE);
    const std::vector<std::string> commands = Commands();
    // A SELECT by name (P1 04) of a 12-byte identifier, sent when the directory does not name the
    // application.
    const std::string forced = "00 A4 04 00 0C A0 00 00 02 43 4F 52 56 41 4E 45 32";
    const auto at = std::find(commands.begin(), commands.end(), forced);
    ASSERT_NE(at, commands.end());
    // The directory is read three times: once before the forced selection, then once right after
    // it and once after the warm reset.
    EXPECT_EQ(std::count(commands.begin(), at, "00 B0 00 00 0A"), 1) << "the directory read once before";
    EXPECT_EQ(std::count(at, commands.end(), "00 B0 00 00 0A"), 2) << "then before and after the warm reset";
    const std::vector<std::string> calls = fakepcsc::CallNames();
    // The warm reset goes through SCardReconnect rather than a new connection.
    EXPECT_GE(std::count(calls.begin(), calls.end(), "SCardReconnect"), 1) << "the warm reset";
    // The \xE7 escape is split from "age" for the same reason as above: a is a hex digit.
    EXPECT_TRUE(
        TracedInOrder({"Test V2 (ret = 0x0000) <= OUT", "INFO = ATR CARTE ORVANE 2", "INFO = Forcage applet Orvane",
                       "For\xE7"
                       "age : 00000000H",
                       "Patch selection : 00000000H", "Test V2 (ret = 0x0000) <= OUT", "Reset Carte : 00000000H",
                       "Test V2 (ret = 0x0000) <= OUT"}));
    EXPECT_FALSE(AnyClassA0()) << "no CPS test on a generation-2 ATR";
}

TEST_F(RecognitionTest, ACpsLeftInItsInsuranceDirectoryIsReadAgainFromTheMasterFile)
{
    Insert("cps-r.card"); // its DF 7F01 holds the insurance directory 2F00

    RegisterAndPowerOn();
    // A CPS-class SELECT of DF 7F01, which leaves the card inside the insurance directory before
    // recognition starts.
    const uint8_t enterDf[7] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x7F, 0x01};
    uint8_t sw[2];
    uint16_t swLength = 2;
    ASSERT_EQ(L_Entrant(num_, enterDf, sizeof(enterDf), sw, &swLength), 0);
    // Both the log and the traces are cleared so the checks below cover recognition alone.
    card_->ClearLog();
    traces_.Clear();
    uint8_t record[4];
    EXPECT_EQ(Recognise(record), 0);
    EXPECT_EQ(record[0], FAMILLE_CPS);
    // Selecting EF-DIR from inside the DF finds the insurance file instead. Recognition reports
    // that, selects the master file in IAS mode and tries again, and the CPS test then succeeds.
    EXPECT_TRUE(TracedInOrder({"INFO = TEST CARTE CPS", "INFO = S\xE9lection de l'EFdir du MF",
                               "ERREUR = le fichier EF_DIRAmo a \xE9t\xE9 selectionn\xE9 \xE0 la place de l'EF_DIR",
                               "INFO = S\xE9lection du Master File (mode IAS)",
                               "INFO = S\xE9lection de l'EFdir \xE0 partir du MF (Deuxi\xE8me tentative)",
                               "Test CPS (ret = 0x0000) <= OUT"}));
    const std::vector<std::string> lines = traces_.Lines();
    // The wrong-file report is an ERROR line on the BRIMSEL channel, carrying this reader's
    // column.
    EXPECT_TRUE(catest::ContainsInOrder(
        lines, {catest::BasicLine("ERROR", "BRIMSEL",
                                  catest::ReaderColumn(num_, "ERREUR = le fichier EF_DIRAmo a \xE9t\xE9 selectionn\xE9 "
                                                             "\xE0 la place de l'EF_DIR"))}));
    // The AID text is split into texteAid and texteAidFin, read from the directory found on the
    // second attempt.
    EXPECT_STREQ(CarteCps(num_)->texteAid, "8025000001");
    EXPECT_STREQ(CarteCps(num_)->texteAidFin, "0001");
}

} // namespace
