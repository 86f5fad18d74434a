// The Orvane card operations through a real pcscd and the simulated-reader driver: a
// read with off-line authentication of a generation-2 card (and its cache), a plain
// read of a generation-1 card, and the signature on both generations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cardaccess/api/brimsel.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/orvane/lire_orvane.h"
#include "cardservice/nolt/orvane/signature_orvane.h"
#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"
#include "tests/cardservice/support/nolt_trace_capture.h"
#include "tests/sim/card_image.h"
#include "tests/sim/ifd/pcscd_harness.h"
#include "tests/sim/pki/crypto.h"
#include "tests/support/temp_dir.h"

namespace {

using sim::ifd::PcscdEnvironment;
using sim::ifd::PcscdHarness;

// Drives the library's Orvane read and signature calls through the shared pcscd harness, inserting
// a card image into reader 0 for each scenario. Every scenario starts from RemiseAZero, which
// calls FinBrimsel and drops every handle, the reader table and the globals, so no cache or handle
// from one scenario can change the next. Reads pass the fixed kDefi bytes and release the returned
// handle on success. The signature test compares each generation's bytes with values computed by
// the simulator's crypto helpers.
const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);
const std::uint8_t kDefi[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Runs in SetUp, in TearDown and before each signature case. A leftover authentication cache would
// hide the single authentication that the first test counts.
void RemiseAZero()
{
    FinBrimsel();
    NoltLibererTousHandles();
    NoltLibererTableLecteurs();
    NoltGlobalesParDefaut();
    NoltConstruireNomApplication();
}

// Counts only lines equal to ligne as a whole, so the trailing " ... " of the expected messages
// must match exactly.
std::size_t Compte(const std::vector<std::string>& lignes, const std::string& ligne)
{
    return static_cast<std::size_t>(std::count(lignes.begin(), lignes.end(), ligne));
}

class OperationsOrvanePcscd : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.ResetReaders();
        RemiseAZero();
    }
    void TearDown() override { RemiseAZero(); }

    // Inserts the fixture, with top-level keys put in front, and gives the reader name.
    std::string Inserer(const std::string& fixture, const std::string& cles = "")
    {
        // The keys in cles come before the fixture's text, so they are read as top-level keys of
        // the image.
        const std::string texte = cles + testsupport::ReadFile(std::string(CARDSIM_FIXTURE_DIR) + "/" + fixture);
        // Every insertion rewrites the same carte.card in the temporary folder.
        harness.Reader(0).control.InsertCard(cartes_.Write("carte.card", texte));
        // Waits until the harness sees the card in reader 0, before any library call uses the
        // reader.
        EXPECT_TRUE(harness.WaitForCard(0, true));
        return harness.Reader(0).pcscName;
    }

    NOLT_ERROR Lire(const std::string& lecteur, std::uint8_t authentification, int* beneficiaires = nullptr)
    {
        void* donnees = nullptr;
        int taille = 0, handle = 0;
        const NOLT_ERROR code = LireOrvaneNolt(lecteur.c_str(), nullptr, nullptr, kFormeComplete, 0, authentification,
                                               kDefi, "1234", &donnees, &taille, &handle);
        // Only a successful read returns data and a handle. The beneficiary count is taken before
        // the handle is released.
        if (code == 0) {
            if (beneficiaires) *beneficiaires = static_cast<const DonneesCarteOrvane*>(donnees)->nbBeneficiaires;
            EXPECT_EQ(libererHandle(handle), 0);
        }
        return code;
    }

    // A single harness is shared by every test, and SetUp resets its readers.
    PcscdHarness& harness = PcscdEnvironment::Harness();
    testsupport::TempDir cartes_;
    testsupport::TempDir reglages_;
    // Declared after reglages_, so settings.ini already exists when CORDALIS_SETTINGS is set to
    // its path.
    testsupport::ScopedEnv settings_{
        "CORDALIS_SETTINGS",
        reglages_.Write("settings.ini", std::string("[torvex]\nLibraryDir=\n[brimsel]\nroots_file=") + CARDSIM_PKI_DIR +
                                            "/roots.txt\n")};
    cstest::NoltTraceCapture traces_;
};

