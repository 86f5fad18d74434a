// The five reader operations over the exchange message, driven through a scripted
// transport: what is sent, and how each response is judged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/readers/exchange_message.h"
#include "cardaccess/readers/exchange_operations.h"
#include "tests/cardaccess/support/trace_capture.h"

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;

namespace {

// One canned transport answer. A nonzero code is returned as the send result without touching the
// response buffer or its length. With code 0, the bytes are copied in and become the response
// length.
struct Scripted {
    CodeRetourBrimsel code = 0;
    Bytes response;
};

// Answers are consumed first in, first out, one per send. Every request is recorded, including
// refused ones. The availability value is what the Disponible callback returns, so a nonzero value
// lets a test make the transport unavailable.
struct TransportScript {
    std::deque<Scripted> answers;
    std::vector<Bytes> requests;
    CodeRetourBrimsel availability = 0;
};
// The transport callbacks are plain functions, so they reach the current test's script through
// this pointer. SetUp sets it and TearDown clears it.
TransportScript* g_script = nullptr;
uint8_t g_request[kTailleMessageEchange];
uint8_t g_response[kTailleMessageEchange];

// The request is recorded before the answer queue is checked, so an unexpected exchange still
// appears in the requests and also fails the test, returning 65.
CodeRetourBrimsel ScriptSend(uint16_t, const uint8_t* request, uint16_t length, uint8_t* response,
                             uint16_t* responseLength)
{
    g_script->requests.emplace_back(request, request + length);
    // The operations must pass the full buffer capacity as the response length on every send; a
    // shortened length is reported here.
    EXPECT_EQ(*responseLength, kTailleMessageEchange);
    if (g_script->answers.empty()) {
        ADD_FAILURE() << "unexpected exchange";
        return 65;
    }
    const Scripted answer = g_script->answers.front();
    g_script->answers.pop_front();
    // A failing code leaves the response and its length as the caller set them. This lets the
    // tests see how each operation handles a transport error that carries no response.
    if (answer.code != 0) return answer.code;
    std::memcpy(response, answer.response.data(), answer.response.size());
    *responseLength = static_cast<uint16_t>(answer.response.size());
    return 0;
}
// Every request in these tests starts with the bytes 0 and 5; the second byte matches the value
// returned here.
uint8_t ScriptCoupler(uint16_t)
{
    return 0x05;
}
CodeRetourBrimsel ScriptAvailable(uint16_t)
{
    return g_script->availability;
}
void NoTrace(uint16_t) {}
void NoEndTrace(uint16_t, CodeRetourBrimsel, uint8_t, uint16_t) {}

// The two transports differ only in the response check and in the failure flag. With the flag set,
// InstructionInWantsExactlyFiveBytes shows the length left untouched on failure, while the PC/SC
// transport zeroes it.
TransportEchange MakeTransport(bool managerLike)
{
    TransportEchange t{};
    t.texteOn = "On Test";
    t.texteEntrant = "L_Entrant Test";
    t.texteEntrantSortie = "L_Entrant Test";
    t.requete = g_request;
    t.reponse = g_response;
    t.Disponible = ScriptAvailable;
    t.Coupleur = ScriptCoupler;
    t.Envoie = ScriptSend;
    t.Controle = managerLike ? usControleReponseTorvex : usControleReponsePCSC;
    t.TraceTestPresence = NoTrace;
    t.TraceFinTestPresence = NoEndTrace;
    t.longueurEntrantGardeeEnEchec = managerLike;
    return t;
}

// Builds a response laid out as CR, state, counter, then data. For example, Header(0, 3, 2, {0x90,
// 0x00}) gives {0, 3, 2, 0x90, 0x00}.
Bytes Header(uint8_t cr, uint8_t state, uint8_t counter, Bytes data = {})
{
    Bytes r;
    r.reserve(3 + data.size());
    r.push_back(cr);
    r.push_back(state);
    r.push_back(counter);
    for (uint8_t b : data) r.push_back(b);
    return r;
}

class ExchangeOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FinBrimsel clears global reader state left by earlier tests before tables for one reader
        // are grown.
        FinBrimsel();
        ASSERT_TRUE(GrowPerReaderTables(1));
        // The counter holds the next free reader number, so 2 makes reader 1 the only valid
        // number, as FrameTest's number check shows.
        G_usCompteurLecteurs = 2;
        // Bytes the script does not write keep 0xEE, so they show up if an operation reads past
        // the response length.
        std::memset(g_response, 0xEE, sizeof g_response);
        g_script = &script_;
    }
    void TearDown() override
    {
        // A scripted answer left unused means the operation sent fewer exchanges than the test
        // expects.
        EXPECT_TRUE(script_.answers.empty()) << "scripted answers left over";
        g_script = nullptr;
        FinBrimsel();
    }
    TransportScript script_;
    TransportEchange pcsc_ = MakeTransport(false);
    TransportEchange manager_ = MakeTransport(true);
};

