// The reader model behind Echange, with an unknown-family card in resource CPS1.
#include "tests/sim/torvex/torvex_double_test_support.h"

namespace sim::torvex::testing {
namespace {

// The ATR of the unknown-card fixture; a successful power-on answers the 3-byte header followed by
// these 4 bytes.
const Bytes kAtr{0x3B, 0x02, 0x14, 0x50};
// Requests read as [first byte, coupler, command]: coupler 3, command 0x14 for power-on and 0x16
// for presence, logged as 20 and 22 in decimal.
const Bytes kPowerOn{0x00, 0x03, 0x14};
const Bytes kPresence{0x00, 0x03, 0x16};

// Takes head by value, so callers can pass a temporary header and get back a new vector.
Bytes Concat(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class TorvexDoubleExchange : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        // echange refuses a session without the exclusivity, so every test here starts holding it
        // on CPS1 through session_.
        session_ = OpenExclusive("APPLI", "CPS1");
    }
    Bytes Send(const Bytes& request)
    {
        Bytes response;
        // Only the TVX_OK path is checked here; Send returns the response already cut to its
        // written length.
        EXPECT_EQ(Exchange(session_, request, response), TVX_OK);
        return response;
    }
    std::uint16_t session_ = 0;
};

TEST_F(TorvexDoubleExchange, EmptyReaderAnswersStateZero)
{
    // With no card, the state and the counter are both 0, and power-on answers no ATR.
    EXPECT_EQ(Send(kPresence), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(Send(kPowerOn), (Bytes{0x00, 0x00, 0x00}));
    // An instruction to an empty reader answers CR 0x17 with state 0 and counter 0.
    EXPECT_EQ(Send({0x00, 0x03, 0x01, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x04}), (Bytes{0x17, 0x00, 0x00}));
    // A power-off with parameter 1 on an empty reader succeeds and changes nothing.
    EXPECT_EQ(Send({0x00, 0x03, 0x15, 0x01}), (Bytes{0x00, 0x00, 0x00}));
}

TEST_F(TorvexDoubleExchange, PowerOnThenInstructionsOutAndInReachTheCard)
{
    InsertCardFromFixture("CPS1", FixturePath("unknown_card.txt"));
    EXPECT_EQ(Send(kPresence), (Bytes{0x00, 0x01, 0x01})); // insertion counted
    // The state goes from 1 to 3 and the counter from 1 to 2: one for the insertion and one for
    // the power change.
    EXPECT_EQ(Send(kPowerOn), Concat({0x00, 0x03, 0x02}, kAtr));
    // Asked through the alias R1, CardState reads the same resource as CPS1.
    EXPECT_EQ(CardState("R1"), 3);

    const Bytes readBinary{0x00, 0xB0, 0x00, 0x00, 0x04};
    // Command 0x01 carries this read and 0x00 the write below. A fourth byte of 0 is accepted
    // here, and the cases below also accept the current counter. The card's two status bytes, 6E
    // 00, follow the header.
    EXPECT_EQ(Send(Concat({0x00, 0x03, 0x01, 0x00}, readBinary)), (Bytes{0x00, 0x03, 0x02, 0x6E, 0x00}));
    const Bytes update{0x00, 0xD6, 0x00, 0x00, 0x02, 0xAA, 0xBB};
    EXPECT_EQ(Send(Concat({0x00, 0x03, 0x00, 0x02}, update)), (Bytes{0x00, 0x03, 0x02, 0x6E, 0x00}));
    // A case-1 command: the P3 byte of 0 is dropped, so the card receives only the 4 header bytes,
    // as log[2] shows.
    const Bytes caseOne{0x00, 0x44, 0x00, 0x00, 0x00}; // P3 0 and no data: 4 bytes reach the card
    EXPECT_EQ(Send(Concat({0x00, 0x03, 0x00, 0x00}, caseOne)), (Bytes{0x00, 0x03, 0x02, 0x6E, 0x00}));

    // The card's log keeps each command that reached it, in order; the three instructions give
    // three entries.
    const auto& log = Card("CPS1")->Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].command, readBinary);
    EXPECT_EQ(log[1].command, update);
    EXPECT_EQ(log[2].command, (Bytes{0x00, 0x44, 0x00, 0x00}));
}

