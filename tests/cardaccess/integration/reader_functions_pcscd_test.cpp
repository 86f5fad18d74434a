// The reader functions against a real pcscd hosting simulated readers: list, register by
// name, power on, exchange with a CPS, then the card removed and inserted again.
#include <gmock/gmock.h>

#include <cstring>
#include <string>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/api/lecteurs.h"
#include "tests/cardaccess/support/trace_capture.h"
#include "tests/sim/card_simulator.h"
#include "tests/sim/ifd/pcscd_harness.h"

namespace {

using sim::ifd::PcscdEnvironment;
using sim::ifd::PcscdHarness;

// Registers the pcscd environment with gtest, so the daemon and its simulated readers are set up
// before the tests run. The returned pointer is not used again; keeping it in a namespace-scope
// constant makes the call run at static initialization.
const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

const std::string kCps = std::string(CARDSIM_CARDS_DIR) + "/cps-r.card";
// SELECT with class A0, P1 and P2 zero, Lc 2 and file identifier 2F 00. These seven bytes are
// passed with sizeof as their length.
constexpr uint8_t kSelectDir[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00};
// GET RESPONSE asking for 0x14 = 20 bytes, matching the 9F 14 status that the SELECT answers. The
// card sends 20 data bytes plus two status bytes, which is the 22 checked in SelectDir.
constexpr uint8_t kGetResponse[] = {0xA0, 0xC0, 0x00, 0x00, 0x14};

class ReaderFunctionsPcscdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset the readers first so that no card is left from an earlier test, then finish the
        // library so that the first L_Init of each test is numbered 1, as the tests expect.
        harness.ResetReaders();
        FinBrimsel();
    }
    void TearDown() override { FinBrimsel(); }

    const std::string& Name(std::size_t index) const { return harness.Reader(index).pcscName; }

    // An ASSERT inside a void helper only returns from the helper, so a test that calls it goes on
    // running after a timeout, with the failure recorded.
    void Insert(std::size_t index, const std::string& fixture)
    {
        harness.Reader(index).control.InsertCard(fixture);
        ASSERT_TRUE(harness.WaitForCard(index, true));
    }
    void Remove(std::size_t index)
    {
        harness.Reader(index).control.RemoveCard();
        ASSERT_TRUE(harness.WaitForCard(index, false));
    }

    // SELECT EF-DIR then GET RESPONSE of its 20-byte header.
    void SelectDir(uint16_t num)
    {
        // L_Entrant sends a command that carries data and gets back only the status words, with
        // their count in swLength.
        uint8_t sw[2] = {};
        uint16_t swLength = 0;
        ASSERT_EQ(L_Entrant(num, kSelectDir, sizeof kSelectDir, sw, &swLength), 0);
        EXPECT_EQ(swLength, 2);
        EXPECT_EQ(sw[0], 0x9F);
        EXPECT_EQ(sw[1], 0x14);
        uint8_t header[258];
        // length goes in as the buffer's capacity and comes back as the number of bytes received.
        uint16_t length = sizeof header;
        ASSERT_EQ(L_Sortant(num, kGetResponse, header, &length), 0);
        // 20 header bytes, then the status 90 00 at indexes 20 and 21.
        ASSERT_EQ(length, 22);
        EXPECT_EQ(header[20], 0x90);
        EXPECT_EQ(header[21], 0x00);
    }

    // One harness is shared by all tests through the global environment, which is why SetUp resets
    // its readers.
    PcscdHarness& harness = PcscdEnvironment::Harness();
    // Built before SetUp runs, so the trace configuration is in place before the library is
    // finished and used.
    catest::TraceCapture traces_;
};

TEST_F(ReaderFunctionsPcscdTest, ListsTheSimulatedReadersWithTheirCards)
{
    // Only reader 1 gets a card, so reader 0 is the empty one checked after the loop.
    Insert(1, kCps);
    uint16_t count = 0;
    // A null list asks only for the count. The second call fills a vector of exactly that size.
    ASSERT_EQ(L_ListeLecteurs(TYPE_LECTEUR_PCSC, nullptr, &count), 0);
    ASSERT_EQ(count, harness.Readers().size());
    std::vector<InfosLecteur> list(count);
    ASSERT_EQ(L_ListeLecteurs(TYPE_LECTEUR_PCSC, list.data(), &count), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].nom, Name(i));
        EXPECT_EQ(list[i].mode_acces, 1) << "a USB reader: known type";
        // No reader has been registered with L_Init in this test.
        EXPECT_EQ(list[i].is_init, 0);
    }
    EXPECT_EQ(list[0].type_carte, TYPE_CARTE_AUCUNE);
    EXPECT_EQ(list[1].type_carte, TYPE_CARTE_CPS);

    InfosLecteur info{};
    ASSERT_EQ(L_InfosLecteur(Name(1).c_str(), &info), 0);
    EXPECT_EQ(info.type_carte, TYPE_CARTE_CPS);
    EXPECT_EQ(info.is_init, 0);
}

