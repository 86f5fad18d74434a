// The generation-2 command set on the simulated card: the selection cache as the card
// sees it, reads whose answer is incomplete, the cryptogram and the mother key.
#include <gtest/gtest.h>

#include "cardaccess/orvane2/ef_infotech.h"
#include "cardaccess/orvane2/ias_commands.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "cardaccess/orvane2/orvane2_operations.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "tests/cardaccess/component/orvane2_card_fixture.h"

namespace {

using sim::Bytes;

// The application name the card start selects and keeps; re-selecting it is a cache hit.
const Bytes kOrvaneDf{0xD2, 0x50, 0x00, 0x00, 0x02, 'O', 'R', 'V', 'A', 'N', 'E'};
// A second application name, so selecting it is a miss that replaces the kept one.
const Bytes kMfName{'T', 'E', 'S', 'T', '-', 'M', 'F'};
const Bytes kEfInfotech{0x20, 0x01};

class SelectionCacheTest : public Orvane2CardTest {
protected:
    // P2 0x0C with no answer buffer, the form every cache test here uses.
    CodeRetourBrimsel Select(uint8_t p1, const Bytes& data)
    {
        return SelectionIas(num_, p1, 0x0C, static_cast<uint8_t>(data.size()), data.data(), nullptr, nullptr);
    }
};

// The card start kept both the application and EF 2001, so selecting them again sends nothing and
// traces an "already selected" line for each.
TEST_F(SelectionCacheTest, AKeptSelectionSendsNothing)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    EXPECT_EQ(Select(0x04, kOrvaneDf), 0);
    EXPECT_EQ(Select(0x02, kEfInfotech), 0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(TracedInOrder({"INFO SELECT : Application D2500000024F5256414E45 d\xE9j\xE0 s\xE9lectionn\xE9"
                               "e",
                               "INFO SELECT : Fichier 2001 d\xE9j\xE0 s\xE9lectionn\xE9"
                               "e"}));
}

// A new application is sent and kept, and keeping it drops the kept file, so 2001 is sent again.
TEST_F(SelectionCacheTest, AnApplicationChangeForgetsTheKeptFile)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    // Application A and EF 2001 are kept; application B, then EF 2001 again.
    EXPECT_EQ(Select(0x04, kMfName), 0);
    Select(0x02, kEfInfotech);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"00 A4 04 0C 07 54 45 53 54 2D 4D 46", "00 A4 02 0C 02 20 01"}));
    EXPECT_TRUE(Traced("INFO SELECT : M\xE9morisation de l'application 544553542D4D46"));
}

// Names are compared at their full length: a 5-byte prefix of the kept name and the 1-byte prefix
// 20 of 2001 are both sent.
TEST_F(SelectionCacheTest, AShorterNameThatBeginsTheKeptOneIsSent)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    Select(0x04, Bytes(kOrvaneDf.begin(), kOrvaneDf.begin() + 5));
    Select(0x02, Bytes{0x20});
    EXPECT_EQ(Commands(), (std::vector<std::string>{"00 A4 04 0C 05 D2 50 00 00 02", "00 A4 02 0C 01 20"}));
}

// On a hit with an answer buffer the length is set to 0 and the buffer, seeded with 0xAA, is left
// untouched.
TEST_F(SelectionCacheTest, AHitWithAnswerWantedWritesNoAnswer)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    uint8_t answer[256];
    std::memset(answer, 0xAA, sizeof(answer));
    uint16_t length = 99;
    EXPECT_EQ(SelectionIas(num_, 0x02, 0x04, 2, kEfInfotech.data(), answer, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(answer[0], 0xAA);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(SelectionCacheTest, AHitOnACardNotPoweredAnswers67AndForgetsTheSelections)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    // The reader is switched off through its PC/SC module, so the cache still holds the card
    // start's selections.
    ASSERT_EQ(ModuleDuType(TYPE_LECTEUR_PCSC)->Off(num_), 0);
    EXPECT_EQ(Select(0x04, kOrvaneDf), BRIM_ERR_CARTE_NON_ALIMENTEE);
    // A hit on an unpowered card clears both kept lengths, so no selection stays kept.
    EXPECT_EQ(Context().longueurSelectionApplication, 0);
    EXPECT_EQ(Context().longueurSelectionFichier, 0);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(SelectionCacheTest, AMasterFileSelectionForgetsBothParts)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    // The master file selection is sent and clears both parts, so the kept application goes out
    // again in full, 0B bytes.
    EXPECT_EQ(Select(0x00, Bytes{0x3F, 0x00}), 0);
    Select(0x04, kOrvaneDf);
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"00 A4 00 0C 02 3F 00", "00 A4 04 0C 0B D2 50 00 00 02 4F 52 56 41 4E 45"}));
}