TEST_F(OperationsOrvanePcscd, GenerationTwoReadAuthenticatesOnceThenUsesTheCache)
{
    const std::string lecteur = Inserer("orvane2-r.card");
    int beneficiaires = 0;
    ASSERT_EQ(Lire(lecteur, kAuthentificationCache, &beneficiaires), 0);
    EXPECT_EQ(beneficiaires, 2);
    // The second read must reuse the cache: there is one authentication line against two L_Sortant
    // lines.
    ASSERT_EQ(Lire(lecteur, kAuthentificationCache), 0);
    const auto lignes = traces_.Messages("NOLT");
    EXPECT_EQ(Compte(lignes, "API = V2_AuthentificationOffline start ... "), 1u);
    EXPECT_EQ(Compte(lignes, "API = L_Sortant start ... "), 2u);
}

TEST_F(OperationsOrvanePcscd, GenerationOneReadsPlainly)
{
    const std::string lecteur = Inserer("orvane1.card");
    EXPECT_EQ(Lire(lecteur, kSansAuthentification), 0);
    EXPECT_EQ(Lire(lecteur, kAuthentificationCache), 0);
}

TEST_F(OperationsOrvanePcscd, SignaturesOnBothGenerations)
{
    std::vector<std::uint8_t> donnees(32);
    // The bytes are 0, 7, 14, ... up to 217, since 31 × 7 still fits in a byte.
    for (std::size_t i = 0; i < donnees.size(); ++i) donnees[i] = static_cast<std::uint8_t>(i * 7);
    const sim::Bytes cleV1 = sim::Hex("4F 52 56 31 2D 54 45 53 54 2D 4B 45 59 2D 30 31");
    struct Cas {
        const char* fixture;
        const char* cles;
        sim::Bytes attendu;
    };
    // Generation 2 expects the first 8 bytes of an AES-CMAC over all 32 data bytes.
    sim::Bytes cmac = sim::AesCmac(sim::Hex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"),
                                   sim::Bytes(donnees.begin(), donnees.end()));
    cmac.resize(8);
    // A plain generation-1 card expects an HMAC-SHA256 with cleV1 over the first 20 bytes, cut to
    // 8.
    sim::Bytes igea = sim::HmacSha256(cleV1, sim::Bytes(donnees.begin(), donnees.begin() + 20));
    igea.resize(8);
    // With mask_version 14, the HMAC covers the first 6 bytes followed by 0x02 and 0x88.
    sim::Bytes scotSigne(donnees.begin(), donnees.begin() + 6);
    scotSigne.push_back(0x02);
    scotSigne.push_back(0x88);
    sim::Bytes scot = sim::HmacSha256(cleV1, scotSigne);
    scot.resize(8);
    for (const Cas& c : {Cas{"orvane2-r.card", "", cmac}, Cas{"orvane1.card", "", igea},
                         Cas{"orvane1.card", "mask_version = 14\n", scot}}) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.cles);
        // SetUp runs only once for the whole loop, so each case resets the readers and the library
        // state itself.
        harness.ResetReaders();
        RemiseAZero();
        const std::string lecteur = Inserer(c.fixture, c.cles);
        std::uint8_t* signature = nullptr;
        std::uint16_t longueur = 0;
        int handle = 0;
        ASSERT_EQ(
            signatureOrvaneNolt(lecteur.c_str(), 256, "SIG-AMO", donnees.data(), 32, &signature, &longueur, &handle),
            0);
        EXPECT_EQ(sim::Bytes(signature, signature + longueur), c.attendu);
        EXPECT_EQ(libererHandle(handle), 0);
    }
}

} // namespace
