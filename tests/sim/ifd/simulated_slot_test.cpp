/*
 * Tests SimulatedSlot directly, with no pcscd. Each case writes the control folder through
 * ControlFolder and checks the slot's answers, its APDU log and its error log. The fixture gives
 * each case a fresh temporary folder and a slot on channel 3. Cases cover presence and card swaps,
 * power events, muting, tearing, the one-shot fault markers, the command delay, bad card images
 * and the channel id.
 */
#include "tests/sim/ifd/simulated_slot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/sim/card_image.h"
#include "tests/sim/ifd/control_folder.h"
#include "tests/support/temp_dir.h"

namespace sim::ifd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Outcome = SimulatedSlot::Outcome;

const std::string kFixtures = IFD_FIXTURE_DIR;
const std::string kUnknownA = kFixtures + "/unknown-a.card";
const std::string kUnknownB = kFixtures + "/unknown-b.card";
// The one command used throughout; in every case below, the unknown-a image answers it with 6E 00.
const Bytes kSelectMf = Hex("00 A4 00 00 02 3F 00");

class SimulatedSlotTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    ControlFolder folder{dir.path()};
    SimulatedSlot slot{dir.path(), 3};

    // A card in and powered, its log emptied.
    void InsertPowered(const std::string& fixture)
    {
        folder.InsertCard(fixture);
        // The poll loads the card before it is powered, just as the resource manager would see it.
        ASSERT_TRUE(slot.PollPresence());
        ASSERT_TRUE(slot.PowerUp());
        // Only the log is emptied, so later checks see just the case's own exchanges while the
        // card stays powered.
        folder.ClearApduLog();
    }
};

TEST_F(SimulatedSlotTest, CardFileIsTheCardInTheSlot)
{
    EXPECT_FALSE(slot.PollPresence());
    folder.InsertCard(kUnknownA);
    // Presence holds across repeated polls; only a change to the card file flips it.
    EXPECT_TRUE(slot.PollPresence());
    EXPECT_TRUE(slot.PollPresence());
    folder.RemoveCard();
    EXPECT_FALSE(slot.PollPresence());
    EXPECT_FALSE(slot.CardPresent());
}

TEST_F(SimulatedSlotTest, ReplacedCardReadsAbsentOnceSoTheChangeIsSeen)
{
    InsertPowered(kUnknownA);
    folder.InsertCard(kUnknownB);
    // Refresh dropped unknown-a on seeing the new stamp and holds unknown-b back, so CardPresent
    // sees nothing.
    EXPECT_FALSE(slot.CardPresent()) << "the old card is gone and the new one waits for the poll";
    // This poll clears the pending swap and reads absent; the next one loads unknown-b.
    EXPECT_FALSE(slot.PollPresence());
    EXPECT_TRUE(slot.PollPresence());
    EXPECT_FALSE(slot.IsPowered()) << "a new card starts unpowered";
    // The ATR differs from unknown-a's, which shows the new image was loaded.
    EXPECT_EQ(slot.PowerUp(), Hex("3B 03 41 42 43"));
}

TEST_F(SimulatedSlotTest, PowerEventsGiveTheAtrAndAreLogged)
{
    folder.InsertCard(kUnknownA);
    // The card is in but not powered, so there is no ATR. PowerUp below loads the card through its
    // own Refresh, with no poll.
    EXPECT_THAT(slot.CurrentAtr(), IsEmpty());
    EXPECT_EQ(slot.PowerUp(), Hex("3B 02 14 50"));
    EXPECT_TRUE(slot.IsPowered());
    EXPECT_EQ(slot.CurrentAtr(), Hex("3B 02 14 50"));
    EXPECT_EQ(slot.WarmReset(), Hex("3B 02 14 50"));
    slot.PowerDown();
    EXPECT_FALSE(slot.IsPowered());
    EXPECT_THAT(slot.CurrentAtr(), IsEmpty());
    // Entries appear in call order and carry the ATR; IsPowered and CurrentAtr write nothing.
    EXPECT_THAT(folder.ApduLog(), ElementsAre("power-up 3B 02 14 50", "reset 3B 02 14 50", "power-down"));
}

TEST_F(SimulatedSlotTest, NoCardNoPower)
{
    EXPECT_EQ(slot.PowerUp(), std::nullopt);
    EXPECT_EQ(slot.WarmReset(), std::nullopt);
    EXPECT_EQ(slot.Transmit(kSelectMf).outcome, Outcome::kNoCard);
    // No card was there, so nothing was powered or sent and the log stays empty.
    EXPECT_THAT(folder.ApduLog(), IsEmpty());
}

TEST_F(SimulatedSlotTest, CommandsGoToTheCardAndIntoTheLog)
{
    InsertPowered(kUnknownA);
    const auto exchange = slot.Transmit(kSelectMf);
    EXPECT_EQ(exchange.outcome, Outcome::kAnswered);
    EXPECT_EQ(exchange.response, Hex("6E 00"));
    EXPECT_THAT(folder.ApduLog(), ElementsAre("> 00 A4 00 00 02 3F 00", "< 6E 00"));
}