TEST_F(SelectionCacheTest, APathLongerThanTheCacheIsNotKept)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    const Bytes path(33, 0x50);
    // Sent twice and counted twice: a 33-byte path is not kept, so the second call is no hit.
    Select(0x09, path);
    Select(0x09, path);
    EXPECT_EQ(CountIns(0xA4), 2u);
}

// ---------------------------------------------------------------- reads

TEST_F(SelectionCacheTest, AReadBinaryAnswerWithoutItsDataGives192)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    uint8_t buffer[20];
    // Each forced word makes a 20-byte read fail with BRIM_ERR_MODULE, even 9000, while the word
    // itself is kept in motEtat; 6B00 gives BRIM_ERR_ME1ME2 instead.
    for (uint16_t sw : {0x9000, 0x6C14, 0x6314}) {
        card_->ForceStatusWordOnce(sw);
        EXPECT_EQ(LectureBinaireIas(num_, 0, 20, buffer), BRIM_ERR_MODULE) << std::hex << sw;
        EXPECT_EQ(Reader().motEtat, sw) << "the status word is kept";
    }
    card_->ForceStatusWordOnce(0x6B00);
    EXPECT_EQ(LectureBinaireIas(num_, 0, 20, buffer), BRIM_ERR_ME1ME2);
}

TEST_F(SelectionCacheTest, StatusJudge)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    struct Case {
        uint16_t sw;
        CodeRetourBrimsel expected;
    } cases[] = {{0x9000, 0},  {0x6100, 0},  {0x61FF, 0},  {0x6300, 0},  {0x63C2, 0}, {0x6C10, 0},
                 {0x9001, 32}, {0x6A82, 32}, {0x6282, 32}, {0x6A88, 32}, {0x6D00, 32}};
    for (const Case& c : cases) {
        EXPECT_EQ(ControleStatutIas(num_, static_cast<uint8_t>(c.sw >> 8), static_cast<uint8_t>(c.sw)), c.expected)
            << std::hex << c.sw;
        EXPECT_EQ(Reader().motEtat, c.sw);
    }
    // Of these words only 6A82 produces a BRIMPCSC state line, once, and 9000 none.
    const std::vector<std::string> pcsc = traces_.Messages("BRIMPCSC");
    EXPECT_EQ(std::count(pcsc.begin(), pcsc.end(), "\t\tEtat = 6A82H"), 1);
    EXPECT_EQ(std::count(pcsc.begin(), pcsc.end(), "\t\tEtat = 9000H"), 0);
}

// ---------------------------------------------------------------- cryptogram, mother key

class CryptogramTest : public Orvane2CardTest {
protected:
    void SetUp() override
    {
        Orvane2CardTest::SetUp();
        ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    }
    CodeRetourBrimsel Compute(uint16_t key, const char* name, const Bytes& data)
    {
        // Reset before each call so a failure that writes no length leaves 0.
        length_ = 0;
        return CalculerCryptogrammeV2(num_, key, name, data.data(), static_cast<uint16_t>(data.size()), answer_,
                                      &length_);
    }
    uint8_t answer_[256] = {};
    uint16_t length_ = 0;
};

// The data-object read the AES path sends first for SIG-AMO; the mother-key read for SIGAMO2 sends
// the same bytes but one.
const char kSdoSigAmo[] = "00 CB 3F FF 0A 4D 08 FF 02 01 04 E2 02 85 00";

TEST_F(CryptogramTest, AesKeyRestoresItsEnvironmentThenAuthenticates)
{
    const Bytes data(16, 0x11);
    ASSERT_EQ(Compute(0x00, "SIG-AMO ", data), 0);
    EXPECT_EQ(length_, 16);
    const std::vector<std::string> commands = Commands();
    // Five exchanges: the GET DATA of the key's object, a GET RESPONSE, the environment restore,
    // the authenticate with the 16 data bytes, and a GET RESPONSE for 16 bytes, whose data without
    // its two status bytes are the answer.
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0], kSdoSigAmo);
    EXPECT_EQ(commands[1].substr(0, 11), "00 C0 00 00");
    EXPECT_EQ(commands[2], "00 22 F3 01");
    EXPECT_EQ(commands[3], "00 88 00 00 10 " + sim::ToHex(data));
    EXPECT_EQ(commands[4], "00 C0 00 00 10");
    EXPECT_EQ(Bytes(answer_, answer_ + 16),
              Bytes(card_->Log()[4].response.begin(), card_->Log()[4].response.end() - 2));
    EXPECT_TRUE(Traced("INFO = GET DATA SDO"));
}

