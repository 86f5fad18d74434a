// What recognition keeps per card: serial and issuer numbers of each family, the
// generation-2 values read once per card, the status judges, and the card starts that
// read again only after the reader's counter moved.
#include <gtest/gtest.h>

#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/cps/cps_card_start.h"
#include "cardaccess/cps/cps_values.h"
#include "cardaccess/orvane1/orvane1_card_start.h"
#include "cardaccess/orvane1/orvane1_values.h"
#include "cardaccess/orvane2/ias_commands.h"
#include "cardaccess/orvane2/orvane2_card_start.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "cardaccess/recognition/recognition.h"
#include "tests/cardaccess/component/card_fixture.h"
#include "util/bcd_hex.h"

namespace {

using sim::Bytes;

// ---------------------------------------------------------------- serial layout

TEST(NumeroSerieV1Test, MixedLayoutAndTheContinuousOneOf3FB9)
{
    struct Case {
        uint32_t word;
        uint8_t appli[2];
        uint32_t expected;
    } cases[] = {
        // bits 5..27 of the word, the application's low nibble as bits 23..26, bits 28..29 as 27..28
        {0x00000020u, {0x3F, 0x85}, 0x02800001u},
        {0x0FFFFFE0u, {0x3F, 0x80}, 0x007FFFFFu},
        {0x30000000u, {0x3F, 0x80}, 0x18000000u},
        {0xC0000000u, {0x3F, 0x80}, 0x00000000u}, // the control bits never count
        {0x2ABCDEE0u, {0x3F, 0x9F}, 0x17D5E6F7u},
        // 3FB9: bits 5..29 of the word
        {0x2ABCDEE0u, {0x3F, 0xB9}, 0x0155E6F7u},
        {0xFFFFFFFFu, {0x3F, 0xB9}, 0x01FFFFFFu},
    };
    // Worked row: word 0x20 has only bit 5 set, giving serial bit 0. The low nibble 5 of
    // application 3F85, moved to bit 23, adds 0x02800000, so the result is 0x02800001. For 3FB9,
    // 0x2ABCDEE0 >> 5 masked to 25 bits gives 0x0155E6F7. Both the word and the serial pass
    // big-endian.
    for (const Case& c : cases) {
        uint8_t word[4], serial[4];
        WriteU32Be(c.word, word);
        NumeroSerieV1DepuisZone(word, c.appli, serial);
        EXPECT_EQ(ReadU32Be(serial), c.expected) << std::hex << c.word << " " << int(c.appli[1]);
    }
}

// ---------------------------------------------------------------- judges

class JudgesTest : public CardTest {};

// Each status word goes through the A0, generation-1 and generation-2 judges. Each judge must
// store it in motEtat, which is reset to 0 before every call so a stale value cannot pass. The A0
// judge writes the 9F xx length (0x14 for 9F14) and writes 0 for every other status, overwriting
// the EE.
TEST_F(JudgesTest, EachJudgeKeepsTheStatusWordAndAnswersByItsTable)
{
    Insert("orvane2-r.card");
    RegisterAndPowerOn();
    struct Case {
        uint16_t sw;
        CodeRetourBrimsel a0;
        uint8_t a0Length;
        CodeRetourBrimsel v1;
        CodeRetourBrimsel v2;
    } cases[] = {
        {0x9000, 0, 0, 0, 0},   {0x9010, 0, 0, 0, 32},       {0x9011, 0, 0, 32, 32},  {0x9F14, 0, 0x14, 32, 32},
        {0x6114, 32, 0, 32, 0}, {0x6A81, 32, 0, 0x0800, 32}, {0x6A88, 32, 0, 32, 32}, {0x6C08, 32, 0, 32, 0},
        {0x6300, 32, 0, 32, 0}, {0x6E00, 32, 0, 32, 32},
    };
    for (const Case& c : cases) {
        const uint8_t sw1 = static_cast<uint8_t>(c.sw >> 8), sw2 = static_cast<uint8_t>(c.sw);
        uint8_t length = 0xEE;
        Reader().motEtat = 0;
        EXPECT_EQ(ControleEtatA0(num_, sw1, sw2, &length), c.a0) << std::hex << c.sw;
        EXPECT_EQ(length, c.a0Length) << std::hex << c.sw;
        EXPECT_EQ(Reader().motEtat, c.sw);
        Reader().motEtat = 0;
        EXPECT_EQ(ControleEtatV1(num_, sw1, sw2), c.v1) << std::hex << c.sw;
        EXPECT_EQ(Reader().motEtat, c.sw);
        Reader().motEtat = 0;
        EXPECT_EQ(ControleEtatV2(num_, sw1, sw2), c.v2) << std::hex << c.sw;
        EXPECT_EQ(Reader().motEtat, c.sw);
    }
    // The PC/SC channel shows the status in two styles: as spaced bytes for 9F 14, and as a
    // four-digit word with H for 6A81.
    const std::vector<std::string> pcsc = traces_.Messages("BRIMPCSC");
    EXPECT_NE(std::find(pcsc.begin(), pcsc.end(), "\t\tEtat = 9F 14"), pcsc.end());
    EXPECT_NE(std::find(pcsc.begin(), pcsc.end(), "\t\tEtat = 6A81H"), pcsc.end());
}

// ---------------------------------------------------------------- generation 2

class Orvane2ValuesTest : public CardTest {
protected:
    // Recognises and starts a generation-2 card, then clears the command log so each test counts
    // only its own commands.
    void Start(const std::string& fixture)
    {
        Insert(fixture);
        RegisterAndPowerOn();
        uint8_t record[4];
        ASSERT_EQ(Reconnaissance(num_, atr_, atrLength_, record), 0);
        ASSERT_EQ(DebutCarteV2(num_), 0);
        card_->ClearLog();
    }
};

TEST_F(Orvane2ValuesTest, SerialNumberFormats)
{
    Start("orvane2-r.card");
    // Twenty characters plus the terminator.
    uint8_t text[21];
    ASSERT_EQ(NumSerieV2(num_, text, 0, 0), 0);
    // The eight logical serial bytes 10 20 … 80 as 16 hex digits, left-padded with zeros to 20
    // characters.
    EXPECT_STREQ(reinterpret_cast<char*>(text), "00001020304050607080");
    uint8_t four[4];
    ASSERT_EQ(NumSerieV2(num_, four, 1, 0), 0);
    // The last ten characters "4050607080" read as decimal digits.
    EXPECT_EQ(ReadU32Be(four), 4050607080u);
    // Counts GET DATA (INS CA) commands: the text and the four-byte forms share one read.
    EXPECT_EQ(CountIns(0xCA), 1u) << "read once, then kept";
    // Only formats 0 and 1 are accepted.
    EXPECT_EQ(NumSerieV2(num_, four, 2, 0), BRIM_ERR_PARAMETRE);
    ASSERT_EQ(NumSerieV2(num_, four, 1, 1), 0);
    EXPECT_EQ(CountIns(0xCA), 2u) << "a refresh reads again";
    uint8_t logical[8];
    ASSERT_EQ(NumSerieLogiqueV2(num_, logical), 0);
    EXPECT_EQ(Bytes(logical, logical + 8), (Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}));
}

