// The simulated readers through a real pcscd and pcsc-lite: what the card access
// library's PC/SC module will see of them.
#include <reader.h>

#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/sim/card_image.h"
#include "tests/sim/ifd/pcsc_client.h"
#include "tests/sim/ifd/pcscd_harness.h"

namespace sim::ifd {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

const std::string kFixtures = IFD_FIXTURE_DIR;
const std::string kUnknownA = kFixtures + "/unknown-a.card";
const std::string kUnknownB = kFixtures + "/unknown-b.card";
// ATR of the unknown-a fixture, as the status and attribute tests expect it with that card
// inserted.
const Bytes kAtrA = Hex("3B 02 14 50");
// SELECT of file 3F00 by identifier; the unknown-a card answers it with 6E 00 in every test here.
const Bytes kSelectMf = Hex("00 A4 00 00 02 3F 00");

class PcscIntegrationTest : public ::testing::Test {
protected:
    // Each test begins with every reader empty. ResetReaders clears each control folder and throws
    // if pcscd still shows a card.
    void SetUp() override { harness.ResetReaders(); }

    // A card in reader `index`, seen by pcscd.
    void Insert(std::size_t index, const std::string& fixture)
    {
        // Waiting until pcscd itself sees the card keeps a connect right after from racing the
        // reader's polling.
        harness.Reader(index).control.InsertCard(fixture);
        ASSERT_TRUE(harness.WaitForCard(index, true)) << harness.Reader(index).pcscName;
    }
    void Remove(std::size_t index)
    {
        harness.Reader(index).control.RemoveCard();
        ASSERT_TRUE(harness.WaitForCard(index, false)) << harness.Reader(index).pcscName;
    }
    const std::string& Name(std::size_t index) const { return harness.Reader(index).pcscName; }
    const ControlFolder& Control(std::size_t index) const { return harness.Reader(index).control; }