TEST_F(SimulatedSlotTest, NothingReachesAnUnpoweredCard)
{
    folder.InsertCard(kUnknownA);
    ASSERT_TRUE(slot.PollPresence());
    // The command is refused before the fault markers or the log are touched.
    EXPECT_EQ(slot.Transmit(kSelectMf).outcome, Outcome::kNoAnswer);
    EXPECT_THAT(folder.ApduLog(), IsEmpty());
}

TEST_F(SimulatedSlotTest, MuteCardGivesNoAtr)
{
    folder.InsertCard(kFixtures + "/mute.card");
    EXPECT_TRUE(slot.PollPresence()) << "a mute card is still in the slot";
    EXPECT_EQ(slot.PowerUp(), std::nullopt);
    EXPECT_FALSE(slot.IsPowered());
    // A mute image is present but never answers the power-up, and the attempt is still logged.
    EXPECT_THAT(folder.ApduLog(), ElementsAre("power-up (no answer)"));
}

TEST_F(SimulatedSlotTest, MuteMarkerSilencesTheCardWhileItIsThere)
{
    // The marker is set before the card goes in and still silences it, because Refresh reapplies
    // it on each call.
    folder.SetMute(true);
    folder.InsertCard(kUnknownA);
    EXPECT_EQ(slot.PowerUp(), std::nullopt);
    folder.SetMute(false);
    ASSERT_EQ(slot.PowerUp(), Hex("3B 02 14 50"));
    folder.SetMute(true);
    // Muting a powered card leaves it powered, but its commands go unanswered while the marker
    // stays.
    EXPECT_EQ(slot.Transmit(kSelectMf).outcome, Outcome::kNoAnswer);
    folder.SetMute(false);
    EXPECT_EQ(slot.Transmit(kSelectMf).response, Hex("6E 00"));
    EXPECT_THAT(folder.Exchanges(),
                ElementsAre("> 00 A4 00 00 02 3F 00", "< (no answer)", "> 00 A4 00 00 02 3F 00", "< 6E 00"));
}

TEST_F(SimulatedSlotTest, TornCardReadsPulledOutUntilACardIsInsertedAgain)
{
    InsertPowered(kUnknownA);
    folder.TearOnNextCommand();
    // The tear takes the card with this command: the outcome is kNoCard, and later polls and
    // commands see an empty slot.
    EXPECT_EQ(slot.Transmit(kSelectMf).outcome, Outcome::kNoCard);
    EXPECT_FALSE(slot.PollPresence());
    EXPECT_EQ(slot.Transmit(kSelectMf).outcome, Outcome::kNoCard);
    EXPECT_THAT(folder.Exchanges(), ElementsAre("> 00 A4 00 00 02 3F 00", "< (card torn away)"));
    // The tear marker was deleted when the command consumed it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("tear"))) << "a one-shot marker is used up";

    // The same fixture inserted again gets a new stamp, so it counts as a replacement: absent
    // once, then present.
    folder.InsertCard(kUnknownA);
    EXPECT_FALSE(slot.PollPresence());
    EXPECT_TRUE(slot.PollPresence());
    ASSERT_TRUE(slot.PowerUp());
    EXPECT_EQ(slot.Transmit(kSelectMf).response, Hex("6E 00"));
}

// inject writes the marker, marker is the file that must be used up, and firstAnswer is the hex
// response expected for the first command.
struct OneShotCase {
    const char* name;
    void (*inject)(const ControlFolder&);
    const char* marker;
    const char* firstAnswer;
};

void PrintTo(const OneShotCase& c, std::ostream* out)
{
    *out << c.name;
}

class OneShotFaultTest : public SimulatedSlotTest, public ::testing::WithParamInterface<OneShotCase> {};

TEST_P(OneShotFaultTest, AppliesToTheNextCommandOnly)
{
    InsertPowered(kUnknownA);
    GetParam().inject(folder);
    EXPECT_EQ(slot.Transmit(kSelectMf).response, Hex(GetParam().firstAnswer));
    EXPECT_FALSE(std::filesystem::exists(dir.File(GetParam().marker)));
    // The second command gets the plain answer again, which shows the fault applied once.
    EXPECT_EQ(slot.Transmit(kSelectMf).response, Hex("6E 00"));
    EXPECT_THAT(folder.Errors(), IsEmpty());
}