TEST_F(Orvane2ValuesTest, HexadecimalLettersCountInTheSecondFormat)
{
    Start(catest::FixtureWith("orvane2-r.card", {{"serial", "00 00 00 00 00 00 00 AB"}}));
    uint8_t four[4];
    ASSERT_EQ(NumSerieV2(num_, four, 1, 0), 0);
    // "00000000AB": 'A' counts 17 and 'B' 18.
    EXPECT_EQ(ReadU32Be(four), 17u * 10 + 18u);
}

TEST_F(Orvane2ValuesTest, IssuerTypeByteAndApplicationNumber)
{
    Start("orvane2-r.card");
    uint16_t issuer = 0;
    ASSERT_EQ(NumEncarV2(num_, &issuer), 0);
    EXPECT_EQ(issuer, 310);
    uint8_t type = 0;
    ASSERT_EQ(LectureTypeCarteV2(num_, &type), 0);
    EXPECT_EQ(type, 0xF0);
    uint32_t application = 0;
    ASSERT_EQ(NumAppliV2(num_, &application), 0);
    // Serial 4050607080 = F1 6F 6C E8: ((F1 & 7) << 1) | (6F >> 7) = 2.
    EXPECT_EQ(application, 0x3F80u + 2);
    // One GET DATA per value and nothing else: issuer, card type and application number each take
    // one command.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"00 CA 9F 7F 2D", "00 CA DF 48 01", "00 CA 02 5A 08"}));
    EXPECT_TRUE(TracedInOrder({"INFO = Recuperation du num\xE9ro encarteur",
                               "INFO = Lecture du type de carte (demo, test, ...)",
                               "INFO = Recuperation du num\xE9ro application"}));
}

