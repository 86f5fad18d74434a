// The exchange message on a PC/SC reader: transmission retries, CR values, card removal.
#include <gmock/gmock.h>

#include <memory>

#include "cardaccess/pcsc/connection.h"
#include "cardaccess/pcsc/pcsc_module.h"
#include "cardaccess/pcsc/reader_table.h"
#include "cardaccess/pcsc/sessions.h"
#include "tests/cardaccess/component/pcsc_fixture.h"

using fakepcsc::Fn;
using Bytes = std::vector<uint8_t>;

namespace {

// The simulated unknown card answers with this ATR, and Ready checks that OnPCSC returns exactly
// these bytes.
const Bytes kAtr = {0x3B, 0x02, 0x14, 0x50};

class PcscExchangeTest : public PcscLibraryTest {
protected:
    // A registered reader holding an unknown card, its implicit session and exclusivity
    // taken and the card powered.
    uint16_t Ready(uint16_t repetitions, uint16_t tempo = 50)
    {
        // The library is ended first because the loop tests call Ready once per case, so each case
        // registers the reader and takes the implicit session from an ended library.
        FinBrimsel();
        const uint16_t num = Register("Lecteur A", tempo, repetitions);
        EXPECT_EQ(GestionImplicitePCSC(num), 0);
        uint8_t atr[32];
        uint16_t length = 0;
        EXPECT_EQ(OnPCSC(num, atr, &length), 0);
        EXPECT_EQ(Bytes(atr, atr + length), kAtr);
        // Calls and delays are cleared here so that the counts in each test cover only the
        // exchange under test, not the registration and power-on.
        fakepcsc::ClearCalls();
        sleeps_.clear();
        return num;
    }
    void SetUp() override
    {
        PcscLibraryTest::SetUp();
        fakepcsc::AddReader("Lecteur A");
        card_ = fakepcsc::InsertCard("Lecteur A", std::make_unique<sim::UnknownCard>(kAtr));
    }
    struct Result {
        uint16_t code;
        Bytes response;
    };
    // The capacity goes in through length and the response length comes back through it. It must
    // not exceed 300, the size of the local buffer.
    Result Exchange(uint16_t num, const Bytes& request, DWORD capacity = 300)
    {
        uint8_t response[300] = {};
        DWORD length = capacity;
        const uint16_t code = PCSC_Echange(num, request.data(), static_cast<DWORD>(request.size()), response, &length);
        return {code, Bytes(response, response + length)};
    }
    sim::CardSimulator* card_ = nullptr;
};

TEST_F(PcscExchangeTest, ProtocolMismatchRetriesWithOneReconnectionAfterTheFirst)
{
    struct Case {
        uint16_t repetitions;
        size_t transmissions;
    };
    // transmissions is both the number of forced protocol-mismatch failures and the number of
    // transmissions expected: R - 1 attempts with a floor of 2, so R = 0 to 3 give 2 and R = 10
    // gives 9.
    const Case cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {10, 9}};
    for (const Case& c : cases) {
        const uint16_t num = Ready(c.repetitions);
        // Exactly as many failures are forced as attempts are expected, so one attempt too many
        // would meet a success and raise the transmit count.
        fakepcsc::ForceResult(Fn::Transmit, static_cast<LONG>(SCARD_E_PROTO_MISMATCH),
                              static_cast<int>(c.transmissions));
        const uint8_t header[5] = {0x00, 0xB0, 0x00, 0x00, 0x04};
        uint8_t data[8];
        uint16_t length = 0;
        // The result of SortantPCSC is not checked here; only the order and number of the PC/SC
        // calls are.
        SortantPCSC(num, header, data, &length);
        std::vector<std::string> names = fakepcsc::CallNames();
        std::vector<std::string> transmitsAndReconnects;
        for (const std::string& name : names)
            if (name == "SCardTransmit" || name == "SCardReconnect") transmitsAndReconnects.push_back(name);
        // A reconnection follows only the first failed transmission; every later attempt is a bare
        // transmission.
        std::vector<std::string> expected{"SCardTransmit", "SCardReconnect"};
        for (size_t i = 1; i < c.transmissions; ++i) expected.push_back("SCardTransmit");
        // What follows the last failure (the card state test) may reconnect again.
        ASSERT_GE(transmitsAndReconnects.size(), expected.size()) << "R=" << c.repetitions;
        // Only the leading calls are compared, because calls after the last failure may add
        // reconnections.
        transmitsAndReconnects.resize(expected.size());
        EXPECT_EQ(transmitsAndReconnects, expected) << "R=" << c.repetitions;
        EXPECT_EQ(CountCalls(Fn::Transmit), c.transmissions) << "R=" << c.repetitions;
        // Each transmission comes with one 50 ms delay, the tempo Ready was given.
        EXPECT_EQ(std::count(sleeps_.begin(), sleeps_.end(), 50u), static_cast<long>(c.transmissions))
            << "R=" << c.repetitions;
    }
}

