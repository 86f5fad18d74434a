// A generation-2 card through a real pcscd: started (recognition, EF-INFOTECH into the
// cache file of a fresh data directory) and authenticated offline against the test PKI's
// roots, then refused when the roots setting is missing.
#include <gtest/gtest.h>

#include <string>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/api/cartes.h"
#include "cardaccess/api/cartes_orvane.h"
#include "cardaccess/api/lecteurs.h"
#include "tests/cardaccess/support/trace_capture.h"
#include "tests/sim/ifd/pcscd_harness.h"
#include "tests/sim/pki/test_pki.h"
#include "tests/support/temp_dir.h"

namespace {

using sim::ifd::PcscdEnvironment;
using sim::ifd::PcscdHarness;

const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

// The two 8-byte challenges are passed unchanged to every offline authentication below.
const uint8_t kChallenge1[8] = {'F', 'A', 'K', 'E', '_', 'A', 'L', 'E'};
const uint8_t kChallenge2[8] = {'1', '0', '2', '0', '3', '0', '4', '0'};

class Orvane2PcscdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.ResetReaders();
        FinBrimsel();
    }
    void TearDown() override { FinBrimsel(); }

    // Inserts the card, registers the reader and starts the card. Each step is only EXPECTed, so
    // the test goes on with whatever number L_Init gave.
    uint16_t Start(const std::string& fixture)
    {
        harness.Reader(0).control.InsertCard(std::string(CARDSIM_CARDS_DIR) + "/" + fixture);
        EXPECT_TRUE(harness.WaitForCard(0, true));
        uint16_t num = 0;
        EXPECT_EQ(L_Init(harness.Reader(0).pcscName.c_str(), 0, 100, 3, &num), 0);
        EXPECT_EQ(M_Mst(num, nullptr), 0);
        return num;
    }

    PcscdHarness& harness = PcscdEnvironment::Harness();
    catest::TraceCapture traces_;
    // Members are built in declaration order, so each directory exists before the ScopedEnv that
    // names it. LOCALAPPDATA points at a fresh directory, which is where the cache file is looked
    // for below.
    testsupport::TempDir dataDir_;
    testsupport::ScopedEnv localAppData_{"LOCALAPPDATA", dataDir_.path()};
    testsupport::TempDir settingsDir_;
    // The settings file written here gives roots_file as the test PKI's roots, which offline
    // authentication checks against.
    testsupport::ScopedEnv settings_{
        "CORDALIS_SETTINGS",
        settingsDir_.Write("settings.ini", "[brimsel]\nroots_file=" + sim::PkiFile(sim::kRootsFile) + "\n")};
};

TEST_F(Orvane2PcscdTest, Sha256CardStartsAndAuthenticatesOffline)
{
    const uint16_t num = Start("orvane2-r.card");
    // A non-empty file at this path shows the start wrote EF-INFOTECH into the cache.
    EXPECT_NE(testsupport::ReadFile(dataDir_.File("cordalis/brimsel/ef_infotech2.bin")), "")
        << "EF-INFOTECH kept in the cache file";
    EXPECT_EQ(V2_AuthentificationOffline(num, kChallenge1, kChallenge2), 0);
    EXPECT_EQ(M_Off(num), 0);
}

TEST_F(Orvane2PcscdTest, Sha1CardAuthenticatesOfflineAndIsRefusedWithoutRoots)
{
    const uint16_t num = Start("orvane2-t.card");
    EXPECT_EQ(V2_AuthentificationOffline(num, kChallenge1, kChallenge2), 0);
    // Until the end of the test, CORDALIS_SETTINGS names a file whose brimsel section has no
    // roots_file. The next authentication of the same started card answers 134, where it answered
    // 0 with the roots set.
    testsupport::ScopedEnv noRoots("CORDALIS_SETTINGS", settingsDir_.Write("empty.ini", "[brimsel]\n"));
    EXPECT_EQ(V2_AuthentificationOffline(num, kChallenge1, kChallenge2), 134);
    EXPECT_EQ(M_Off(num), 0);
}

} // namespace