TEST_F(ReaderFunctionsPcscdTest, RegistersByNamePowersOnAndExchangesWithTheCps)
{
    Insert(0, kCps);
    // The fixture is loaded separately, as the oracle whose ATR the powered card must return.
    const auto oracle = sim::LoadCard(kCps);
    uint16_t num = 0;
    ASSERT_EQ(L_Init(Name(0).c_str(), 0, 100, 3, &num), 0);
    ASSERT_EQ(num, 1);
    uint16_t again = 0;
    // Registering the same name a second time returns the number already given, not a new one.
    ASSERT_EQ(L_Init(Name(0).c_str(), 0, 100, 3, &again), 0);
    EXPECT_EQ(again, num);

    uint8_t atr[32];
    uint16_t atrLength = sizeof atr;
    // atrLength goes in as the buffer's capacity and comes back as the ATR length.
    ASSERT_EQ(L_On(num, atr, &atrLength), 0);
    EXPECT_EQ(sim::Bytes(atr, atr + atrLength), oracle->Atr());
    uint8_t state = 0;
    ASSERT_EQ(L_Etat(num, &state), 0);
    EXPECT_EQ(state, 3);

    // Clearing the log makes the recorded exchanges start at the first command of SelectDir.
    harness.Reader(0).control.ClearApduLog();
    SelectDir(num);
    // The fourth exchange, the 20-byte answer, is not compared.
    EXPECT_THAT(harness.Reader(0).control.Exchanges(),
                ::testing::ElementsAre("> A0 A4 00 00 02 2F 00", "< 9F 14", "> A0 C0 00 00 14", ::testing::_));
}

TEST_F(ReaderFunctionsPcscdTest, RemovedCardIsReportedAndTheReinsertedOneWorks)
{
    Insert(0, kCps);
    uint16_t num = 0;
    ASSERT_EQ(L_Init(Name(0).c_str(), 0, 100, 3, &num), 0);
    uint8_t atr[32];
    uint16_t atrLength = sizeof atr;
    ASSERT_EQ(L_On(num, atr, &atrLength), 0);
    uint8_t state = 0;
    uint16_t before = 0;
    // The counter's value before removal. The test only requires that it changes, not by how much.
    ASSERT_EQ(L_CompteurEtat(num, &state, &before), 0);

    Remove(0);
    uint16_t counter = 0;
    EXPECT_EQ(L_CompteurEtat(num, &state, &counter), 0);
    EXPECT_EQ(state, 0);
    EXPECT_NE(counter, before);
    uint8_t sw[2] = {};
    uint16_t swLength = 0;
    // With the card gone, both the exchange and power-on return 66.
    EXPECT_EQ(L_Entrant(num, kSelectDir, sizeof kSelectDir, sw, &swLength), 66);
    atrLength = sizeof atr;
    EXPECT_EQ(L_On(num, atr, &atrLength), 66);

    Insert(0, kCps);
    atrLength = sizeof atr;
    // The reinserted card powers on under the same reader number, with no new L_Init.
    ASSERT_EQ(L_On(num, atr, &atrLength), 0);
    EXPECT_GT(atrLength, 0);
    uint16_t after = 0;
    ASSERT_EQ(L_CompteurEtat(num, &state, &after), 0);
    EXPECT_EQ(state, 3);
    EXPECT_NE(after, counter);
    SelectDir(num);
}

TEST_F(ReaderFunctionsPcscdTest, MuteCardAnswers68)
{
    Insert(0, std::string(CARDSIM_CARDS_DIR) + "/mute.card");
    uint16_t num = 0;
    ASSERT_EQ(L_Init(Name(0).c_str(), 0, 10, 1, &num), 0);
    uint8_t atr[32];
    uint16_t atrLength = sizeof atr;
    // The mute card makes power-on return 68 and sets the ATR length to 0.
    EXPECT_EQ(L_On(num, atr, &atrLength), 68);
    EXPECT_EQ(atrLength, 0);
}

TEST_F(ReaderFunctionsPcscdTest, ReaderOfUnknownChannelTypeIsListedButNotRegistered)
{
    harness.Reader(2).control.SetChannelId(0x00F00002); // a channel type no reader kind has
    InfosLecteur info{};
    ASSERT_EQ(L_InfosLecteur(Name(2).c_str(), &info), 181) << "neither a known PC/SC type nor a manager resource";
    uint16_t num = 0x7777;
    // The failing L_Init writes 0 over the 0x7777 sentinel, so num does not keep its previous
    // value.
    EXPECT_EQ(L_Init(Name(2).c_str(), 0, 100, 3, &num), 181);
    EXPECT_EQ(num, 0);
    // An empty name passes over it and takes the first reader of known type.
    ASSERT_EQ(L_Init("", 0, 100, 3, &num), 0);
    EXPECT_EQ(num, 1);
    InfosLecteur first{};
    ASSERT_EQ(L_InfosLecteur(Name(0).c_str(), &first), 0);
    // num_lect shows that the reader registered by the empty name is reader 0.
    EXPECT_EQ(first.num_lect, 1);
}

TEST_F(ReaderFunctionsPcscdTest, WarmAndColdResetsReachTheCard)
{
    Insert(0, kCps);
    uint16_t num = 0;
    ASSERT_EQ(L_Init(Name(0).c_str(), 0, 100, 3, &num), 0);
    uint8_t atr[32];
    uint16_t atrLength = sizeof atr;
    ASSERT_EQ(L_On(num, atr, &atrLength), 0);
    const sim::ifd::ControlFolder& control = harness.Reader(0).control;

    // Pairs a reset type with the text that the first line of the simulator's APDU log must start
    // with.
    struct Case {
        uint16_t type;
        const char* firstLogLine;
    };
    for (const Case& c : {Case{1, "reset "}, Case{2, "power-down"}}) {
        control.ClearApduLog();
        EXPECT_EQ(L_Reset(num, c.type), 0) << c.type;
        const std::vector<std::string> log = control.ApduLog();
        ASSERT_FALSE(log.empty()) << c.type;
        // rfind with position 0 only matches at the start, so it returns 0 exactly when the line
        // begins with the expected text.
        EXPECT_EQ(log.front().rfind(c.firstLogLine, 0), 0u) << c.type << ": " << log.front();
        // The card must still answer after each kind of reset.
        SelectDir(num);
    }
    // Reset type 3 is refused with 96.
    EXPECT_EQ(L_Reset(num, 3), 96);
}

} // namespace
