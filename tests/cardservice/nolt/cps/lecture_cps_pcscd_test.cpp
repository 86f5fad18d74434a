// A CPS read through a real pcscd and the simulated-reader driver, by the layer's
// entries: its presence, the read with its PIN (situations and couples), and its
// certificate through the test PKCS#11 module whose slot names that reader.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "cardaccess/api/brimsel.h"
#include "cardservice/nolt/api/nolt_api.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/cps/cps_presence.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"
#include "cardservice/pkcs11/crypto.h"
#include "tests/cardservice/support/nolt_trace_capture.h"
#include "tests/sim/ifd/pcscd_harness.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"
#include "tests/support/temp_dir.h"

namespace {

namespace p11 = sim::pkcs11;
using sim::ifd::PcscdEnvironment;
using sim::ifd::PcscdHarness;

// Registers the pcscd environment with gtest once for the whole binary; the fixture reaches its
// shared harness through PcscdEnvironment::Harness().
const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

const p11::Bytes kCertificat = {0x30, 0x82, 0x01, 0x0A, 0x02, 0x01, 0x02, 0xA0, 0x03};

// cps-r.card with a national identifier of type '0', so that its couples build.
std::string CpsAvecCouples()
{
    std::ifstream in(std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card", std::ios::binary);
    std::stringstream flux;
    flux << in.rdbuf();
    std::string texte = flux.str();
    // If the fixture text lacks the 11-character pattern, find returns npos and replace throws
    // std::out_of_range, so the test errors out instead of running on an unpatched card.
    texte.replace(texte.find("81 0C 38 31"), 11, "81 0C 30 31");
    return texte;
}

// Called from both SetUp and TearDown, so each test starts from default globals and empty handle
// and reader tables whatever an earlier failing test left behind.
void RemiseAZero()
{
    NOLT_Terminer();
    CRYPTO_FermerSessions();
    CRYPTO_LibererSlots();
    FinBrimsel();
    NoltLibererTousHandles();
    NoltLibererTableLecteurs();
    NoltGlobalesParDefaut();
    NoltConstruireNomApplication();
}

class LectureCpsPcscd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Readers are reset before the layer state, so a card left from a previous test is gone
        // before NOLT is reinitialised.
        harness.ResetReaders();
        RemiseAZero();
        p11::Reset();
    }
    void TearDown() override
    {
        RemiseAZero();
        for (const std::string& probleme : p11::Problems()) ADD_FAILURE() << "PKCS#11 module: " << probleme;
    }

    PcscdHarness& harness = PcscdEnvironment::Harness();
    testsupport::TempDir cartes_;
    testsupport::TempDir reglages_;
    // Declared after reglages_, so that directory already exists when Write runs; members
    // initialise in declaration order.
    testsupport::ScopedEnv settings_{
        "CORDALIS_SETTINGS",
        reglages_.Write("settings.ini",
                        std::string("[torvex]\nLibraryDir=\n[nolt]\npkcs11_module=") + PKCS11_DOUBLE_MODULE + "\n")};
    cstest::NoltTraceCapture traces_;
};

TEST_F(LectureCpsPcscd, PresenceLectureAvecCodeEtCertificat)
{
    // The wait must succeed before the reader name is read and given to the PKCS#11 slot, or the
    // presence check may find no card.
    harness.Reader(0).control.InsertCard(cartes_.Write("cps.card", CpsAvecCouples()));
    ASSERT_TRUE(harness.WaitForCard(0, true));
    const std::string lecteur = harness.Reader(0).pcscName;
    p11::AddSlot(3, lecteur);
    p11::AddObject({"Certificat d'Authentification CPS", CKO_CERTIFICATE, kCertificat, false});
    NoltParamInit params{};
    // Sends the trace configuration to the capture directory, so the layer's log lines go where
    // traces_ reads them.
    params.parametres[params.nombre++] = {"log4c_config", traces_.Directory().c_str()};
    ASSERT_TRUE(NoltSucces(NOLT_Init(&params)));

    char numero[21] = {};
    // 0x55 is a sentinel, so the check below shows that the call wrote the state.
    std::uint8_t etat = 0x55;
    ASSERT_EQ(NOLT_ControlePresenceCarteCPS(lecteur.c_str(), numero, &etat), 0);
    EXPECT_EQ(etat, kPresenceNumeroDonne);
    EXPECT_STREQ(numero, "00000000000001234567");

    void* donnees = nullptr;
    int taille = 0;
    int handle = 0;
    ASSERT_EQ(NOLT_LireCPS(lecteur.c_str(), "1234", 0, 1, &donnees, &taille, &handle), 0);
    const int lecture = handle;
    EXPECT_TRUE(p11::LoggedIn(3));
    const auto* cps = static_cast<const DonneesCPS*>(donnees);
    EXPECT_EQ(taille, kTailleDonneesCPS);
    EXPECT_EQ(cps->nbSitExe, 2);
    EXPECT_EQ(cps->nbSitFact, 2);
    ASSERT_EQ(cps->nbCouples, 2);
    EXPECT_EQ(cps->couples[0].numeroSituation, 1);
    EXPECT_EQ(std::strlen(cps->couples[0].identifiantFacturation), 9u);
    EXPECT_EQ(std::string(cps->identPS.typeCarte), "00");
    // A second read while handle still holds the first read's value is refused; that value was
    // saved in lecture so it can still be freed.
    EXPECT_EQ(NOLT_LireCPS(lecteur.c_str(), "1234", 0, 1, &donnees, &taille, &handle), NOLT_ERR_HANDLE);
    EXPECT_EQ(NOLT_LibererRessource(lecture), 0);

    std::uint16_t longueur = 0;
    std::uint8_t* certificat = nullptr;
    ASSERT_EQ(NOLT_LireCertificatCPS(lecteur.c_str(), 2, &longueur, &certificat, &handle), 0);
    EXPECT_EQ(p11::Bytes(certificat, certificat + longueur), kCertificat);
    EXPECT_EQ(NOLT_LibererRessource(handle), 0);
    // Both the read and the certificate handles have been freed, so no handle is left open.
    EXPECT_EQ(NoltNombreHandles(), 0);
}

} // namespace