TEST_F(TorvexDoubleExchange, EachRequestOnAPoweredCardGivesItsResponse)
{
    struct Case {
        const char* what;
        Bytes request;
        Bytes response;
        std::uint8_t counterAfter;
    };
    const Bytes header{0x00, 0xB0, 0x00, 0x00, 0x04};
    // Each case starts from a fresh double with only CPS1, so after insertion (counter 1) and
    // power-on (counter 2), counterAfter shows whether the request changed anything. For example,
    // a power-off moves the counter from 2 to 3 and the state from 3 to 1.
    const Case cases[] = {
        {"forbidden command", {0x01, 0x03, 0x16}, {0x03}, 2},
        {"unknown command", {0x00, 0x03, 0x09}, {0x02}, 2},
        {"power off with parameter 2", {0x00, 0x03, 0x15, 0x02}, {0x02}, 2},
        {"instruction without header", {0x00, 0x03, 0x01, 0x00}, {0x13, 0x03, 0x02}, 2},
        {"instruction with a stale counter", Concat({0x00, 0x03, 0x01, 0x05}, header), {0x16, 0x03, 0x02}, 2},
        {"instruction with the counter", Concat({0x00, 0x03, 0x01, 0x02}, header), {0x00, 0x03, 0x02, 0x6E, 0x00}, 2},
        {"presence", {0x00, 0x03, 0x16}, {0x00, 0x03, 0x02}, 2},
        {"own power off", {0x00, 0x03, 0x15, 0x01}, {0x00, 0x01, 0x03}, 3},
        {"power off by another", {0x00, 0x03, 0x15, 0x00}, {0x12, 0x01, 0x03}, 3},
        {"power on again", {0x00, 0x03, 0x14}, Concat({0x00, 0x03, 0x02}, kAtr), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset also drops R1 and LOG_MO1; the single row re-added uses the default typeCanal of 1
        // and portCom of 0.
        Reset();
        AddResource({.alias = "CPS1", .name = "CPS1"});
        session_ = OpenExclusive("APPLI", "CPS1");
        InsertCardFromFixture("CPS1", FixturePath("unknown_card.txt"));
        ASSERT_EQ(Send(kPowerOn), Concat({0x00, 0x03, 0x02}, kAtr));
        // Refused requests (first byte not 0, unknown command, power-off parameter 2) answer a
        // single byte with no state or counter. Power-on on a card already powered keeps the
        // counter at 2.
        EXPECT_EQ(Send(c.request), c.response);
        EXPECT_EQ(Counter("CPS1"), c.counterAfter);
    }
}

TEST_F(TorvexDoubleExchange, UnpoweredAndMuteCardsAnswerMute)
{
    InsertCardFromFixture("CPS1", FixturePath("unknown_card.txt"));
    const Bytes instruction{0x00, 0x03, 0x01, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x04};
    // An instruction to an unpowered card answers CR 0x11 with state 1 and counter 1.
    EXPECT_EQ(Send(instruction), (Bytes{0x11, 0x01, 0x01}));

    InsertCardFromFixture("CPS1", FixturePath("mute_card.txt")); // removal and insertion: 2 changes
    // The mute card still gives its ATR on power-on, but with CR 0x11 and state 1; the counter is
    // 3 after the swap.
    EXPECT_EQ(Send(kPowerOn), Concat({0x11, 0x01, 0x03}, kAtr));
    EXPECT_EQ(Send(instruction), (Bytes{0x11, 0x01, 0x03}));

    InsertCardFromFixture("CPS1", FixturePath("unknown_card.txt"));
    // A second swap takes the counter to 5, and power-on brings it to 6 with state 3.
    ASSERT_EQ(Send(kPowerOn), Concat({0x00, 0x03, 0x06}, kAtr));
    Card("CPS1")->SetMute(true); // powered, then silent
    EXPECT_EQ(Send(instruction), (Bytes{0x11, 0x03, 0x06}));
    // Power-on on a powered card that went mute powers it off: state 1, counter 7. The repeat on
    // the next line changes nothing more.
    EXPECT_EQ(Send(kPowerOn), Concat({0x11, 0x01, 0x07}, kAtr)); // powered off: a change
    EXPECT_EQ(Send(kPowerOn), Concat({0x11, 0x01, 0x07}, kAtr));
}

TEST_F(TorvexDoubleExchange, ACardTornAwayMidCommandIsAbsentAndCounted)
{
    // The card is inserted through the alias and read back through the name.
    InsertCardFromFixture("R1", FixturePath("unknown_card.txt"));
    ASSERT_EQ(Send(kPowerOn), Concat({0x00, 0x03, 0x02}, kAtr));
    Card("CPS1")->TearOnNextCommand();
    // The tear makes the card absent: CR 0x17 and state 0, with the counter at 3 for the lost
    // card.
    EXPECT_EQ(Send({0x00, 0x03, 0x01, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x04}), (Bytes{0x17, 0x00, 0x03}));
    EXPECT_EQ(Send(kPresence), (Bytes{0x00, 0x00, 0x03}));
    // The torn card still sits in the resource, so removing it counts once more, from 3 to 4. The
    // second removal finds nothing and leaves the counter at 4.
    RemoveCard("CPS1");
    EXPECT_EQ(Counter("CPS1"), 4);
    RemoveCard("CPS1"); // nothing left to remove: no change
    EXPECT_EQ(Counter("CPS1"), 4);
}

TEST_F(TorvexDoubleExchange, CounterWrapsAfter255)
{
    auto card = std::make_unique<UnknownCard>(Bytes{0x3B, 0x00});
    const CardSimulator* inserted = card.get();
    // From 0xFE, the insertion gives 0xFF and the power-on wraps to 0x00, the third byte of the
    // answer.
    SetCounter("CPS1", 0xFE);
    InsertCard("R1", std::move(card)); // an alias names its resource
    EXPECT_EQ(Card("CPS1"), inserted);
    EXPECT_EQ(Send(kPowerOn), (Bytes{0x00, 0x03, 0x00, 0x3B, 0x00}));
}

TEST_F(TorvexDoubleExchange, NothingIsWrittenPastTheResponseCapacity)
{
    // Here the response length is the capacity given in. The 3-byte header must fit before
    // anything is written, and on refusal the length is left as given.
    InsertCardFromFixture("CPS1", FixturePath("unknown_card.txt"));
    struct Case {
        const char* what;
        Bytes request;
        std::uint32_t capacity;
        std::uint16_t code;
        Bytes response; // when the code is 0
    };
    // Worked sizes: the ATR needs 3 + 4 = 7 bytes, so 6 is refused. The read with P3 0 needs 3 + 2
    // status bytes = 5, so 4 is refused. A one-byte refusal answer fits in 3.
    const Case cases[] = {
        {"no room for the header", kPresence, 2, TVX_ERR_TAMPON_TROP_PETIT, {}},
        {"no room at all", kPresence, 0, TVX_ERR_TAMPON_TROP_PETIT, {}},
        {"header only", kPresence, 3, TVX_OK, {0x00, 0x01, 0x01}},
        {"one byte answer", {0x02, 0x03, 0x16}, 3, TVX_OK, {0x03}},
        {"ATR one byte short", kPowerOn, 6, TVX_ERR_TAMPON_TROP_PETIT, {}},
        {"ATR exactly", kPowerOn, 7, TVX_OK, Concat({0x00, 0x03, 0x02}, kAtr)},
        {"data one byte short",
         {0x00, 0x03, 0x01, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x00},
         4,
         TVX_ERR_TAMPON_TROP_PETIT,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes buffer(kTorvexTailleEchange, 0xEE);
        std::uint32_t requestLength = static_cast<std::uint32_t>(c.request.size());
        std::uint32_t responseLength = c.capacity;
        EXPECT_EQ(tvx_.echange(session_, 0, c.request.data(), &requestLength, buffer.data(), &responseLength), c.code);
        // On refusal nothing may be written at all, so the untouched tail is compared from byte 0.
        const std::size_t written = c.code == TVX_OK ? c.response.size() : 0;
        if (c.code == TVX_OK) {
            EXPECT_EQ(responseLength, c.response.size());
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + written), c.response);
        } else {
            EXPECT_EQ(responseLength, c.capacity);
        }
        EXPECT_EQ(Bytes(buffer.begin() + written, buffer.end()), Bytes(kTorvexTailleEchange - written, 0xEE));
    }
}