// Which PC/SC codes give another attempt: a transmission retries a timeout, a
// sharing violation, a protocol mismatch or a reader not ready (at most R - 1 times);
// a connection retries a timeout, a reader not ready or a mute card (at most R times);
// any other code ends the attempts at once.
TEST_F(PcscExchangeTest, RetrySetsOfTheTransmissionAndTheConnection)
{
    struct Case {
        const char* name;
        Fn fn;
        LONG code;
        size_t attempts;
    };
    // With R = 4, a retried transmit code gives 3 attempts (R - 1), a retried connect code gives 4
    // (R), and any other code gives 1.
    const Case cases[] = {
        {"transmit timeout", Fn::Transmit, SCARD_E_TIMEOUT, 3},
        {"transmit waited too long", Fn::Transmit, SCARD_F_WAITED_TOO_LONG, 3},
        {"transmit sharing violation", Fn::Transmit, SCARD_E_SHARING_VIOLATION, 3},
        {"transmit not ready", Fn::Transmit, SCARD_E_NOT_READY, 3},
        {"transmit card removed", Fn::Transmit, SCARD_W_REMOVED_CARD, 1},
        {"transmit no card", Fn::Transmit, SCARD_E_NO_SMARTCARD, 1},
        {"transmit mute card", Fn::Transmit, SCARD_W_UNRESPONSIVE_CARD, 1},
        {"connect timeout", Fn::Connect, SCARD_E_TIMEOUT, 4},
        {"connect not ready", Fn::Connect, SCARD_E_NOT_READY, 4},
        {"connect mute card", Fn::Connect, SCARD_W_UNRESPONSIVE_CARD, 4},
        {"connect sharing violation", Fn::Connect, SCARD_E_SHARING_VIOLATION, 1},
        {"connect no card", Fn::Connect, SCARD_E_NO_SMARTCARD, 1},
    };
    for (const Case& c : cases) {
        const uint16_t num = Ready(4);
        // The retry functions take the reader's table position, not its number.
        const int position = PositionParNumero(num);
        ASSERT_GE(position, 0);
        // As many forced failures as attempts allowed: a code retried once too often meets
        // a success and shows in the count.
        fakepcsc::ForceResult(c.fn, c.code, static_cast<int>(c.attempts));
        LONG rc = SCARD_S_SUCCESS;
        if (c.fn == Fn::Transmit) {
            const uint8_t commande[5] = {0x00, 0xB0, 0x00, 0x00, 0x04};
            uint8_t reponse[8];
            DWORD longueur = sizeof reponse;
            rc = usPCSC_SCARDTRANSMIT_Retry(position, commande, sizeof commande, reponse, &longueur);
        } else {
            rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, 4);
        }
        EXPECT_EQ(rc, c.code) << c.name;
        EXPECT_EQ(CountCalls(c.fn), c.attempts) << c.name;
        // A single attempt records no delay; otherwise there is one delay per attempt, so a
        // connect timeout records 4.
        EXPECT_EQ(sleeps_.size(), c.attempts == 1 ? 0u : c.attempts) << c.name;
    }
}

TEST_F(PcscExchangeTest, RequestTable)
{
    const uint16_t num = Ready(3);
    // The reader's counter is read once, before the cases; successful answers echo it in their
    // third byte.
    const uint8_t counter = TableLecteurs[PositionParNumero(num)].compteur;
    struct Case {
        const char* name;
        Bytes request;
        uint16_t code;
        Bytes responseStart;
        size_t responseLength;
    };
    // A nonzero first byte answers CR 3, a coupler above 1 or an unknown command answers CR 2, and
    // requests too short for their command return 0x9100 with no response. For an instruction,
    // byte 3 is a counter: counter + 1 answers CR 22, while 0 lets the instruction through, and
    // the unknown card's 0x6E00 follows the three prefix bytes.
    const Case cases[] = {
        {"forbidden command", {1, 0, 22}, 0, {3}, 1},
        {"coupler above 1", {0, 2, 22}, 0, {2}, 1},
        {"unknown command", {0, 0, 99}, 0, {2}, 1},
        {"instruction request too short", {0, 0, 0}, 0x9100, {}, 0},
        {"instruction without instruction", {0, 0, 1, 0}, 0, {19, 3, counter}, 3},
        {"counter changed", {0, 0, 1, static_cast<uint8_t>(counter + 1), 0x00, 0xB0, 0, 0, 4}, 0, {22, 3, counter}, 3},
        {"presence", {0, 0, 22}, 0, {0, 3, counter}, 3},
        {"power-off request of 3 bytes", {0, 0, 21}, 0x9100, {}, 0},
        {"power-off parameter 2", {0, 0, 21, 2}, 0, {2}, 1},
        {"instruction out", {0, 0, 1, 0, 0x00, 0xB0, 0, 0, 4}, 0, {0, 3, counter, 0x6E, 0x00}, 5},
    };
    for (const Case& c : cases) {
        const Result result = Exchange(num, c.request);
        EXPECT_EQ(result.code, c.code) << c.name;
        EXPECT_EQ(result.response.size(), c.responseLength) << c.name;
        EXPECT_TRUE(std::equal(c.responseStart.begin(), c.responseStart.end(), result.response.begin())) << c.name;
    }
}