// The rows trace the two checks. {17, 0, 1, ...} gives 68 for PC/SC, which reports CR 17 even with
// state 0. The manager check gives 66, judging state 0 before the CR. A lone nonzero CR gives 65,
// and CR 0 with no state byte gives 64.
TEST_F(ExchangeOperationsTest, ResponseChecksJudgeStateThenCr)
{
    struct Case {
        Bytes response;
        CodeRetourBrimsel pcsc, manager;
    };
    const Case cases[] = {
        {{0, 3, 1}, 0, 0},
        {{17, 3, 1}, 68, 68},
        {{19, 1, 1}, 65, 65},
        {{0, 0, 1}, 66, 66},
        {{17, 0, 1, 0x6E, 0x00}, 68, 66},
        {{0, 0, 1}, 66, 66}, // no byte 3 written: not read
        {{3}, 65, 65},       // CR alone
        {{0}, 64, 64},       // CR 0 without state: wrong length
        {{}, 64, 64},
    };
    for (const Case& c : cases) {
        // Stale bytes are set to 0x6E, which is nonzero. The second {0, 0, 1} row proves that
        // nothing past the given length is read.
        std::memset(g_response, 0x6E, sizeof g_response); // stale bytes must not count
        if (!c.response.empty()) std::memcpy(g_response, c.response.data(), c.response.size());
        const auto length = static_cast<uint16_t>(c.response.size());
        EXPECT_EQ(usControleReponsePCSC(g_response, length), c.pcsc) << ::testing::PrintToString(c.response);
        EXPECT_EQ(usControleReponseTorvex(g_response, length), c.manager) << ::testing::PrintToString(c.response);
    }
}

TEST_F(ExchangeOperationsTest, InstructionOutAcceptsOnlyHeaderSwOrAllData)
{
    struct Case {
        uint8_t p3;
        size_t responseLength; // total, header included
        CodeRetourBrimsel result;
        uint16_t outLength;
    };
    // Only three lengths are accepted: the header alone, header plus 2 status bytes, or header
    // plus P3 data plus 2. P3 0 stands for 256, so 261 = 3 + 258. P3 255 needs 260. Any other
    // length gives 64 with length 0.
    const Case cases[] = {
        {4, 3, 0, 0},   {4, 5, 0, 2},     {4, 9, 0, 6},  {4, 4, 64, 0}, {4, 8, 64, 0},
        {4, 10, 64, 0}, {0, 261, 0, 258}, {0, 7, 64, 0}, {0, 5, 0, 2},  {255, 260, 0, 257},
    };
    for (const Case& c : cases) {
        Bytes response = Header(0, 3, 9);
        // Each filler byte equals its index, so data[k] is k + 3. The last data byte at outLength
        // - 1 is therefore outLength + 2; for example, 6 bytes end with 8.
        for (size_t i = 3; i < c.responseLength; ++i) response.push_back(static_cast<uint8_t>(i));
        script_.answers.push_back({0, response});
        const uint8_t header[5] = {0xBC, 0xB0, 0x00, 0x00, c.p3};
        uint8_t data[260] = {};
        uint16_t length = 0x7777, counter = 0;
        EXPECT_EQ(InstructionSortante(manager_, 1, header, data, &length, &counter), c.result)
            << "P3 " << int(c.p3) << ", response " << c.responseLength;
        EXPECT_EQ(length, c.outLength);
        EXPECT_EQ(counter, 9) << "the manager member copies the counter whatever the result";
        if (c.result == 0 && c.outLength > 0) {
            EXPECT_EQ(data[0], 3);
            EXPECT_EQ(data[c.outLength - 1], static_cast<uint8_t>(c.outLength + 2));
        }
    }
    ASSERT_FALSE(script_.requests.empty());
    // The outgoing request is 0, 5, 1, 0 followed by the five header bytes unchanged, P3 0xFF
    // included. The last case is the one checked.
    EXPECT_EQ(script_.requests.back(), (Bytes{0, 5, 1, 0, 0xBC, 0xB0, 0x00, 0x00, 0xFF}));
}

