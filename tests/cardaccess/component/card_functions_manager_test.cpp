// The card start and stop on a reader of the reader-access manager: an ATR longer than
// the card state's buffer is refused, and the card stop runs even when the manager finds
// the card powered off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cardaccess/api/cartes.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/torvex/torvex_module.h"
#include "tests/cardaccess/component/reader_functions_fixture.h"
#include "tests/sim/card_simulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Adds a manager resource CPS1 (channel type 1, port 3), so Init("CPS1") registers a reader
// reached through the manager module rather than PC/SC.
class CardFunctionsManagerTest : public ReaderFunctionsTest {
protected:
    void SetUp() override
    {
        ReaderFunctionsTest::SetUp();
        sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1, .portCom = 3});
    }
    // Substring match over whole trace lines, prefixes and columns included.
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : traces_.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(CardFunctionsManagerTest, AtrLongerThanTheRecordBufferIsRefused)
{
    // 33 bytes is one more than the 32 the card state keeps. C_Mst answers 64 and writes the
    // no-family record FF 00 00 00. C_Atr then answers 35, as for a card it does not recognise.
    Bytes atr(33, 0x00);
    atr[0] = 0x3B;
    sim::torvex::InsertCard("CPS1", std::make_unique<sim::UnknownCard>(atr));
    const uint16_t num = Init("CPS1");
    uint8_t etat[4] = {1, 2, 3, 4};
    EXPECT_EQ(C_Mst(num, etat, nullptr), 64);
    EXPECT_EQ(Bytes(etat, etat + 4), (Bytes{0xFF, 0, 0, 0}));
    uint8_t recu[32];
    uint16_t longueur = 7;
    EXPECT_EQ(C_Atr(num, recu, &longueur), 35) << "no card recognised";
}

TEST_F(CardFunctionsManagerTest, CpsStartsAndStopsThroughTheManager)
{
    sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card");
    const uint16_t num = Init("CPS1");
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    InfoCarte info{};
    ASSERT_EQ(CPS_Lecture_InfoCarte(num, &info), 0);
    EXPECT_STREQ(info.idEmetteur, "8025000001");
    EXPECT_STREQ(info.idApplication, "0001");
    EXPECT_STREQ(info.numeroSerie, "0100234567");
    traces_.Clear();
    // After the manager stop answers 0, ControleDebutCps answers 96: the CPS card start is over.
    EXPECT_EQ(C_Off(num), 0);
    EXPECT_TRUE(Logged("TORVEX CPS off usRet = 0x0000"));
    EXPECT_EQ(ControleDebutCps(num), 96);
}

TEST_F(CardFunctionsManagerTest, CardStopRunsWhenTheCardIsNoLongerPowered)
{
    sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card");
    const uint16_t num = Init("CPS1");
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    ASSERT_EQ(ControleDebutCps(num), 0);
    // Powered off behind the card functions' back, straight through the module.
    ASSERT_EQ(OffTorvex(num), 0);
    ASSERT_NE(sim::torvex::CardState("CPS1"), 3);
    traces_.Clear();
    // The manager's code 96 shows up both as C_Off's result and as 0x0060 in the stop's trace.
    EXPECT_EQ(C_Off(num), 96) << "the manager's answer to a card not powered";
    EXPECT_EQ(ControleDebutCps(num), 96) << "the CPS card start is over all the same";
    EXPECT_TRUE(Logged("TORVEX CPS off usRet = 0x0060"));
}

} // namespace