TEST_F(CryptogramTest, KeyNumber256ComputesAChecksumOfTheKeysLength)
{
    const Bytes data(255, 0x22);
    // Key 256 uses the checksum command of ISO 7816-4: 255 data bytes fill its one-byte length
    // field, FF, and the answer is 8 bytes taken from the next exchange.
    ASSERT_EQ(Compute(256, "SIG-AMO ", data), 0);
    EXPECT_EQ(length_, 8);
    const sim::ApduExchange& checksum = card_->Log()[3];
    ASSERT_EQ(checksum.command.size(), 5u + 255u);
    EXPECT_EQ(Bytes(checksum.command.begin(), checksum.command.begin() + 5), (Bytes{0x00, 0x2A, 0x8E, 0x80, 0xFF}));
    EXPECT_EQ(Bytes(answer_, answer_ + 8), Bytes(card_->Log()[4].response.begin(), card_->Log()[4].response.end() - 2));
    card_->ClearLog();
    // 257 bytes is refused with BRIM_ERR_PARAMETRE before any checksum command is sent.
    EXPECT_EQ(Compute(256, "SIG-AMO ", Bytes(257, 0x22)), BRIM_ERR_PARAMETRE);
    EXPECT_EQ(CountIns(0x2A), 0u);
}

TEST_F(CryptogramTest, AnUnknownKeyNameGives37WithoutACommand)
{
    // The key name is looked up in the reader's EF-INFOTECH region, so an unknown name fails at
    // once for both calls without a command.
    EXPECT_EQ(Compute(0x00, "NOKEY   ", Bytes(16, 0)), BRIM_ERR_CLE_ABSENTE);
    uint16_t length = 0;
    EXPECT_EQ(LectureCleMereV2(num_, "NOKEY   ", answer_, &length), BRIM_ERR_CLE_ABSENTE);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(CryptogramTest, AnEntryThatIsNotAKeyGives134)
{
    // Entry returns the entry's tag byte; changing it to 0x80 keeps the name but makes the entry
    // no key, refused before any environment restore.
    Entry("SIG-AMO ")[0] = 0x80;
    EXPECT_EQ(Compute(0x00, "SIG-AMO ", Bytes(16, 0)), BRIM_ERR_CVC);
    EXPECT_EQ(CountIns(0x22), 0u);
}

TEST_F(CryptogramTest, AFailedEnvironmentRestoreStopsBeforeTheCryptogram)
{
    Entry("SIG-AMO ")[2 + 8 + 4] = 0x7F; // no key of the card lives in environment 7F
    EXPECT_EQ(Compute(0x00, "SIG-AMO ", Bytes(16, 0)), BRIM_ERR_ME1ME2);
    // One restore is sent and fails, then nothing more: no authenticate, and the length stays 0.
    EXPECT_EQ(CountIns(0x22), 1u);
    EXPECT_EQ(CountIns(0x88), 0u);
    EXPECT_EQ(length_, 0);
}

TEST_F(CryptogramTest, ATripleDesLengthNotAMultipleOf8IsTracedAndSentAllTheSame)
{
    Compute(0x0B, "SIG-AMO ", Bytes(12, 0x33));
    // With key 0x0B the 12 bytes go out unchanged, P1 0B; the length rule only produces the trace
    // line below.
    EXPECT_EQ(Commands()[3], "00 88 0B 00 0C 33 33 33 33 33 33 33 33 33 33 33 33");
    const std::vector<std::string> pcsc = traces_.Messages("BRIMPCSC");
    EXPECT_NE(std::find(pcsc.begin(), pcsc.end(),
                        "La longueur de l'al\xE9"
                        "a doit \xEAtre multiple de 8 pour TDES et de 16 pour AES"),
              pcsc.end());
}

TEST_F(CryptogramTest, TheMotherKeyIsTheValueOfItsDataObject)
{
    uint16_t length = 0;
    ASSERT_EQ(LectureCleMereV2(num_, "SIGAMO2 ", answer_, &length), 0);
    // The mother key is the value returned for the key's data object, here 14 ASCII bytes.
    EXPECT_EQ(std::string(answer_, answer_ + length), "CLEMERE-TEST-2");
    EXPECT_EQ(Commands().front(), "00 CB 3F FF 0A 4D 08 FF 02 02 04 E2 02 85 00");
}

} // namespace