// Extend by 2 puts two zero bytes in front of 6E 00. Truncate keeps the first byte (1) or none
// (0).
INSTANTIATE_TEST_SUITE_P(
    Faults, OneShotFaultTest,
    ::testing::Values(
        OneShotCase{"StatusWord", [](const ControlFolder& f) { f.ForceStatusWordOnce(0x6A82); }, "status-word",
                    "6A 82"},
        OneShotCase{"Truncate", [](const ControlFolder& f) { f.TruncateNextAnswer(1); }, "truncate", "6E"},
        OneShotCase{"TruncateToNothing", [](const ControlFolder& f) { f.TruncateNextAnswer(0); }, "truncate", ""},
        OneShotCase{"Extend", [](const ControlFolder& f) { f.ExtendNextAnswer(2); }, "extend", "00 00 6E 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedSlotTest, MalformedMarkersAreReportedAndIgnored)
{
    InsertPowered(kUnknownA);
    // "6A8" has three digits, "-1" is no size_t, and 70000 does not fit in uint16_t. Each is
    // reported, and the command still gets its unchanged answer.
    dir.Write("status-word", "6A8");
    dir.Write("truncate", "-1");
    dir.Write("extend", "70000");
    EXPECT_EQ(slot.Transmit(kSelectMf).response, Hex("6E 00"));
    // Reports come in the order ApplyOneShotFaults checks the markers: status word, truncate,
    // extend.
    EXPECT_THAT(folder.Errors(),
                ElementsAre("status-word is not four hexadecimal digits: 6A8", "truncate is not a decimal length: -1",
                            "extend is not a decimal count up to 65535: 70000"));
}

TEST_F(SimulatedSlotTest, CommandDelayStaysUntilRemoved)
{
    InsertPowered(kUnknownA);
    EXPECT_EQ(slot.CommandDelay(), std::chrono::milliseconds(0));
    folder.SetCommandDelay(std::chrono::milliseconds(20));
    EXPECT_EQ(slot.CommandDelay(), std::chrono::milliseconds(20));
    EXPECT_EQ(slot.Transmit(kSelectMf).response, Hex("6E 00"));
    // The delay file is read each time but never consumed.
    EXPECT_EQ(slot.CommandDelay(), std::chrono::milliseconds(20)) << "not a one-shot marker";
    folder.ClearCommandDelay();
    EXPECT_EQ(slot.CommandDelay(), std::chrono::milliseconds(0));
    EXPECT_THAT(folder.Errors(), IsEmpty());
}

struct DelayCase {
    const char* content;
    long expectedMs;
    bool reported;
};

void PrintTo(const DelayCase& c, std::ostream* out)
{
    *out << '"' << c.content << '"';
}

class CommandDelayTest : public SimulatedSlotTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(CommandDelayTest, BoundedDecimalMillisecondsElseReportedOnceAndIgnored)
{
    dir.Write("delay", GetParam().content);
    EXPECT_EQ(slot.CommandDelay(), std::chrono::milliseconds(GetParam().expectedMs));
    // A second call with the same bad content must not add a second report, because reportedDelay_
    // remembers it.
    EXPECT_EQ(slot.CommandDelay(), std::chrono::milliseconds(GetParam().expectedMs));
    if (GetParam().reported) {
        ASSERT_EQ(folder.Errors().size(), 1u) << "reported once, not at every command";
        EXPECT_THAT(folder.Errors()[0], HasSubstr("delay is not a decimal count of milliseconds up to 10000"));
    } else {
        EXPECT_THAT(folder.Errors(), IsEmpty());
    }
}

// 10000 is the highest value accepted and 10001 the lowest refused. The 20-digit value overflows
// unsigned, and "" is a file that exists but is empty.
INSTANTIATE_TEST_SUITE_P(Contents, CommandDelayTest,
                         ::testing::Values(DelayCase{"0", 0, false}, DelayCase{"20\n", 20, false},
                                           DelayCase{"10000", 10000, false}, DelayCase{"10001", 0, true},
                                           DelayCase{"99999999999999999999", 0, true}, DelayCase{"-5", 0, true},
                                           DelayCase{"2.5", 0, true}, DelayCase{"", 0, true},
                                           DelayCase{"20ms", 0, true}));

TEST_F(SimulatedSlotTest, BadCardImageIsReportedOnceAndNoCardIsSeen)
{
    // LoadCard throws on the unknown family. Its stamp is remembered, so the second poll neither
    // retries nor reports again.
    dir.Write("card", "family = nonsense\natr = 3B 00\n");
    EXPECT_FALSE(slot.PollPresence());
    EXPECT_FALSE(slot.PollPresence());
    ASSERT_EQ(folder.Errors().size(), 1u);
    EXPECT_THAT(folder.Errors()[0], HasSubstr("card not inserted: "));
    EXPECT_THAT(folder.Errors()[0], HasSubstr("unknown card family 'nonsense'"));

    folder.InsertCard(kUnknownA);
    // InsertCard brings a new stamp, so the earlier failure no longer blocks loading.
    EXPECT_TRUE(slot.PollPresence()) << "a good image replacing a bad one is a card";
}

TEST_F(SimulatedSlotTest, ChannelIsUsbUnlessTheFolderSaysOtherwise)
{
    // (0x0020 << 16) | 3, from the fixture's channel number.
    EXPECT_EQ(slot.ChannelId(), 0x00200003u);
    // The marker is read as hexadecimal and replaces the whole id; clearing it brings back the
    // default.
    folder.SetChannelId(0x00F00001);
    EXPECT_EQ(slot.ChannelId(), 0x00F00001u);
    folder.ClearChannelId();
    EXPECT_EQ(slot.ChannelId(), 0x00200003u);
}

} // namespace
} // namespace sim::ifd