TEST_F(ExchangeOperationsTest, InstructionInWantsExactlyFiveBytes)
{
    // P3 is 2 and the instruction carries its 2 data bytes. The request carries all 7 bytes after
    // 0, 5, 0, 0.
    const uint8_t instruction[] = {0x00, 0x20, 0x00, 0x00, 0x02, 0x12, 0x34};
    script_.answers.push_back({0, Header(0, 3, 2, {0x90, 0x00})});
    uint8_t sw[2] = {};
    uint16_t length = 0;
    EXPECT_EQ(InstructionEntrante(pcsc_, 1, instruction, sizeof instruction, sw, &length), 0);
    EXPECT_EQ(length, 2);
    EXPECT_THAT(sw, ElementsAre(0x90, 0x00));
    EXPECT_EQ(script_.requests[0], (Bytes{0, 5, 0, 0, 0x00, 0x20, 0x00, 0x00, 0x02, 0x12, 0x34}));

    // The three rejected responses are one status byte, three bytes, and none. Each is tried on
    // both transports to show the length handling on failure.
    for (const Bytes& wrong : {Header(0, 3, 2, {0x90}), Header(0, 3, 2, {0x90, 0x00, 0x00}), Header(0, 3, 2)}) {
        script_.answers.push_back({0, wrong});
        length = 0x7777;
        EXPECT_EQ(InstructionEntrante(pcsc_, 1, instruction, sizeof instruction, sw, &length), 64);
        EXPECT_EQ(length, 0) << "the PC/SC member zeroes the length on failure";
        script_.answers.push_back({0, wrong});
        length = 0x7777;
        EXPECT_EQ(InstructionEntrante(manager_, 1, instruction, sizeof instruction, sw, &length), 64);
        EXPECT_EQ(length, 0x7777) << "the manager member leaves it";
    }
}

TEST_F(ExchangeOperationsTest, InstructionLongerThanTheRequestIsRefusedUnsent)
{
    // 297 bytes are refused with 101 before any send, so requests stays empty.
    const Bytes instruction(297, 0x11);
    uint8_t sw[2];
    uint16_t length = 0;
    EXPECT_EQ(InstructionEntrante(pcsc_, 1, instruction.data(), 297, sw, &length), 101);
    EXPECT_TRUE(script_.requests.empty());
}

TEST_F(ExchangeOperationsTest, TransportFailureIsReturnedAsConverted)
{
    script_.answers.push_back({192, {}});
    uint8_t state = 0xAA;
    uint16_t counter = 0xAAAA;
    // The transport's 192 comes back as is, and the state output is left unwritten.
    EXPECT_EQ(TestPresence(pcsc_, 1, &state, &counter), 192);
    EXPECT_EQ(state, 0xAA);
    script_.availability = 98;
    // With availability 98, both operations return 98 without sending. Only the first presence
    // test's request is recorded.
    EXPECT_EQ(TestPresence(manager_, 1, &state, &counter), 98);
    EXPECT_EQ(MiseHorsTension(manager_, 1), 98);
    EXPECT_EQ(script_.requests.size(), 1u) << "an unavailable transport sends nothing";
}

