// Through a real pcscd: a card pulled out at every command of its start (the driver's
// tear marker lets the first commands through) answers 66 for each family; a mute card
// answers 68 whatever the card before it, pulled or powered off by the library; and pcscd
// restarting under a started card: the library recovers on its own at the next card
// start, with no reader list call and no library restart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"
#include "tests/cardaccess/support/trace_capture.h"
#include "tests/sim/ifd/pcscd_harness.h"

namespace {

using sim::ifd::PcscdEnvironment;
using sim::ifd::PcscdHarness;

const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

// The first reader of the machine's pcscd, emptied, with no library started.
class PcscdReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.ResetReaders();
        FinBrimsel();
    }
    void TearDown() override { FinBrimsel(); }

    // A new card in the first reader and a fresh library with that reader registered.
    uint16_t Insert(const std::string& fixture)
    {
        FinBrimsel();
        // The card before it goes out first, so that pcscd shows the change.
        harness.Reader(0).control.RemoveCard();
        EXPECT_TRUE(harness.WaitForCard(0, false));
        harness.Reader(0).control.InsertCard(std::string(CARDSIM_CARDS_DIR) + "/" + fixture);
        EXPECT_TRUE(harness.WaitForCard(0, true));
        uint16_t num = 0;
        EXPECT_EQ(L_Init(harness.Reader(0).pcscName.c_str(), 0, 100, 3, &num), 0);
        return num;
    }
    std::size_t Commands() const
    {
        std::size_t n = 0;
        for (const std::string& line : harness.Reader(0).control.Exchanges())
            if (line.rfind("> ", 0) == 0) ++n;
        return n;
    }
    bool Torn() const
    {
        for (const std::string& line : harness.Reader(0).control.ApduLog())
            if (line == "< (card torn away)") return true;
        return false;
    }

    PcscdHarness& harness = PcscdEnvironment::Harness();
    catest::TraceCapture traces_;
};

class PulledCardPcscdTest : public PcscdReaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PulledCardPcscdTest, AtEveryCommandOfTheStartAnswers66)
{
    // The commands of a whole start, as each case's start makes them (the process's
    // first start of a generation-2 card reads one command more).
    uint16_t num = Insert(GetParam());
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    num = Insert(GetParam());
    harness.Reader(0).control.ClearApduLog();
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    const std::size_t commands = Commands();
    ASSERT_GT(commands, 1u);

    for (std::size_t k = 0; k < commands; ++k) {
        SCOPED_TRACE("card pulled at command " + std::to_string(k + 1) + " of " + std::to_string(commands));
        num = Insert(GetParam());
        harness.Reader(0).control.ClearApduLog();
        harness.Reader(0).control.TearAfterCommands(k);
        EXPECT_EQ(M_Mst(num, nullptr), 66);
        EXPECT_TRUE(Torn()) << "the start reached the pulling command";
    }
}

INSTANTIATE_TEST_SUITE_P(Families, PulledCardPcscdTest, testing::Values("cps-r.card", "orvane2-r.card", "orvane1.card"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             const std::string name = info.param;
                             return name == "cps-r.card"       ? std::string("Cps")
                                    : name == "orvane2-r.card" ? std::string("Orvane2")
                                                               : std::string("Orvane1");
                         });

class MuteCardPcscdTest : public PulledCardPcscdTest {};

// A card that never answers is a mute card, not a pulled one: the card starts answer
// 68 with the record of no card, and a pulled card before it changes nothing of that.
TEST_F(MuteCardPcscdTest, StartsAnswer68WithTheRecordOfNoCard)
{
    const uint8_t none[4] = {255, 0, 0, 0};
    for (const bool pulledBefore : {false, true}) {
        SCOPED_TRACE(pulledBefore ? "after a card pulled during its start" : "first card");
        uint16_t num = Insert("cps-r.card");
        if (pulledBefore) {
            harness.Reader(0).control.TearAfterCommands(1);
            ASSERT_EQ(M_Mst(num, nullptr), 66);
        }
        // The mute card goes in the same registered reader.
        harness.Reader(0).control.RemoveCard();
        ASSERT_TRUE(harness.WaitForCard(0, false));
        harness.Reader(0).control.InsertCard(std::string(CARDSIM_CARDS_DIR) + "/mute.card");
        ASSERT_TRUE(harness.WaitForCard(0, true));
        if (!pulledBefore) num = Insert("mute.card");

        uint8_t state[4] = {9, 9, 9, 9};
        EXPECT_EQ(C_Mst(num, state, nullptr), 68);
        EXPECT_EQ(std::memcmp(state, none, 4), 0);
        EXPECT_EQ(M_Mst(num, nullptr), 68);
        EXPECT_EQ(C_Mst(num, state, nullptr), 68);
        EXPECT_EQ(std::memcmp(state, none, 4), 0);
    }
}