TEST_F(TorvexDoubleExchange, ExchangeNeedsAKnownSessionHoldingTheExclusivity)
{
    // SetUp gave session 1 on CPS1; OTHER gets 2 without the exclusivity, and APPLI gets 3 on
    // LOG_MO1, so 4 is unknown.
    InsertCardFromFixture("CPS1", FixturePath("unknown_card.txt"));
    std::uint16_t withoutExclusivity = 0;
    ASSERT_EQ(tvx_.ouvrirSession("OTHER", "CPS1", &withoutExclusivity, nullptr), TVX_OK);
    const std::uint16_t onOtherResource = OpenExclusive("APPLI", "LOG_MO1");

    Bytes response;
    EXPECT_EQ(Exchange(static_cast<std::uint16_t>(onOtherResource + 1), kPresence, response), TVX_ERR_SESSION_INCONNUE);
    EXPECT_EQ(Exchange(withoutExclusivity, kPresence, response), TVX_ERR_SANS_EXCLU);
    // A refused exchange leaves the whole prefilled buffer untouched.
    EXPECT_EQ(response, Bytes(kTorvexTailleEchange, 0xEE));
    // LOG_MO1 has no card, so it answers state 0 even though CPS1 holds one.
    EXPECT_EQ(Exchange(onOtherResource, kPresence, response), TVX_OK); // its own reader: empty
    EXPECT_EQ(response, (Bytes{0x00, 0x00, 0x00}));
}