TEST_F(ExchangeOperationsTest, PresenceTestStoresStateAndCounter)
{
    // The state and counter come from response bytes 1 and 2. They are also stored in reader 1's
    // table entry. The request is just 0, 5, 22.
    script_.answers.push_back({0, Header(0, 1, 0x42)});
    uint8_t state = 0;
    uint16_t counter = 0;
    EXPECT_EQ(TestPresence(pcsc_, 1, &state, &counter), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(counter, 0x42);
    EXPECT_EQ(DonneesDuLecteur(1)->etatCarte, 1);
    EXPECT_EQ(DonneesDuLecteur(1)->compteurEtat, 0x42);
    EXPECT_EQ(script_.requests[0], (Bytes{0, 5, 22}));

    script_.answers.push_back({0, Header(0, 0, 0x43)});
    EXPECT_EQ(TestPresence(pcsc_, 1, &state, &counter), 0) << "an empty reader is no error";
    EXPECT_EQ(state, 0);
    // A nonzero CR with state 0 still fails with 65; only CR 0 with state 0 is an empty reader.
    script_.answers.push_back({0, Header(23, 0, 0x43)});
    EXPECT_EQ(TestPresence(pcsc_, 1, &state, &counter), 65);
}

TEST_F(ExchangeOperationsTest, PowerOnTwiceSendsNothingWhileTheCounterStays)
{
    const Bytes atr = {0x3F, 0x65, 0x25, 0x00, 0x2C, 0x09, 0x69, 0x90, 0x00};
    // The first power-on sends 20 and then a presence test, 22. The presence counter 7 is stored
    // as the power-on counter.
    script_.answers.push_back({0, Header(0, 3, 7, atr)});
    script_.answers.push_back({0, Header(0, 3, 7)}); // presence after power-on
    uint8_t out[32] = {};
    uint16_t length = 0;
    EXPECT_EQ(MiseSousTension(pcsc_, 1, out, &length), 0);
    EXPECT_EQ(Bytes(out, out + length), atr);
    EXPECT_EQ(DonneesDuLecteur(1)->compteurMiseSousTension, 7);
    EXPECT_THAT(script_.requests, ElementsAre(Bytes{0, 5, 20}, Bytes{0, 5, 22}));

    script_.requests.clear();
    // The presence counter still equals the stored 7, so only the presence test is sent. The
    // earlier ATR is returned.
    script_.answers.push_back({0, Header(0, 3, 7)});
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(MiseSousTension(pcsc_, 1, out, &length), 0);
    EXPECT_EQ(Bytes(out, out + length), atr);
    EXPECT_THAT(script_.requests, ElementsAre(Bytes{0, 5, 22})) << "only the presence test";

    // The card was swapped: the counter moved, so it is powered again.
    const Bytes newAtr = {0x3B, 0x10, 0x96};
    script_.requests.clear();
    // A presence counter of 9 differs from the stored 7. The call therefore sends presence,
    // power-on, and presence again, and stores 9.
    script_.answers.push_back({0, Header(0, 3, 9)});
    script_.answers.push_back({0, Header(0, 3, 9, newAtr)});
    script_.answers.push_back({0, Header(0, 3, 9)});
    EXPECT_EQ(MiseSousTension(pcsc_, 1, out, &length), 0);
    EXPECT_EQ(Bytes(out, out + length), newAtr);
    EXPECT_EQ(script_.requests.size(), 3u);
    EXPECT_EQ(DonneesDuLecteur(1)->compteurMiseSousTension, 9);
}

TEST_F(ExchangeOperationsTest, PowerOnRefusesAnAtrOver32Bytes)
{
    const Bytes atr(33, 0x3B);
    // An ATR of 33 bytes exceeds the 32-byte output. It gives 64 with length 0, copies nothing,
    // and does not mark the reader powered.
    script_.answers.push_back({0, Header(0, 3, 1, atr)});
    uint8_t out[32];
    std::memset(out, 0xCC, sizeof out);
    uint16_t length = 0x7777;
    EXPECT_EQ(MiseSousTension(manager_, 1, out, &length), 64);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(out[0], 0xCC) << "nothing copied";
    EXPECT_NE(DonneesDuLecteur(1)->sousTension, 1);
}

TEST_F(ExchangeOperationsTest, PowerOnOfAMuteCardGives68)
{
    // CR 17 wins over the ATR bytes that follow it. The result is 68 with the length zeroed.
    script_.answers.push_back({0, Header(17, 3, 1, {0x3B, 0x00})});
    uint8_t out[32];
    uint16_t length = 0x7777;
    EXPECT_EQ(MiseSousTension(pcsc_, 1, out, &length), 68);
    EXPECT_EQ(length, 0);
}

TEST_F(ExchangeOperationsTest, PowerOffClearsThePoweredFlagWhateverTheResult)
{
    // The flag is cleared even though the send fails with 192. The request is 0, 5, 21, 1.
    DonneesDuLecteur(1)->sousTension = 1;
    script_.answers.push_back({192, {}});
    EXPECT_EQ(MiseHorsTension(pcsc_, 1), 192);
    EXPECT_EQ(DonneesDuLecteur(1)->sousTension, 0);
    EXPECT_EQ(script_.requests[0], (Bytes{0, 5, 21, 1}));
}

} // namespace