// How the card before the mute one was powered off by the library, which leaves the
// reader's handle in direct mode: a session ended by M_Off or C_Off, or a card of no
// family whose failed start powered it off.
struct PowerOffBefore {
    const char* name;
    const char* fixture;
    uint16_t start; // M_Mst on the card before
    uint16_t (*off)(uint16_t);
};

const PowerOffBefore kPowerOffs[] = {
    {"MOffAfterItsStart", "cps-r.card", 0, M_Off},
    {"COffAfterItsStart", "cps-r.card", 0, C_Off},
    {"NoFamilyStartFailed", "unknown.card", 35, nullptr},
};

class MuteAfterPowerOffPcscdTest : public PcscdReaderTest,
                                   public ::testing::WithParamInterface<std::tuple<PowerOffBefore, bool>> {
protected:
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : traces_.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// A mute card put in a reader whose card before the library powered off is still a
// mute card: the first card start answers 68 with the record of no card, as every
// later one, and M_Mst's 68 powers nothing off.
TEST_P(MuteAfterPowerOffPcscdTest, TheFirstStartAnswers68)
{
    const PowerOffBefore& before = std::get<0>(GetParam());
    const bool firstIsMMst = std::get<1>(GetParam());
    const uint8_t none[4] = {255, 0, 0, 0};
    const uint16_t num = Insert(before.fixture);
    ASSERT_EQ(M_Mst(num, nullptr), before.start);
    if (before.off != nullptr) {
        ASSERT_EQ(before.off(num), 0);
    }

    // The mute card goes in the same registered reader, with no library restart.
    harness.Reader(0).control.RemoveCard();
    ASSERT_TRUE(harness.WaitForCard(0, false));
    harness.Reader(0).control.InsertCard(std::string(CARDSIM_CARDS_DIR) + "/mute.card");
    ASSERT_TRUE(harness.WaitForCard(0, true));
    traces_.Clear();

    uint8_t state[4] = {9, 9, 9, 9};
    if (firstIsMMst) {
        EXPECT_EQ(M_Mst(num, nullptr), 68);
        EXPECT_FALSE(Logged("API = C_Off")) << "a mute card is not powered off";
    } else {
        EXPECT_EQ(C_Mst(num, state, nullptr), 68);
        EXPECT_EQ(std::memcmp(state, none, 4), 0);
    }
    std::memset(state, 9, sizeof state);
    EXPECT_EQ(C_Mst(num, state, nullptr), 68);
    EXPECT_EQ(std::memcmp(state, none, 4), 0);
    traces_.Clear();
    EXPECT_EQ(M_Mst(num, nullptr), 68);
    EXPECT_FALSE(Logged("API = C_Off"));
}

INSTANTIATE_TEST_SUITE_P(PowerOffs, MuteAfterPowerOffPcscdTest,
                         testing::Combine(testing::ValuesIn(kPowerOffs), testing::Bool()), [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "ThenMMst" : "ThenCMst");
                         });

class ServiceRestartPcscdTest : public PulledCardPcscdTest {};

// pcscd restarts (the card is put back in its reader as the restarted service finds
// it): after one call met the dead context, the card start recognises the card again.
TEST_F(ServiceRestartPcscdTest, TheNextCardStartWorksWithoutAReaderListCall)
{
    if (!harness.StartedPcscd()) GTEST_SKIP() << "pcscd was not started by these tests";
    for (const char* card : {"cps-r.card", "orvane2-r.card"}) {
        SCOPED_TRACE(card);
        const uint16_t num = Insert(card);
        ASSERT_EQ(M_Mst(num, nullptr), 0);
        InfoGen before{};
        ASSERT_EQ(M_InfoGen(num, &before), 0);

        harness.Stop();
        harness.Start();
        harness.Reader(0).control.InsertCard(std::string(CARDSIM_CARDS_DIR) + "/" + card);
        ASSERT_TRUE(harness.WaitForCard(0, true));

        // A call meets the dead context; what it answers depends on how far pcscd got.
        uint8_t state = 9;
        L_Etat(num, &state);
        EXPECT_EQ(M_Mst(num, nullptr), 0);
        InfoGen after{};
        EXPECT_EQ(M_InfoGen(num, &after), 0);
        EXPECT_STREQ(after.texteNumSerie, before.texteNumSerie);
    }
}

} // namespace
