/*
 * Drives CpsCard through hexadecimal command strings and compares the hexadecimal answers step by
 * step, so card state carries from one step to the next. Fixture cards come from PoweredCard by
 * file name. SmallCps builds a powered card from inline image text with a fixed ATR and PIN 1234.
 * The tests cover exact answers, transport rules, the chained situation list, PIN counting,
 * selection modes, fixture differences and image validation.
 */
#include "tests/sim/cps/cps_card.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/sim/card_models.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/temp_dir.h"

using sim::Bytes;
using sim::Hex;
using simtest::PoweredCard;

namespace {

// The card's answer in hexadecimal ("" when it answered nothing).
std::string Send(sim::CardSimulator& card, const std::string& command)
{
    // Hex throws on malformed text, so a typo in a step fails the test with an exception.
    const auto answer = card.Transmit(Hex(command));
    // A nullopt answer, as from a mute or torn card, shows as "".
    return answer ? sim::ToHex(*answer) : "";
}

// A small CPS: EF-DIR, the situation files given, PIN 1234.
std::unique_ptr<sim::CardSimulator> SmallCps(const std::string& extra)
{
    auto card = sim::MakeCpsCard(sim::ParseCardImage(
        "family = cps\natr = 3B AC 00 40 2A 00 12 25 00 64 80 00 01 10 00 90 00\npin = 1234\n" + extra));
    // The card is powered here so that the first command is processed rather than ignored.
    card->PowerOn();
    return card;
}

// Recognition, serial number and issuer reads, command by command as the card
// access library sends them.
TEST(CpsCard, AnswersRecognitionAndSerialReadsWithExactBytes)
{
    auto card = PoweredCard("cps-r.card");
    EXPECT_EQ(sim::ToHex(card->Atr()), "3B AC 00 40 2A 00 12 25 00 64 80 00 01 10 00 90 00");
    struct Step {
        const char* command;
        const char* answer;
    } steps[] = {
        {"00 A4 02 04 02 2F 00", "6E 00"}, // the generation-2 test must fail
        {"A0 A4 00 00 02 2F 00", "9F 14"},
        {"A0 C0 00 00 14", "00 00 00 0C 2F 00 04 00 00 00 00 01 00 00 00 00 00 00 00 00 90 00"},
        {"A0 B0 00 00 0C", "79 0A 4F 08 80 25 00 00 01 01 00 01 90 00"},
        {"A0 A4 00 00 02 3F 00", "9F 14"},
        {"A0 A4 00 00 02 00 03", "9F 14"},
        {"A0 B0 00 00 20", "E3 1E 80 06 80 25 00 00 01 00 81 05 01 00 23 45 67 82 01 00 83 04 20 15 06 01 84 04 20 "
                           "35 12 31 90 00"},
        {"A0 A4 00 00 02 3F 00", "9F 14"},
        {"A0 A4 00 00 02 00 02", "9F 14"},
        {"A0 B0 00 00 10", "E1 03 80 01 07 00 00 00 00 00 00 00 00 00 00 00 90 00"},
        {"A0 A4 00 00 02 3F 00", "9F 14"},
        {"A0 C0 00 00 14", "00 00 00 00 3F 00 01 00 00 00 00 01 00 00 00 00 00 00 00 00 90 00"},
        {"A0 A4 00 00 02 00 00", "9F 14"}, // PIN file: byte 14 = 3 tries left
        {"A0 C0 00 00 14", "00 00 00 08 00 00 04 00 00 00 00 01 00 00 03 00 00 00 00 00 90 00"},
        {"A0 A4 00 00 02 7F 01", "9F 14"},
        {"A0 A4 00 00 02 2F 00", "9F 14"}, // now the insurance directory under 7F01
        {"A0 B0 00 00 0C", "79 0A 4F 08 A0 00 00 00 22 01 00 01 90 00"},
        {"A0 A4 00 00 02 99 99", "94 04"},
    };
    // Steps run in order on one card, and each SELECT moves the current DF and EF that later reads
    // use. That is why the 2F00 read after 7F01 returns that directory's own file.
    for (const Step& step : steps) EXPECT_EQ(Send(*card, step.command), step.answer) << step.command;
}

// T=0 at the APDU level: lengths, classes, pending data and read bounds.
TEST(CpsCard, AppliesTransportRules)
{
    auto card = PoweredCard("cps-r.card");
    struct Step {
        const char* command;
        const char* answer;
        const char* why;
    } steps[] = {
        {"BC B0 00 00 08", "6E 00", "generation-1 class"},
        {"00 B0 00 00 08", "6E 00", "ISO class"},
        {"80 A4 00 00 02 3F 00", "6D 00", "SELECT is class A0 only"},
        {"A0 CA 00 00 08", "6D 00", "unknown instruction"},
        {"A0 C0 00 00 14", "67 00", "nothing pending"},
        {"A0 B0 00 00 01", "94 00", "no current EF after power-on"},
        {"A0 A4 00 00 03 3F 00 00", "67 00", "SELECT with 3 data bytes"},
        {"A0 A4 00 00 02 3F", "67 00", "fewer data bytes than P3"},
        {"A0 A4 00 00 02 2F 00", "9F 14", ""},
        {"A0 C0 00 00 10", "67 00", "wrong Le keeps the header pending"},
        {"A0 C0 00 00 14", "00 00 00 0C 2F 00 04 00 00 00 00 01 00 00 00 00 00 00 00 00 90 00", "right Le"},
        {"A0 C0 00 00 14", "67 00", "fetched once only"},
        {"A0 A4 00 00 02 2F 00", "9F 14", ""},
        {"A0 B0 00 00 02", "79 0A 90 00", "any other command drops the header"},
        {"A0 C0 00 00 14", "67 00", "dropped"},
        {"A0 B0 00 0A 02", "00 01 90 00", "the last two bytes"},
        {"A0 B0 00 0B 02", "67 00", "one byte past the end"},
        {"A0 B0 00 0C 01", "6B 00", "offset at the end"},
        {"A0 B0 00 00", "67 00", "READ BINARY without Le"},
        {"A0 A4 01 00 02 3F 00", "6B 00", "SELECT with P1 01"},
    };
    // The why text is printed on failure. Steps share state, so the 67 00 for "dropped" depends on
    // the READ BINARY just before it.
    for (const Step& step : steps)
        EXPECT_EQ(Send(*card, step.command), step.answer) << step.command << ": " << step.why;
}

// The situation list comes as 9F xx, then GET RESPONSE answers that chain with 9F yy.
TEST(CpsCard, ChainsTheSituationList)
{
    // Three situation files under the MF, with 2 per answer, give two answers of 10 and 6 bytes;
    // 4013 sits under 7F01 and is left out.
    auto card = SmallCps("situations_per_answer = 2\n"
                         "[file 4010]\ndata = E8 00\n[file 4011]\ndata = E8 00\n[file 4012]\ndata = E8 00\n"
                         "[file 7F01]\ntype = df\n[file 7F01/4013]\ndata = E8 00\n"); // not under the MF: not listed
    EXPECT_EQ(Send(*card, "80 A8 00 00"), "9F 0A");                                   // case 1, 4 bytes
    // The first answer ends with 9F 06, announcing the second, instead of 90 00.
    EXPECT_EQ(Send(*card, "A0 C0 00 00 0A"), "00 02 40 10 00 00 40 11 00 00 9F 06");
    EXPECT_EQ(Send(*card, "A0 C0 00 00 06"), "00 01 40 12 00 00 90 00");
    // Both answers have been fetched, so nothing is pending.
    EXPECT_EQ(Send(*card, "A0 C0 00 00 06"), "67 00");

    EXPECT_EQ(Send(*card, "80 A8 00 00 00"), "9F 0A"); // with P3 = 00
    EXPECT_EQ(Send(*card, "A0 A4 00 00 02 3F 00"), "9F 14");
    // A list answer here starts 00 02 while the header starts 00 00, so the first five characters
    // tell which one came back.
    EXPECT_EQ(Send(*card, "A0 C0 00 00 14").substr(0, 5), "00 00") << "the list was dropped by the SELECT";
    // The 5-byte form is accepted only with P3 00.
    EXPECT_EQ(Send(*card, "80 A8 00 00 01"), "67 00");

    auto empty = SmallCps("");
    EXPECT_EQ(Send(*empty, "80 A8 00 00"), "9F 02") << "an empty list is never 9F 00 or 90 00";
    // The 2-byte answer 00 00 holds no entries.
    EXPECT_EQ(Send(*empty, "A0 C0 00 00 02"), "00 00 90 00");

    // An explicit list replaces the file-derived one, even for identifiers such as 5000 that have
    // no file.
    auto listed = SmallCps("situation_list = 40 1F 50 00\n");
    EXPECT_EQ(Send(*listed, "80 A8 00 00"), "9F 0A");
    EXPECT_EQ(Send(*listed, "A0 C0 00 00 0A"), "00 02 40 1F 00 00 50 00 00 00 90 00");
}

// Three wrong presentations block the PIN; the tries survive power cycles and
// a right PIN gives them back; a protected file needs the PIN of this session.
TEST(CpsCard, CountsPinTriesAndBlocks)
{
    auto loaded = PoweredCard("cps-r.card");
    // A dynamic_cast to a reference throws std::bad_cast if the fixture does not build a CpsCard.
    auto& card = dynamic_cast<sim::CpsCard&>(*loaded);
    const char* rightPin = "A0 20 00 01 08 31 32 33 34 FF FF FF FF";
    const char* wrongPin = "A0 20 00 01 08 31 32 33 35 FF FF FF FF";
    // The lambda reads byte 14 of the PIN file's header and changes the current file, so later
    // reads of 4010 select it again.
    auto pinHeaderByte14 = [&] {
        Send(card, "A0 A4 00 00 02 00 00");
        return Hex(Send(card, "A0 C0 00 00 14")).at(14);
    };

    EXPECT_EQ(Send(card, "A0 A4 00 00 02 40 10"), "9F 14");
    EXPECT_EQ(Send(card, "A0 B0 00 00 02"), "98 04") << "protected before VERIFY";
    EXPECT_EQ(Send(card, rightPin), "90 00");
    EXPECT_EQ(Send(card, "A0 A4 00 00 02 40 10"), "9F 14");
    EXPECT_EQ(Send(card, "A0 B0 00 00 02"), "E8 3B 90 00");

    EXPECT_EQ(Send(card, wrongPin), "98 04");
    EXPECT_FALSE(card.IsPinVerified()) << "a wrong presentation withdraws the PIN";
    EXPECT_EQ(pinHeaderByte14(), 2);
    // Reset withdraws the verification but keeps the two tries left.
    card.Reset();
    EXPECT_EQ(Send(card, "A0 A4 00 00 02 40 10"), "9F 14");
    EXPECT_EQ(Send(card, "A0 B0 00 00 02"), "98 04");
    EXPECT_EQ(Send(card, wrongPin), "98 04");
    EXPECT_EQ(pinHeaderByte14(), 1);
    // Tries go 3, 2, 1 and 0 across the three wrong presentations, and the last one answers 98 40
    // instead of 98 04.
    EXPECT_EQ(Send(card, wrongPin), "98 40") << "the third wrong presentation blocks";
    EXPECT_EQ(card.PinTriesLeft(), 0);
    card.PowerOff();
    card.PowerOn();
    EXPECT_EQ(Send(card, rightPin), "98 40") << "blocked stays blocked";
    EXPECT_EQ(pinHeaderByte14(), 0);

    // Length and parameter errors are answered even on a blocked PIN, because they are checked
    // first.
    EXPECT_EQ(Send(card, "A0 20 00 01 04 31 32 33 34"), "67 00");
    EXPECT_EQ(Send(card, "A0 20 00 02 08 31 32 33 34 FF FF FF FF"), "6B 00");

    // Loaded with a single try, the right PIN brings the count back to 3.
    auto fresh = SmallCps("pin_tries = 1\n");
    EXPECT_EQ(Send(*fresh, rightPin), "90 00");
    EXPECT_EQ(dynamic_cast<sim::CpsCard&>(*fresh).PinTriesLeft(), 3) << "a right PIN restores the tries";
}

// The hook for a PIN presented elsewhere lasts until the next power event.
TEST(CpsCard, MarkPinVerifiedOpensProtectedFilesUntilReset)
{
    auto loaded = PoweredCard("cps-r.card");
    auto& card = dynamic_cast<sim::CpsCard&>(*loaded);
    // The hook sets the flag without any VERIFY command reaching the card.
    card.MarkPinVerified();
    EXPECT_EQ(Send(card, "A0 A4 00 00 02 40 11"), "9F 14");
    EXPECT_EQ(Send(card, "A0 B0 00 00 19"),
              "E8 17 80 01 05 84 01 02 88 0F 43 45 4E 54 52 45 20 44 45 20 53 41 4E 54 45 90 00");
    // Reset clears the flag, so the same read is refused again.
    card.Reset();
    EXPECT_EQ(Send(card, "A0 A4 00 00 02 40 11"), "9F 14");
    EXPECT_EQ(Send(card, "A0 B0 00 00 19"), "98 04");
}

// Lenient selection finds a file of an ancestor directory; strict selection does not.
TEST(CpsCard, StrictSelectionRefusesFilesOutsideTheCurrentDirectory)
{
    auto loaded = PoweredCard("cps-r.card");
    auto& card = dynamic_cast<sim::CpsCard&>(*loaded);
    EXPECT_EQ(Send(card, "A0 A4 00 00 02 7F 01"), "9F 14");
    EXPECT_EQ(Send(card, "A0 A4 00 00 02 00 03"), "9F 14") << "lenient: found under the MF";

    // The steps below show strict mode accepting the MF, the current DF and its children, and
    // refusing 0003 and 4000 while 7F01 is current.
    card.SetStrictSelection(true);
    struct Step {
        const char* command;
        const char* answer;
    } steps[] = {
        {"A0 A4 00 00 02 7F 01", "9F 14"}, // from the MF
        {"A0 A4 00 00 02 00 03", "94 04"}, // not a child of 7F01
        {"A0 A4 00 00 02 7F 01", "9F 14"}, // the current DF itself
        {"A0 A4 00 00 02 2F 00", "9F 14"}, // 7F01's own child
        {"A0 B0 00 00 05", "79 0A 4F 08 A0 90 00"}, {"A0 A4 00 00 02 40 00", "94 04"},
        {"A0 A4 00 00 02 3F 00", "9F 14"}, // the MF always
        {"A0 A4 00 00 02 00 03", "9F 14"},
    };
    for (const Step& step : steps) EXPECT_EQ(Send(card, step.command), step.answer) << step.command;

    // In this image 7F01 has no child 2F00, so strict selection from 7F01 answers 94 04.
    auto strictFromImage = SmallCps("selection = strict\n[file 7F01]\ntype = df\n");
    EXPECT_EQ(Send(*strictFromImage, "A0 A4 00 00 02 7F 01"), "9F 14");
    EXPECT_EQ(Send(*strictFromImage, "A0 A4 00 00 02 2F 00"), "94 04");
}

// What distinguishes the three CPS fixtures: ATR, card status and end of validity.
TEST(CpsCard, FixturesDifferInNatureAndValidity)
{
    // Today's local date as YYYYMMDD text; localtime_r is the POSIX reentrant form of localtime.
    const std::string today = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d", &local);
        return std::string(text);
    }();
    struct Case {
        const char* fixture;
        const char* atrTail; // ATR bytes 11..16
        std::uint8_t status; // E3 82
        bool stillValid;
    } cases[] = {
        {"cps-r.card", "00 01 10 00 90 00", 0x00, true},
        {"cps-t.card", "81 02 10 00 90 00", 0x80, true},
        {"cps-expired.card", "00 01 10 00 90 00", 0x00, false},
    };
    for (const Case& c : cases) {
        auto card = PoweredCard(c.fixture);
        // Each fixture has a 17-byte ATR; bytes 11 to 16 are compared as hexadecimal text.
        ASSERT_EQ(card->Atr().size(), 17u) << c.fixture;
        EXPECT_EQ(sim::ToHex(Bytes(card->Atr().begin() + 11, card->Atr().end())), c.atrTail) << c.fixture;
        EXPECT_EQ(Send(*card, "A0 A4 00 00 02 00 03"), "9F 14");
        const Bytes id = Hex(Send(*card, "A0 B0 00 00 20"));
        // The read returns 32 data bytes plus the 2-byte status word.
        ASSERT_EQ(id.size(), 34u) << c.fixture;
        // Bytes 17 and 26 are checked for fixed values before the bytes that follow them are read.
        EXPECT_EQ(id[17], 0x82);
        EXPECT_EQ(id[19], c.status) << c.fixture;
        ASSERT_EQ(id[26], 0x84);
        char end[9];
        // Bytes 28 to 31, printed as hex digits, form an eight-digit text that the test compares
        // with today's YYYYMMDD text.
        std::snprintf(end, sizeof end, "%02X%02X%02X%02X", id[28], id[29], id[30], id[31]);
        EXPECT_EQ(std::string(end) > today, c.stillValid) << c.fixture << " ends " << end;
    }
}

