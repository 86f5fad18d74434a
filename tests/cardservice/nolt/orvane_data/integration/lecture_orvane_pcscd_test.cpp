// An Orvane card of each generation read into the card data record through a real
// pcscd and the simulated-reader driver.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cardaccess/api/brimsel.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/orvane_data/acces_carte.h"
#include "cardservice/nolt/orvane_data/lecture_orvane.h"
#include "cardservice/nolt/orvane_data/presence_orvane.h"
#include "tests/cardservice/nolt/orvane_data/support/cartes_orvane.h"
#include "tests/cardservice/nolt/orvane_data/support/record_dump.h"
#include "tests/cardservice/support/nolt_trace_capture.h"
#include "tests/sim/ifd/pcscd_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using sim::ifd::PcscdEnvironment;
using sim::ifd::PcscdHarness;

// Registering the environment at static initialisation lets gtest set up the shared pcscd before
// any test runs. gtest takes ownership of the object. Tests reach the harness through
// PcscdEnvironment::Harness().
const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

// Brings the library's global state back to its defaults: ends Brimsel, frees every handle and the
// reader table, then rebuilds the default globals and the application name. It runs in both SetUp
// and TearDown, so each generation starts clean even after an earlier test failed partway.
void RemiseAZero()
{
    FinBrimsel();
    NoltLibererTousHandles();
    NoltLibererTableLecteurs();
    NoltGlobalesParDefaut();
    NoltConstruireNomApplication();
}

class LectureOrvanePcscd : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        harness.ResetReaders();
        RemiseAZero();
    }
    void TearDown() override { RemiseAZero(); }

    PcscdHarness& harness = PcscdEnvironment::Harness();
    testsupport::TempDir cartes_;
    testsupport::TempDir reglages_;
    // Members are built in declaration order, so reglages_ exists before its Write call here. The
    // library then finds a settings file whose [torvex] LibraryDir is empty.
    testsupport::ScopedEnv settings_{"CORDALIS_SETTINGS", reglages_.Write("settings.ini", "[torvex]\nLibraryDir=\n")};
    cstest::NoltTraceCapture traces_;
};

TEST_P(LectureOrvanePcscd, ReadsTheWholeRecordAndTheCardsPresence)
{
    const std::string image = sim::OrvaneImage(GetParam(), cstest::CarteComplete());
    harness.Reader(0).control.InsertCard(cartes_.Write("carte.card", image));
    // ASSERT stops the test here, so nothing below talks to a reader that never saw the card.
    ASSERT_TRUE(harness.WaitForCard(0, true));
    const std::string lecteur = harness.Reader(0).pcscName;

    char numSerie[kTailleTamponNumSerie] = {};
    // 0x55 is a sentinel: the check below only passes if the call actually writes the state.
    uint8_t etat = 0x55;
    ASSERT_EQ(ControlePresenceCarteOrvaneNolt(lecteur.c_str(), numSerie, &etat), 0);
    EXPECT_EQ(etat, ETAT_NUMERO_SERIE_RENDU);
    // The first generation's image yields a different serial number from the second's.
    EXPECT_EQ(std::string(numSerie),
              std::string(GetParam()) == "orvane1.card" ? "00000000000042066496" : "00001020304050607080");

    InfosLecteur infos{};
    uint16_t num = 0;
    // Each step feeds the next one. rechercheRessource fills infos, initLecteurNolt turns infos
    // into the reader number num, and the exclusive session is opened on num.
    ASSERT_EQ(rechercheRessource(lecteur.c_str(), kTypeOrvane, &infos), 0);
    ASSERT_EQ(initLecteurNolt(infos.mode_acces, kTypeOrvane, infos.nom, &num), 0);
    ASSERT_EQ(ouvrirSessionExclu(num, 1), 0);
    auto donnees = std::make_unique<DonneesCarteOrvane>();
    // The record is zeroed before the read, so any field the read leaves alone shows up as empty
    // or 0/0/0 in the dump.
    std::memset(donnees.get(), 0, sizeof *donnees);
    donnees->numLecteur = num;
    uint16_t type = 0;
    uint32_t position = 5;
    ASSERT_EQ(ORV_AccesCarte(num, &type), 0);
    // EXPECT rather than ASSERT, so a failed read still reaches NoltFinExclu and the dump
    // comparison.
    EXPECT_EQ(ORV_LectPhy(donnees.get(), cstest::kAujourdhui, 0, kSortieComplete, &position), 0);
    NoltFinExclu(num);
    // The dump is compared as a vector of lines, so a failure names the field that differs.
    EXPECT_EQ(cstest::DumpRecord(*donnees), cstest::AttenduCarteComplete());

    etat = 0x55;
    // numSerie still holds the serial from the first call. With the same card still inserted, the
    // state becomes CARTE_PRESENTE_IDENTIQUE.
    EXPECT_EQ(ControlePresenceCarteOrvaneNolt(lecteur.c_str(), numSerie, &etat), 0);
    EXPECT_EQ(etat, CARTE_PRESENTE_IDENTIQUE);
    harness.Reader(0).control.RemoveCard();
    ASSERT_TRUE(harness.WaitForCard(0, false));
    etat = 0x55;
    // Once the card is removed, the call returns NOLT_ERR_ORV_ABS and still writes the state.
    EXPECT_EQ(ControlePresenceCarteOrvaneNolt(lecteur.c_str(), numSerie, &etat), NOLT_ERR_ORV_ABS);
    EXPECT_EQ(etat, CARTE_ABSENTE);
}

INSTANTIATE_TEST_SUITE_P(Generations, LectureOrvanePcscd, ::testing::Values("orvane1.card", "orvane2-r.card"),
                         [](const auto& info) {
                             // gtest test names allow only letters, digits and underscores, so the
                             // file names, with their dots and hyphen, are mapped to plain
                             // suffixes.
                             return std::string(info.param) == "orvane1.card" ? "orvane1" : "orvane2";
                         });

} // namespace