TEST_F(TorvexDoubleExchange, MalformedCallsAreRefusedWithoutAnAnswer)
{
    InsertCardFromFixture("CPS1", FixturePath("unknown_card.txt"));
    struct Case {
        const char* what;
        Bytes request;
        std::uint32_t requestLength;
        std::uint16_t zero;
    };
    // The second argument must be 0, and the request must be 3 to 300 bytes long. A power-off must
    // be exactly 4 bytes, and an instruction needs more than its 3-byte prefix.
    const Case cases[] = {
        {"second argument not 0", kPresence, 3, 1},
        {"request of 2 bytes", kPresence, 2, 0},
        {"request over 300 bytes", Bytes(301, 0x00), 301, 0},
        {"power off of 3 bytes", {0x00, 0x03, 0x15}, 3, 0},
        {"power off of 5 bytes", {0x00, 0x03, 0x15, 0x01, 0x00}, 5, 0},
        {"instruction of 3 bytes", {0x00, 0x03, 0x01}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes buffer(kTorvexTailleEchange, 0xEE);
        std::uint32_t requestLength = c.requestLength;
        std::uint32_t responseLength = kTorvexTailleEchange;
        EXPECT_EQ(tvx_.echange(session_, c.zero, c.request.data(), &requestLength, buffer.data(), &responseLength),
                  TVX_ERR_PARAMETRE);
        // Each refusal writes nothing into the response buffer.
        EXPECT_EQ(buffer, Bytes(kTorvexTailleEchange, 0xEE));
    }
    std::uint32_t requestLength = 3, responseLength = kTorvexTailleEchange;
    Bytes buffer(kTorvexTailleEchange);
    EXPECT_EQ(tvx_.echange(session_, 0, nullptr, &requestLength, buffer.data(), &responseLength), TVX_ERR_PARAMETRE);
    EXPECT_EQ(tvx_.echange(session_, 0, kPresence.data(), nullptr, buffer.data(), &responseLength), TVX_ERR_PARAMETRE);
    EXPECT_EQ(tvx_.echange(session_, 0, kPresence.data(), &requestLength, nullptr, &responseLength), TVX_ERR_PARAMETRE);
    EXPECT_EQ(tvx_.echange(session_, 0, kPresence.data(), &requestLength, buffer.data(), nullptr), TVX_ERR_PARAMETRE);
    // The counter is still 1 from the insertion alone; no refused call reached the card.
    EXPECT_EQ(Counter("CPS1"), 1); // no refused call touched the card
}

TEST_F(TorvexDoubleExchange, CallLogShowsCouplerAndCommand)
{
    // Drops the calls SetUp made, so the log holds only the two exchanges below.
    ClearCalls();
    Bytes response;
    // Coupler 7 is accepted, and the logged arguments take it from the request's second byte.
    ASSERT_EQ(Exchange(session_, {0x00, 0x07, 0x14}, response), TVX_OK);
    // One forced code: the next Echange answers 0x0BAD without touching the buffer, and later
    // calls behave normally again.
    ForceCodes(EntryPoint::Echange, {0x0BAD});
    EXPECT_EQ(Exchange(session_, kPresence, response), 0x0BAD);
    EXPECT_EQ(response, Bytes(kTorvexTailleEchange, 0xEE));
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].entry, "Echange");
    EXPECT_EQ(calls[0].arguments, "session=" + std::to_string(session_) + " coupleur=7 commande=20");
    EXPECT_EQ(calls[0].code, TVX_OK);
    EXPECT_EQ(calls[1].arguments, "session=" + std::to_string(session_) + " coupleur=3 commande=22");
    EXPECT_EQ(calls[1].code, 0x0BAD);
}

} // namespace
} // namespace sim::torvex::testing