TEST(CpsCard, UnknownAndMuteFixtures)
{
    // The unknown fixture answers 6E 00 to both an ISO-class and an A0 SELECT.
    auto unknown = PoweredCard("unknown.card");
    EXPECT_EQ(sim::ToHex(unknown->Atr()), "3B 27 00 80 65 A2 06 01 01 37");
    EXPECT_EQ(Send(*unknown, "00 A4 02 04 02 2F 00"), "6E 00");
    EXPECT_EQ(Send(*unknown, "A0 A4 00 00 02 2F 00"), "6E 00");

    auto mute = PoweredCard("mute.card");
    // The mute fixture has an empty ATR, and its SELECT returns no answer, shown as "".
    EXPECT_TRUE(mute->Atr().empty());
    EXPECT_EQ(Send(*mute, "A0 A4 00 00 02 2F 00"), "");
}

TEST(CpsCard, RefusesInconsistentImages)
{
    const std::string head = "family = cps\natr = 3B AC 00 40 2A 00 12 25 00 64 80 00 01 10 00 90 00\n";
    // Each text is added alone to a valid head and must make MakeCpsCard throw. Besides the key
    // checks, it covers an undeclared parent directory, a repeated file, 2 data bytes with size 1,
    // a non-numeric size, a type of mf, a 3-digit identifier and an odd-length situation list.
    const char* bad[] = {
        "",                  // no PIN
        "pin = 123456789\n", // PIN longer than the block
        "pin = 1234\npin_tries = 4\n",
        "pin = 1234\nselection = loose\n",
        "pin = 1234\nsituations_per_answer = 64\n",
        "pin = 1234\n[file 7F01/2F00]\ndata = 00\n", // directory not declared
        "pin = 1234\n[file 2F00]\ndata = 00\n[file 2F00]\ndata = 01\n",
        "pin = 1234\n[file 2F00]\ndata = 00 01\nsize = 1\n",
        "pin = 1234\n[file 2F00]\nsize = 12x\n",
        "pin = 1234\n[file 2F00]\ntype = mf\n",
        "pin = 1234\n[file 2F0]\n",
        "pin = 1234\nsituation_list = 40 10 40\n",
    };
    for (const char* extra : bad)
        EXPECT_THROW(sim::MakeCpsCard(sim::ParseCardImage(head + extra)), std::runtime_error) << extra;
}

} // namespace