// The forced status answers only the next command, so each call meets it exactly once. Neither the
// caller's output nor the typeCarteLu and numSerieLogiqueLu flags may change. A 9000 that carries
// no data gives BRIM_ERR_MODULE instead of BRIM_ERR_ME1ME2.
TEST_F(Orvane2ValuesTest, AStatusThatCarriesNoDataLeavesTheValueUnread)
{
    Start("orvane2-r.card");
    struct Case {
        uint16_t sw;
        CodeRetourBrimsel expected;
    } cases[] = {
        {0x6C01, BRIM_ERR_ME1ME2}, {0x6310, BRIM_ERR_ME1ME2}, {0x9000, BRIM_ERR_MODULE}, {0x6A88, BRIM_ERR_ME1ME2}};
    for (const Case& c : cases) {
        card_->ForceStatusWordOnce(c.sw);
        uint8_t type = 0x77;
        EXPECT_EQ(LectureTypeCarteV2(num_, &type), c.expected) << std::hex << c.sw;
        EXPECT_EQ(type, 0x77) << "nothing written";
        EXPECT_EQ(CarteV2(num_)->typeCarteLu, 0);
        card_->ForceStatusWordOnce(c.sw);
        uint8_t logical[8] = {};
        EXPECT_EQ(NumSerieLogiqueV2(num_, logical), c.expected) << std::hex << c.sw;
        EXPECT_EQ(CarteV2(num_)->numSerieLogiqueLu, 0);
    }
    // Once the forced statuses are used up, the same read works and gives 0xF0, so the failures
    // left nothing behind that blocks it.
    uint8_t type = 0;
    ASSERT_EQ(LectureTypeCarteV2(num_, &type), 0);
    EXPECT_EQ(type, 0xF0);
}

TEST_F(Orvane2ValuesTest, CardStartReadsAgainOnlyAfterTheCounterMoved)
{
    Start("orvane2-r.card");
    uint8_t type = 0;
    uint16_t issuer = 0;
    uint8_t logical[8];
    ASSERT_EQ(LectureTypeCarteV2(num_, &type), 0);
    ASSERT_EQ(NumEncarV2(num_, &issuer), 0);
    ASSERT_EQ(NumSerieLogiqueV2(num_, logical), 0);
    EXPECT_EQ(Commands().size(), 3u);

    card_->ClearLog();
    // A new start with the reader's counter unchanged keeps every value, so the three reads send
    // no command.
    ASSERT_EQ(DebutCarteV2(num_), 0);
    ASSERT_EQ(LectureTypeCarteV2(num_, &type), 0);
    ASSERT_EQ(NumEncarV2(num_, &issuer), 0);
    ASSERT_EQ(NumSerieLogiqueV2(num_, logical), 0);
    EXPECT_TRUE(Commands().empty()) << "same counter: kept values";

    // Moves the reader's counter by one; the cast keeps it 16 bits wide if it wraps.
    Reader().compteurEtat = static_cast<uint16_t>(Reader().compteurEtat + 1);
    ASSERT_EQ(DebutCarteV2(num_), 0);
    EXPECT_EQ(CarteV2(num_)->typeCarte, 0) << "cleared with the counter's move";
    ASSERT_EQ(LectureTypeCarteV2(num_, &type), 0);
    ASSERT_EQ(NumEncarV2(num_, &issuer), 0);
    ASSERT_EQ(NumSerieLogiqueV2(num_, logical), 0);
    EXPECT_EQ(Commands().size(), 3u);
    // ControleDebutV2 answers 0 only between DebutCarteV2 and FinCarteV2.
    EXPECT_EQ(ControleDebutV2(num_), 0);
    ASSERT_EQ(FinCarteV2(num_), 0);
    EXPECT_EQ(ControleDebutV2(num_), BRIM_ERR_NON_INITIALISE);
    // FinCarteV2 has already taken the reader out of the generation-2 list, so removing it again
    // answers 100.
    EXPECT_EQ(RetraitListeLecteurs(ListeLecteurs(FamilleListe::V2), num_), 100) << "already out of the list";
}

TEST_F(Orvane2ValuesTest, TheSchemeFollowsTheAuthenticationKeysName)
{
    Start("orvane2-t.card");
    EXPECT_EQ(EstAuthAsymetrique(num_), 0) << "nothing read yet: an empty region";
}

// ---------------------------------------------------------------- CPS and generation 1

class CpsValuesTest : public CardTest {
protected:
    // Recognises and starts the CPS, then clears the log so each test counts its own commands.
    void Start()
    {
        Insert("cps-r.card");
        RegisterAndPowerOn();
        uint8_t record[4];
        ASSERT_EQ(Reconnaissance(num_, atr_, atrLength_, record), 0);
        ASSERT_EQ(DebutCarteCps(num_), 0);
        card_->ClearLog();
    }
};

