// The generation-1 card through a real pcscd: session start, memory image, the
// beneficiaries' zones and the card information.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/api/cartes.h"
#include "cardaccess/api/info_gen.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/orvane/session_start.h"
#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane1/zone_access.h"
#include "tests/cardaccess/support/trace_capture.h"
#include "tests/sim/ifd/pcscd_harness.h"

namespace {

using sim::ifd::PcscdEnvironment;
using sim::ifd::PcscdHarness;

const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

class Orvane1PcscdTest : public ::testing::Test {
protected:
    // Besides ending the library, the generation-1 session is released on both sides of each test,
    // so none of its state carries into the next one.
    void SetUp() override
    {
        harness.ResetReaders();
        FinBrimsel();
        LibereSessionV1();
    }
    void TearDown() override
    {
        FinBrimsel();
        LibereSessionV1();
    }

    PcscdHarness& harness = PcscdEnvironment::Harness();
    catest::TraceCapture traces_;
};

TEST_F(Orvane1PcscdTest, StartsTheSessionLoadsTheImageAndReadsTheBeneficiaries)
{
    harness.Reader(0).control.InsertCard(std::string(CARDSIM_CARDS_DIR) + "/orvane1.card");
    ASSERT_TRUE(harness.WaitForCard(0, true));
    uint16_t num = 0;
    ASSERT_EQ(L_Init(harness.Reader(0).pcscName.c_str(), 0, 100, 3, &num), 0);
    uint8_t etat[4] = {};
    // ONOrvane1 takes the four state bytes that C_Mst fills, one by one, so the card start must
    // come first.
    ASSERT_EQ(C_Mst(num, etat, nullptr), 0);
    ASSERT_EQ(ONOrvane1(num, etat[0], etat[1], etat[2], etat[3]), 0);

    uint8_t cache = 0;
    ASSERT_EQ(usSCOT_Cache(num, 2, &cache), 0);
    EXPECT_EQ(cache, 5);

    // The beneficiaries: zone 2 under chainings 00, 01, 02.
    const char* const prenoms[] = {"PIERRE", "CHARLES", "LEA"};
    // Only the zone, 2, is set here. usV1_Premiere fills in the chainage and rank of the first
    // match, and the loop reads each record from them.
    EnregistrementZoneV1 trouve{2, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    ASSERT_EQ(usV1_Premiere(num, 1, &trouve), 0);
    for (const char* prenom : prenoms) {
        char sortie[128] = {};
        // Each read copies the record into sortie, laid out by the format string, and the first
        // name is compared from offset 41 for its own length.
        EnregistrementZoneV1 lu{trouve.zone,
                                trouve.chainage,
                                trouve.rang,
                                0,
                                0,
                                1,
                                "6B35N15A1A25A1A",
                                reinterpret_cast<uint8_t*>(sortie),
                                sizeof sortie,
                                0};
        ASSERT_EQ(usV1_Lecture(num, &lu), 0);
        EXPECT_EQ(std::string(sortie + 41, strlen(prenom)), prenom);
        // usV1_Suivante moves trouve on to the next beneficiary. 99 is also accepted, since after
        // the last record there may be no next one.
        const uint16_t suite = usV1_Suivante(num, 1, &trouve);
        EXPECT_TRUE(suite == 0 || suite == 99);
    }

    InfoGen info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(InfoGenV1(num, &info), 0);
    EXPECT_EQ(uint16_t{info.typeCarte}, 6);
    EXPECT_STREQ(info.texteNumSerie, "00000000000042066496");

    // Starts at 0xFF so the 0 checked below can only come from the call.
    uint8_t controle = 0xFF;
    EXPECT_EQ(usSCOT_ControleCache(num, &controle), 0);
    EXPECT_EQ(controle, 0);
}

} // namespace