    // All tests share the one static harness, while the fixture gives each test a fresh context.
    PcscdHarness& harness = PcscdEnvironment::Harness();
    PcscContext context;
};

TEST_F(PcscIntegrationTest, ListsEverySimulatedReaderUnderItsName)
{
    ASSERT_EQ(context.Result(), SCARD_S_SUCCESS);
    // pcscd lists each friendly name with the reader index in hex and slot 00, in configuration
    // order.
    EXPECT_THAT(context.Readers(), ElementsAre("Cordalis Sim 1 00 00", "Cordalis Sim 2 01 00", "Cordalis Sim 3 02 00",
                                               "Cordalis Sim 4 03 00"));
}

TEST_F(PcscIntegrationTest, SharedT0ConnectionPowersTheCardAndShowsItsAtr)
{
    Insert(0, kUnknownA);
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    EXPECT_EQ(card.Protocol(), static_cast<DWORD>(SCARD_PROTOCOL_T0));
    const auto status = card.CardStatus();
    ASSERT_EQ(status.rv, SCARD_S_SUCCESS);
    EXPECT_EQ(status.reader, Name(0));
    EXPECT_EQ(status.atr, kAtrA);
    // Only the present and powered bits are checked, so other state bits may vary.
    EXPECT_EQ(status.state & (SCARD_PRESENT | SCARD_POWERED), static_cast<DWORD>(SCARD_PRESENT | SCARD_POWERED));
}

TEST_F(PcscIntegrationTest, SharedConnectionToAnEmptyReaderFindsNoCard)
{
    const PcscCard card(context, Name(1), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    EXPECT_EQ(card.Result(), SCARD_E_NO_SMARTCARD);
}

// One attribute read twice: on a shared handle with the unknown-a card in reader 1, and on a
// direct handle to empty reader 2.
struct AttributeCase {
    const char* name;
    DWORD id;
    const char* withCard;    // hex of the value with a powered card in reader 1
    const char* emptyReader; // hex of the value with no card in reader 2
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const AttributeCase& c, std::ostream* out)
{
    *out << c.name;
}

// DWORD-valued attributes are native 8-byte words on amd64, as a CCID reader gives them;
// the channel is USB (0x0020) with the reader's index as its number.
const AttributeCase kAttributes[] = {
    {"IccPresence", SCARD_ATTR_ICC_PRESENCE, "02", "00"},
    {"IccInterfaceStatus", SCARD_ATTR_ICC_INTERFACE_STATUS, "01", "00"},
    {"AtrString", SCARD_ATTR_ATR_STRING, "3B 02 14 50", ""},
    {"ChannelId", SCARD_ATTR_CHANNEL_ID, "00 00 20 00 00 00 00 00", "01 00 20 00 00 00 00 00"},
    {"VendorName", SCARD_ATTR_VENDOR_NAME, "43 6F 72 64 61 6C 69 73 00", "43 6F 72 64 61 6C 69 73 00"},
    {"VendorIfdVersion", SCARD_ATTR_VENDOR_IFD_VERSION, "00 00 00 01 00 00 00 00", "00 00 00 01 00 00 00 00"},
};

// Adds the attribute parameter to the fixture's per-test reset and context.
class PcscAttributeTest : public PcscIntegrationTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(PcscAttributeTest, SharedHandleWithAPoweredCard)
{
    Insert(0, kUnknownA);
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    std::uint32_t rv = 0;
    // Attribute uses its default 264-byte capacity, enough for every value in the table.
    EXPECT_EQ(card.Attribute(GetParam().id, rv), Hex(GetParam().withCard));
    EXPECT_EQ(rv, SCARD_S_SUCCESS);
}

TEST_P(PcscAttributeTest, DirectHandleOnAnEmptyReader)
{
    // A direct connection with no protocol succeeds without a card, so reader attributes can be
    // read on an empty reader.
    const PcscCard card(context, Name(1), SCARD_SHARE_DIRECT, 0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    std::uint32_t rv = 0;
    EXPECT_EQ(card.Attribute(GetParam().id, rv), Hex(GetParam().emptyReader));
    EXPECT_EQ(rv, SCARD_S_SUCCESS);
}

// Each instance is named after its case, e.g.
// Attributes/PcscAttributeTest.DirectHandleOnAnEmptyReader/ChannelId.
INSTANTIATE_TEST_SUITE_P(Attributes, PcscAttributeTest, ::testing::ValuesIn(kAttributes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcscIntegrationTest, AttributesTheReaderDoesNotHaveAreUnsupported)
{
    const PcscCard card(context, Name(1), SCARD_SHARE_DIRECT, 0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    // Every id in the list must fail as unsupported, and a failure prints the id in hex.
    for (const DWORD id : {SCARD_ATTR_VENDOR_IFD_TYPE, SCARD_ATTR_DEFAULT_CLK, SCARD_ATTR_MAX_DATA_RATE,
                           SCARD_ATTR_POWER_MGMT_SUPPORT, SCARD_ATTR_CHARACTERISTICS, SCARD_ATTR_ICC_TYPE_PER_ATR}) {
        std::uint32_t rv = 0;
        card.Attribute(id, rv);
        EXPECT_EQ(rv, SCARD_E_UNSUPPORTED_FEATURE) << std::hex << id;
    }
}

TEST_F(PcscIntegrationTest, ChannelBufferTooSmallForADword)
{
    const PcscCard card(context, Name(1), SCARD_SHARE_DIRECT, 0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    std::uint32_t rv = 0;
    // Four bytes cannot hold the 8-byte DWORD the channel ID takes on amd64, so the read must
    // report the buffer as too small.
    card.Attribute(SCARD_ATTR_CHANNEL_ID, rv, 4);
    EXPECT_EQ(rv, SCARD_E_INSUFFICIENT_BUFFER);
}

TEST_F(PcscIntegrationTest, ChannelOfAnotherKindComesFromTheControlFolder)
{
    // The channel comes back as an 8-byte little-endian word: 0x00F00002 gives 02 00 F0 00
    // followed by four zero bytes.
    Control(2).SetChannelId(0x00F00002);
    const PcscCard card(context, Name(2), SCARD_SHARE_DIRECT, 0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    std::uint32_t rv = 0;
    EXPECT_EQ(card.Attribute(SCARD_ATTR_CHANNEL_ID, rv), Hex("02 00 F0 00 00 00 00 00"));
}

TEST_F(PcscIntegrationTest, TransmitReachesTheCardAndItsLog)
{
    Insert(0, kUnknownA);
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    std::uint32_t rv = 0;
    // The card's own answer, with the command and answer logged in the control folder, shows the
    // APDU passed through pcscd and the driver unchanged.
    EXPECT_EQ(card.Transmit(kSelectMf, rv), Hex("6E 00"));
    EXPECT_EQ(rv, SCARD_S_SUCCESS);
    EXPECT_THAT(Control(0).Exchanges(), ElementsAre("> 00 A4 00 00 02 3F 00", "< 6E 00"));
}

// The delay is a lower bound only: a loaded machine may take longer, never shorter.
TEST_F(PcscIntegrationTest, CommandDelayHoldsEveryAnswerBack)
{
    Insert(0, kUnknownA);
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    // The delay is set after the connect, so only the three exchanges are timed: 3 × 30 ms gives
    // at least 90 ms.
    Control(0).SetCommandDelay(std::chrono::milliseconds(30));
    std::uint32_t rv = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(card.Transmit(kSelectMf, rv), Hex("6E 00"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    Control(0).ClearCommandDelay();
    // The control folder must have logged no errors across the delayed exchanges.
    EXPECT_THAT(Control(0).Errors(), IsEmpty());
}

TEST_F(PcscIntegrationTest, InjectedStatusWordAndShortAnswerReachTheCaller)
{
    Insert(0, kUnknownA);
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    std::uint32_t rv = 0;
    // Each injection applies to one answer. The forced word replaces 6E 00. Extending by 3 gives
    // 00 00 00 6E 00. Truncating leaves 6E. The fourth exchange is normal again.
    Control(0).ForceStatusWordOnce(0x6A82);
    EXPECT_EQ(card.Transmit(kSelectMf, rv), Hex("6A 82"));
    Control(0).ExtendNextAnswer(3);
    EXPECT_EQ(card.Transmit(kSelectMf, rv), Hex("00 00 00 6E 00"));
    Control(0).TruncateNextAnswer(1);
    EXPECT_EQ(card.Transmit(kSelectMf, rv), Hex("6E"));
    EXPECT_EQ(card.Transmit(kSelectMf, rv), Hex("6E 00"));
}

TEST_F(PcscIntegrationTest, CardThatFallsSilentFailsTheExchange)
{
    Insert(0, kUnknownA);
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    // A mute card gives no answer, so the exchange fails with no bytes and SCARD_E_NOT_TRANSACTED,
    // and the log records the missing answer.
    Control(0).SetMute(true);
    std::uint32_t rv = 0;
    EXPECT_THAT(card.Transmit(kSelectMf, rv), IsEmpty());
    EXPECT_EQ(rv, SCARD_E_NOT_TRANSACTED);
    EXPECT_THAT(Control(0).Exchanges(), ElementsAre("> 00 A4 00 00 02 3F 00", "< (no answer)"));
}

// A mute card with an ATR in its image (the driver withholds it) and one without any.
class PcscMuteCardTest : public PcscIntegrationTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(PcscMuteCardTest, IsPresentAndMuteAndCannotBeConnected)
{
    Control(0).InsertCard(GetParam());
    ASSERT_TRUE(harness.WaitForCard(0, true));
    // With SCARD_STATE_UNAWARE as the known state and a zero time-out, SCardGetStatusChange
    // returns the reader's current state at once.
    SCARD_READERSTATE state{};
    state.szReader = Name(0).c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    ASSERT_EQ(Code(SCardGetStatusChange(context.Get(), 0, &state, 1)), SCARD_S_SUCCESS);
    EXPECT_EQ(state.dwEventState & (SCARD_STATE_PRESENT | SCARD_STATE_MUTE),
              static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_MUTE));
    // Neither fixture yields an ATR through pcscd.
    EXPECT_EQ(state.cbAtr, 0u);
    // pcsc-lite reports a card that gave no ATR as unpowered.
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    EXPECT_EQ(card.Result(), SCARD_W_UNPOWERED_CARD);
    // The connect made pcscd try to power the card, and the log shows the power-up went
    // unanswered.
    EXPECT_THAT(Control(0).ApduLog(), ::testing::Contains("power-up (no answer)"));
}

// The first image comes from the IFD fixture directory and the second from the simulator's card
// directory; the name generator labels them by index.
INSTANTIATE_TEST_SUITE_P(Fixtures, PcscMuteCardTest,
                         ::testing::Values(kFixtures + "/mute.card", std::string(CARDSIM_CARDS_DIR) + "/mute.card"),
                         [](const auto& info) { return info.index == 0 ? "WithAtrInItsImage" : "WithoutAtr"; });

TEST_F(PcscIntegrationTest, TransactionKeepsASecondHandleWaiting)
{
    Insert(0, kUnknownA);
    const PcscCard first(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    // The second handle is opened from its own context, separate from the first.
    PcscContext otherContext;
    const PcscCard second(otherContext, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(first.Result(), SCARD_S_SUCCESS);
    ASSERT_EQ(second.Result(), SCARD_S_SUCCESS);

    ASSERT_EQ(Code(SCardBeginTransaction(first.Get())), SCARD_S_SUCCESS);
    // The second SCardBeginTransaction runs on another thread because it blocks while the first
    // handle holds the card; no result within 500 ms shows it waits.
    auto waiting = std::async(std::launch::async, [&] { return Code(SCardBeginTransaction(second.Get())); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    std::uint32_t rv = 0;
    // Holding the transaction does not stop the holder's own exchanges.
    EXPECT_EQ(first.Transmit(kSelectMf, rv), Hex("6E 00")) << "the holder still exchanges";
    EXPECT_EQ(Code(SCardEndTransaction(first.Get(), SCARD_LEAVE_CARD)), SCARD_S_SUCCESS);
    // Ending the first transaction must free the waiting call within 5 s; the second handle then
    // owns the transaction and ends it.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), SCARD_S_SUCCESS);
    EXPECT_EQ(Code(SCardEndTransaction(second.Get(), SCARD_LEAVE_CARD)), SCARD_S_SUCCESS);
}

TEST_F(PcscIntegrationTest, PulledCardIsReportedRemovedThenAbsent)
{
    Insert(0, kUnknownA);
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    // Remove waits until pcscd sees the reader empty. The old handle then gets
    // SCARD_W_REMOVED_CARD, while a fresh connect finds no card at all.
    Remove(0);
    std::uint32_t rv = 0;
    card.Transmit(kSelectMf, rv);
    EXPECT_EQ(rv, SCARD_W_REMOVED_CARD);
    const PcscCard again(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    EXPECT_EQ(again.Result(), SCARD_E_NO_SMARTCARD);
}

// The driver reports the card gone from the failed exchange on: pcscd marks the reader
// empty at once, so the handle sees no card rather than a removed one.
TEST_F(PcscIntegrationTest, CardTornAwayMidCommandLeavesNoCard)
{
    Insert(0, kUnknownA);
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    Control(0).TearOnNextCommand();
    std::uint32_t rv = 0;
    EXPECT_THAT(card.Transmit(kSelectMf, rv), IsEmpty());
    EXPECT_EQ(rv, SCARD_E_NO_SMARTCARD);
    // Once pcscd's reader state also shows empty, a second exchange on the same handle still
    // reports no card.
    ASSERT_TRUE(harness.WaitForCard(0, false));
    card.Transmit(kSelectMf, rv);
    EXPECT_EQ(rv, SCARD_E_NO_SMARTCARD);
    EXPECT_THAT(Control(0).Exchanges(), ElementsAre("> 00 A4 00 00 02 3F 00", "< (card torn away)"));
}

// The reader's event counter is the high word of the event state.
DWORD EventCounter(DWORD eventState)
{
    // E.g. an event state of 0x00050000 plus flag bits gives counter 5.
    return eventState >> 16;
}

TEST_F(PcscIntegrationTest, RemovalAndReinsertionRaiseTheEventCounter)
{
    Insert(0, kUnknownA);
    SCARD_READERSTATE state{};
    state.szReader = Name(0).c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    ASSERT_EQ(Code(SCardGetStatusChange(context.Get(), 0, &state, 1)), SCARD_S_SUCCESS);
    ASSERT_TRUE(state.dwEventState & SCARD_STATE_PRESENT);
    const DWORD before = EventCounter(state.dwEventState);

    Control(0).RemoveCard();
    // Passing back the last event state without the CHANGED bit makes the call block until the
    // reader differs, for up to 5000 ms.
    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    ASSERT_EQ(Code(SCardGetStatusChange(context.Get(), 5000, &state, 1)), SCARD_S_SUCCESS);
    EXPECT_TRUE(state.dwEventState & SCARD_STATE_EMPTY);
    // The removal raises the counter by one, and the reinsertion below raises it by one more.
    EXPECT_EQ(EventCounter(state.dwEventState), before + 1);

    Control(0).InsertCard(kUnknownB);
    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    ASSERT_EQ(Code(SCardGetStatusChange(context.Get(), 5000, &state, 1)), SCARD_S_SUCCESS);
    EXPECT_TRUE(state.dwEventState & SCARD_STATE_PRESENT);
    EXPECT_EQ(EventCounter(state.dwEventState), before + 2);
    // The ATR now read is the unknown-b card's, not the one inserted first.
    EXPECT_EQ(Bytes(state.rgbAtr, state.rgbAtr + state.cbAtr), Hex("3B 03 41 42 43"));
}

TEST_F(PcscIntegrationTest, CardSwappedBetweenTwoPollsIsSeenAsANewCard)
{
    Insert(0, kUnknownA);
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    // Inserting over a present card swaps it with no empty state in between, so only the ATR shows
    // the change.
    Control(0).InsertCard(kUnknownB); // no removal in between
    SCARD_READERSTATE state{};
    state.szReader = Name(0).c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls with a zero time-out until the new ATR appears or 5 s pass. The comma expression
    // sleeps 50 ms and yields true, so the sleep runs only when the first two conditions keep the
    // loop going.
    do {
        ASSERT_EQ(Code(SCardGetStatusChange(context.Get(), 0, &state, 1)), SCARD_S_SUCCESS);
    } while (Bytes(state.rgbAtr, state.rgbAtr + state.cbAtr) != Hex("3B 03 41 42 43") &&
             std::chrono::steady_clock::now() < deadline &&
             (std::this_thread::sleep_for(std::chrono::milliseconds(50)), true));
    EXPECT_EQ(Bytes(state.rgbAtr, state.rgbAtr + state.cbAtr), Hex("3B 03 41 42 43"));
    std::uint32_t rv = 0;
    card.Transmit(kSelectMf, rv);
    // The handle opened before the swap is treated as belonging to the removed card.
    EXPECT_EQ(rv, SCARD_W_REMOVED_CARD) << "the old handle belongs to the card that left";
}

TEST_F(PcscIntegrationTest, ReconnectResetsOrRepowersTheCard)
{
    Insert(0, kUnknownA);
    PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    // The log is cleared after the connect so only the reconnect's entries are matched.
    Control(0).ClearApduLog();
    DWORD protocol = 0;
    // SCARD_RESET_CARD gives a reset that logs the ATR again, while SCARD_UNPOWER_CARD logs a
    // power-down followed by a fresh power-up.
    ASSERT_EQ(Code(SCardReconnect(card.Get(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_RESET_CARD, &protocol)),
              SCARD_S_SUCCESS);
    EXPECT_THAT(Control(0).ApduLog(), ElementsAre("reset 3B 02 14 50"));
    Control(0).ClearApduLog();
    ASSERT_EQ(Code(SCardReconnect(card.Get(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_UNPOWER_CARD, &protocol)),
              SCARD_S_SUCCESS);
    EXPECT_THAT(Control(0).ApduLog(), ElementsAre("power-down", "power-up 3B 02 14 50"));
    EXPECT_EQ(protocol, static_cast<DWORD>(SCARD_PROTOCOL_T0));
}

// Each card family through pcscd answers byte for byte what its simulator answers
// in-process: the driver carries T=0 exchanges (61xx/9Fxx then GET RESPONSE) unchanged.
struct FamilyCase {
    const char* name;
    const char* fixture; // in tests/sim/cards
    std::vector<const char*> commands;
    // A null entry means that command is checked only against the simulator's answer.
    std::vector<const char*> answers; // what the caller must get, hex
};

void PrintTo(const FamilyCase& c, std::ostream* out)
{
    *out << c.name;
}

// For Cps, SELECT answers 9F 14 with 0x14 = 20 bytes waiting, GET RESPONSE with Le 0x14 fetches
// them, and a read follows. The unknown card answers 6E 00 to both commands.
const FamilyCase kFamilies[] = {
    {"Cps",
     "cps-r.card",
     {"A0 A4 00 00 02 2F 00", "A0 C0 00 00 14", "A0 B0 00 00 0C"},
     {"9F 14", nullptr, "79 0A 4F 08 80 25 00 00 01 01 00 01 90 00"}},
    {"Unknown", "unknown.card", {"00 A4 04 00 02 3F 00", "00 C0 00 00 14"}, {"6E 00", "6E 00"}},
};

class PcscFamilyTest : public PcscIntegrationTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(PcscFamilyTest, SelectAndGetResponseAsTheSimulatorAnswersThem)
{
    const std::string fixture = std::string(CARDSIM_CARDS_DIR) + "/" + GetParam().fixture;
    // The same card image loaded and powered in-process acts as the oracle: each command goes to
    // it first, and pcscd must return the same bytes.
    const auto oracle = LoadCard(fixture);
    oracle->PowerOn();
    Insert(0, fixture);
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    // The ATR over pcscd must equal the in-process card's.
    EXPECT_EQ(card.CardStatus().atr, oracle->Atr());
    Control(0).ClearApduLog();

    std::vector<std::string> expectedLog;
    for (std::size_t i = 0; i < GetParam().commands.size(); ++i) {
        const Bytes command = Hex(GetParam().commands[i]);
        const Bytes expected = oracle->Transmit(command).value();
        std::uint32_t rv = 0;
        const Bytes answer = card.Transmit(command, rv);
        EXPECT_EQ(rv, SCARD_S_SUCCESS) << GetParam().commands[i];
        EXPECT_EQ(answer, expected) << GetParam().commands[i];
        if (GetParam().answers[i] != nullptr) {
            EXPECT_EQ(answer, Hex(GetParam().answers[i]));
        }
        // The expected log follows the oracle's answers in order, one command line and one answer
        // line per exchange.
        expectedLog.push_back("> " + ToHex(command));
        expectedLog.push_back("< " + ToHex(expected));
    }
    EXPECT_EQ(Control(0).Exchanges(), expectedLog);
}

TEST_F(PcscIntegrationTest, CpsGetResponseFetchesTheTwentyByteHeaderOnce)
{
    Insert(0, std::string(CARDSIM_CARDS_DIR) + "/cps-r.card");
    const PcscCard card(context, Name(0), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    std::uint32_t rv = 0;
    ASSERT_EQ(card.Transmit(Hex("A0 A4 00 00 02 2F 00"), rv), Hex("9F 14"));
    const Bytes header = card.Transmit(Hex("A0 C0 00 00 14"), rv);
    // 22 bytes are the 20-byte header plus the 90 00 status word.
    ASSERT_EQ(header.size(), 22u);
    EXPECT_EQ(Bytes(header.end() - 2, header.end()), Hex("90 00"));
    // The first GET RESPONSE consumed the pending data, so a second one gets 67 00.
    EXPECT_EQ(card.Transmit(Hex("A0 C0 00 00 14"), rv), Hex("67 00")) << "nothing is pending any more";
}

INSTANTIATE_TEST_SUITE_P(Families, PcscFamilyTest, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcscIntegrationTest, ReaderControlIsRefused)
{
    const PcscCard card(context, Name(1), SCARD_SHARE_DIRECT, 0);
    ASSERT_EQ(card.Result(), SCARD_S_SUCCESS);
    unsigned char out[16];
    // The sentinel 99 is not checked; only the return code matters.
    DWORD returned = 99;
    const unsigned char in[] = {0x01};
    // Any control code on a direct handle must be refused as unsupported.
    EXPECT_EQ(Code(SCardControl(card.Get(), SCARD_CTL_CODE(1), in, sizeof in, out, sizeof out, &returned)),
              SCARD_E_UNSUPPORTED_FEATURE);
}

} // namespace
} // namespace sim::ifd