TEST_F(CpsValuesTest, SerialNumberFromTheBcdOfItemE381)
{
    Start();
    uint8_t text[21];
    ASSERT_EQ(NumSerieCps(num_, text, 0, 0), 0);
    // E3/81 = 01 00 23 45 67: bytes 0, 2, 3, 4 as BCD, 01 23 45 67.
    EXPECT_STREQ(reinterpret_cast<char*>(text), "00000000000001234567");
    uint8_t four[4];
    ASSERT_EQ(NumSerieCps(num_, four, 1, 0), 0);
    EXPECT_EQ(ReadU32Be(four), 1234567u);
    // The serial read selects the MF, then file 0003, then reads 0x20 bytes; the text and the
    // four-byte forms share that one read.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"A0 A4 00 00 02 3F 00", "A0 A4 00 00 02 00 03", "A0 B0 00 00 20"}));
    // Format 3 is refused.
    EXPECT_EQ(NumSerieCps(num_, four, 3, 0), BRIM_ERR_PARAMETRE);

    // A card start with the counter unchanged keeps it; a moved counter forgets it.
    card_->ClearLog();
    ASSERT_EQ(DebutCarteCps(num_), 0);
    ASSERT_EQ(NumSerieCps(num_, four, 1, 0), 0);
    EXPECT_TRUE(Commands().empty());
    // Toggling the low bit makes the counter kept with the serial differ from the current one. The
    // next start then empties texteNumeroSerie, and the read sends its three commands again.
    CarteCps(num_)->compteurNumSerie ^= 1;
    ASSERT_EQ(DebutCarteCps(num_), 0);
    EXPECT_STREQ(CarteCps(num_)->texteNumeroSerie, "");
    ASSERT_EQ(NumSerieCps(num_, four, 1, 0), 0);
    EXPECT_EQ(Commands().size(), 3u);
}

TEST_F(CpsValuesTest, IssuerNumberSelectsTheMasterFileAgainAtTheEnd)
{
    Start();
    uint16_t issuer = 0;
    ASSERT_EQ(NumEncarCps(num_, &issuer), 0);
    EXPECT_EQ(issuer, 7);
    // The issuer read ends by selecting the MF again, leaving the card there for the next command.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"A0 A4 00 00 02 3F 00", "A0 A4 00 00 02 00 02", "A0 B0 00 00 10",
                                                    "A0 A4 00 00 02 3F 00"}));
}

class Orvane1ValuesTest : public CardTest {};

TEST_F(Orvane1ValuesTest, SerialFormatsRereadIssuerAndMaskVersion)
{
    Insert("orvane1.card");
    RegisterAndPowerOn();
    uint8_t record[4];
    ASSERT_EQ(Reconnaissance(num_, atr_, atrLength_, record), 0);
    card_->ClearLog();
    uint8_t text[21];
    ASSERT_EQ(NumSerieV1(num_, text, 0, 0), 0);
    // Decimal, left-padded to 20 digits. It comes from the values kept at recognition, so no
    // command is sent.
    EXPECT_STREQ(reinterpret_cast<char*>(text), "00000000000042066496");
    EXPECT_TRUE(Commands().empty());
    uint8_t four[4];
    // Refresh flag 1 reads the 16-byte serial block again at 20F8.
    ASSERT_EQ(NumSerieV1(num_, four, 1, 1), 0);
    EXPECT_EQ(ReadU32Be(four), 42066496u);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"BC B0 20 F8 10"})) << "the serial block at 2118 - 0x20";
    EXPECT_EQ(NumSerieV1(num_, four, 2, 0), BRIM_ERR_PARAMETRE);
    uint16_t issuer = 0, version = 0;
    ASSERT_EQ(NumEncarV1(num_, &issuer), 0);
    EXPECT_EQ(issuer, 310);
    ASSERT_EQ(VersionMasqueV1(num_, &version), 0);
    EXPECT_EQ(version, 13);
    // The \xE9 escape is split from "cuperation" because c would be read as a hex digit.
    EXPECT_TRUE(Traced("INFO = R\xE9"
                       "cuperation de la verion du masque : Masque IGEA"));
    uint32_t application = 0;
    uint8_t flags[6];
    ASSERT_EQ(LectureNumAppliV1(num_, &application, flags), 0);
    EXPECT_EQ(application, 0x3F85u);
}

} // namespace
