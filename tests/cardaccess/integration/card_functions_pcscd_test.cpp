// The card functions through a real pcscd: a CPS started, its cache loaded with the PIN
// and its records read, and a generation-2 card started with its cryptogram computed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/api/cartes.h"
#include "cardaccess/api/cartes_orvane.h"
#include "cardaccess/api/lecteurs.h"
#include "tests/cardaccess/support/trace_capture.h"
#include "tests/sim/ifd/pcscd_harness.h"

namespace {

using sim::ifd::PcscdEnvironment;
using sim::ifd::PcscdHarness;

// Registers the pcscd environment with gtest, which owns it from then on. Keeping the returned
// pointer in a namespace-scope constant makes the registration run during static initialisation,
// before any test.
const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

class CardFunctionsPcscdTest : public ::testing::Test {
protected:
    // Each test begins with the readers emptied and no library started, so a session left by an
    // earlier test cannot change the answers below.
    void SetUp() override
    {
        harness.ResetReaders();
        FinBrimsel();
    }
    void TearDown() override { FinBrimsel(); }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void. On failure the reader number stays 0 and the test's later calls fail
    // instead.
    uint16_t Insert(const std::string& fixture)
    {
        harness.Reader(0).control.InsertCard(std::string(CARDSIM_CARDS_DIR) + "/" + fixture);
        EXPECT_TRUE(harness.WaitForCard(0, true));
        uint16_t num = 0;
        EXPECT_EQ(L_Init(harness.Reader(0).pcscName.c_str(), 0, 100, 3, &num), 0);
        return num;
    }

    PcscdHarness& harness = PcscdEnvironment::Harness();
    catest::TraceCapture traces_;
};

TEST_F(CardFunctionsPcscdTest, CpsCacheLoadedWithThePinAndItsRecordsRead)
{
    const uint16_t num = Insert("cps-r.card");
    // The card must be started before its type, cache or records can be asked for.
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    uint16_t type = 0;
    ASSERT_EQ(M_TypeCarte(num, &type), 0);
    EXPECT_EQ(type, 8);
    // The four PIN digits are passed with their count, 4, ahead of them.
    const uint8_t code[4] = {'1', '2', '3', '4'};
    ASSERT_EQ(CPS_ChargementCache(num, 1, 4, code), 0);
    // Starting at 9 proves the 0 checked below was written by the call.
    uint8_t etatCache = 9;
    ASSERT_EQ(CPS_ControleCache(num, &etatCache), 0);
    EXPECT_EQ(etatCache, 0);

    InfoCarte info{};
    ASSERT_EQ(CPS_Lecture_InfoCarte(num, &info), 0);
    EXPECT_STREQ(info.idEmetteur, "8025000001");
    EXPECT_STREQ(info.finValidite, "20351231");
    IdentPS ident{};
    ASSERT_EQ(CPS_Lecture_IdentPS(num, &ident), 0);
    EXPECT_STREQ(ident.idNational, "10001234567");
    EXPECT_STREQ(ident.nomPatronymique, "MARTIN");
    uint16_t nombre = 0;
    SitExe* exe = nullptr;
    ASSERT_EQ(CPS_Lecture_SitExe(num, &nombre, &exe), 0);
    EXPECT_EQ(nombre, 2);
    // The test owns the record array returned by the call and releases it with std::free.
    std::free(exe);
    SitFact* fact = nullptr;
    ASSERT_EQ(CPS_Lecture_SitFact(num, &nombre, &fact), 0);
    EXPECT_EQ(nombre, 2);
    std::free(fact);

    InfoGen infoGen;
    ASSERT_EQ(M_InfoGen(num, &infoGen), 0);
    EXPECT_STREQ(infoGen.texteNumSerie, "00000000000001234567");
    uint8_t acces = 9;
    EXPECT_EQ(CPS_ControleAccess(num, &acces), 0);
    EXPECT_EQ(acces, 0);
    EXPECT_EQ(M_Off(num), 0);
    // Once M_Off has ended the session, the same read that succeeded above answers 96.
    EXPECT_EQ(CPS_Lecture_IdentPS(num, &ident), 96);
}

TEST_F(CardFunctionsPcscdTest, Generation2CardComputesItsCryptogram)
{
    const uint16_t num = Insert("orvane2-r.card");
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    uint16_t type = 0;
    ASSERT_EQ(M_TypeCarte(num, &type), 0);
    EXPECT_EQ(type, 7);
    uint8_t serie[8] = {};
    ASSERT_EQ(CV2_NumSerieLogique(num, serie), 0);
    EXPECT_EQ(std::vector<uint8_t>(serie, serie + 8),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}));
    // An AES key (number 00): the name is padded to 8 characters before the card sees it.
    const uint8_t defi[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t cryptogramme[256] = {};
    uint16_t longueur = 0;
    // Key number 0x00 with a 16-byte challenge gives a 16-byte cryptogram, well inside the
    // 256-byte buffer.
    ASSERT_EQ(V2_CalculerCryptogramme(num, 0x00, "SIG-AMO", defi, sizeof defi, cryptogramme, &longueur), 0);
    EXPECT_EQ(longueur, 16);
    EXPECT_EQ(M_Off(num), 0);
}

} // namespace