TEST_F(PcscExchangeTest, InstructionOverTheLimitIsRefusedUnsent)
{
    const uint16_t num = Ready(3);
    // P3 is 0xFF and the padding makes 4 + 269 bytes: 4 request bytes, 5 header bytes and 264 data
    // bytes. The request is refused with CR 19 before any SCardTransmit.
    Bytes request = {0, 0, 0, 0, 0x00, 0xD6, 0x00, 0x00, 0xFF};
    request.resize(4 + 269, 0x11);
    const Result result = Exchange(num, request);
    EXPECT_EQ(result.code, 0);
    ASSERT_FALSE(result.response.empty());
    EXPECT_EQ(result.response[0], 19);
    EXPECT_EQ(CountCalls(Fn::Transmit), 0u);
}

TEST_F(PcscExchangeTest, InstructionInWithP3ZeroIsSentAsFourBytes)
{
    const uint16_t num = Ready(3);
    card_->ClearLog();
    // With P3 = 0, the card receives only the four bytes CLA INS P1 P2.
    const Result result = Exchange(num, {0, 0, 0, 0, 0x80, 0xA8, 0x00, 0x00, 0x00});
    EXPECT_EQ(result.code, 0);
    ASSERT_EQ(card_->Log().size(), 1u);
    EXPECT_EQ(card_->Log()[0].command, (Bytes{0x80, 0xA8, 0x00, 0x00}));
}

TEST_F(PcscExchangeTest, ResponseLargerThanTheCapacityGives9003)
{
    const uint16_t num = Ready(3);
    // The answer would take 5 bytes (3 prefix bytes plus 2 status bytes), one more than the
    // capacity of 4, so the code is 0x9003 and the length comes back 0.
    const Result result = Exchange(num, {0, 0, 1, 0, 0x00, 0xB0, 0, 0, 4}, 4);
    EXPECT_EQ(result.code, 0x9003);
    EXPECT_TRUE(result.response.empty());
}

TEST_F(PcscExchangeTest, PowerOffAnswersCr18OrCr0ByItsParameter)
{
    const uint16_t num = Ready(3);
    // Parameter 0 answers CR 18 and parameter 1 answers CR 0; the second byte is 1 in both.
    Result result = Exchange(num, {0, 0, 21, 0});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(Bytes(result.response.begin(), result.response.begin() + 2), (Bytes{18, 1}));
    result = Exchange(num, {0, 0, 21, 1});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(Bytes(result.response.begin(), result.response.begin() + 2), (Bytes{0, 1}));
}

TEST_F(PcscExchangeTest, CardPulledDuringATransmissionGivesCardChanged)
{
    const uint16_t num = Ready(3);
    // Either CR is accepted, but it must agree with the second byte: 17 when that byte is 1,
    // otherwise 22.
    card_->TearOnNextCommand();
    const Result result = Exchange(num, {0, 0, 1, 0, 0x00, 0xB0, 0, 0, 4});
    EXPECT_EQ(result.code, 0);
    ASSERT_EQ(result.response.size(), 3u);
    EXPECT_TRUE(result.response[0] == 22 || result.response[0] == 17) << int(result.response[0]);
    EXPECT_EQ(result.response[0], result.response[1] == 1 ? 17 : 22);
}

TEST_F(PcscExchangeTest, PowerOnTwiceReturnsTheSameAtrWithoutReconnecting)
{
    const uint16_t num = Ready(3);
    uint8_t atr[32];
    uint16_t length = 0;
    // A second power-on returns the ATR recorded by the first, with no reconnection and no status
    // query.
    EXPECT_EQ(OnPCSC(num, atr, &length), 0);
    EXPECT_EQ(Bytes(atr, atr + length), kAtr);
    EXPECT_EQ(CountCalls(Fn::Reconnect), 0u);
    EXPECT_EQ(CountCalls(Fn::Status), 0u) << "the recorded ATR is returned";
}

TEST_F(PcscExchangeTest, ExchangeNeedsConnectionAndExclusivity)
{
    // The reader is only registered: without a session the exchange check answers 179, with a
    // session but no exclusivity 180, and with exclusivity 0.
    const uint16_t num = Register("Lecteur A");
    uint8_t state = 0;
    uint16_t counter = 0;
    EXPECT_EQ(TestPresencePCSC(num, &state, &counter), 179);
    G_Brimsel.modeAcces = 2;
    uint16_t session = 0;
    uint8_t index = 0;
    ASSERT_EQ(OuvrirSessionPCSC(num, "APPLI", &session, &index), 0);
    EXPECT_EQ(TestPresencePCSC(num, &state, &counter), 180);
    ASSERT_EQ(DebutExcluPCSC(num, session), 0);
    EXPECT_EQ(TestPresencePCSC(num, &state, &counter), 0);
    EXPECT_EQ(FinExcluPCSC(num), 0);
    EXPECT_EQ(FermerSessionPCSC(num, session), 0);
}

} // namespace
