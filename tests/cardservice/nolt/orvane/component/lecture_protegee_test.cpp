// The protected Orvane read: a CPS in another reader presents its PIN through the test
// PKCS#11 module; each way the CPS side fails makes the read unprotected with its
// warning, and a CPS whose nature does not match the Orvane card's gives 0xA205.
#include <gtest/gtest.h>

#include <string>

#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/orvane/lire_orvane.h"
#include "cardservice/pkcs11/crypto.h"
#include "tests/cardservice/support/nolt_fixture.h"
#include "tests/sim/card_models.h"
#include "tests/sim/cps/cps_card.h"
#include "tests/sim/pcsc/fake_pcsc.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"

namespace cstest {
namespace {

namespace p11 = sim::pkcs11;

constexpr const char* kOrvane = "Lecteur Orvane";
constexpr const char* kCps = "Lecteur CPS";
const std::uint8_t kDefi[8] = {1, 2, 3, 4, 5, 6, 7, 8};

struct CasProtege {
    const char* nom;
    const char* cps;
    const char* orvane;
    const char* pinCarte; // the module's PIN
    const char* pinDonne; // the PIN given to the read
    NOLT_ERROR code;
    const char* trace; // a line the read writes
};

const CasProtege kCas[] = {
    {"reelle_et_reelle", "cps-r.card", "orvane2-r.card", "1234", "1234", 0,
     "Format donn\xE9"
     "e sortie prot\xE9g\xE9"},
    {"cps_test_carte_reelle", "cps-t.card", "orvane2-r.card", "4321", "4321", NOLT_WAR_NATURE_CPS,
     "Le type de Carte PS utilis\xE9"
     "e ne correspond pas \xE0 celui de la Carte Orvane"},
    {"cps_reelle_carte_test", "cps-r.card", "orvane2-t.card", "1234", "1234", NOLT_WAR_NATURE_CPS,
     "Le type de Carte PS utilis\xE9"
     "e ne correspond pas \xE0 celui de la Carte Orvane"},
    {"mauvais_code", "cps-r.card", "orvane2-r.card", "1234", "9999", NOLT_WAR_CPS_PRESENTATIONS,
     "LireOrvane : presentation du cp \xE0 la crypto"},
};

class LectureProtegee : public NoltLibraryTest, public ::testing::WithParamInterface<CasProtege> {
protected:
    LectureProtegee() : NoltLibraryTest(std::string("[nolt]\npkcs11_module=") + PKCS11_DOUBLE_MODULE + "\n") {}

    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        CRYPTO_FermerSessions();
        CRYPTO_LibererSlots();
        p11::Reset();
        fakepcsc::AddReader(kOrvane);
        fakepcsc::AddReader(kCps);
        p11::AddSlot(1, kCps);
        p11::SetTokenSource([](const std::string& lecteur) {
            sim::CardSimulator* carte = fakepcsc::Card(lecteur);
            if (carte == nullptr) return p11::Token::Absent;
            return dynamic_cast<sim::CpsCard*>(carte) ? p11::Token::Cps : p11::Token::OtherCard;
        });
    }
    void TearDown() override
    {
        CRYPTO_FermerSessions();
        CRYPTO_LibererSlots();
        NoltLibraryTest::TearDown();
    }
};

TEST_P(LectureProtegee, ReadsWithTheCpsOrFallsBack)
{
    const CasProtege& c = GetParam();
    fakepcsc::InsertCardImage(kCps, c.cps);
    fakepcsc::InsertCardImage(kOrvane, c.orvane);
    p11::SetPin(c.pinCarte, 3);
    void* donnees = nullptr;
    int taille = 0, handle = 0;
    EXPECT_EQ(LireOrvaneNolt(kOrvane, kCps, c.pinDonne, kFormeComplete, 1, 0, kDefi, "1", &donnees, &taille, &handle),
              c.code);
    // Every outcome here gives the data, protected or not.
    EXPECT_NE(donnees, nullptr);
    EXPECT_GT(taille, 0);
    EXPECT_TRUE(Contains(Nolt(), c.trace));
    EXPECT_EQ(libererHandle(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Cas, LectureProtegee, ::testing::ValuesIn(kCas),
                         [](const ::testing::TestParamInfo<CasProtege>& info) { return info.param.nom; });

} // namespace
} // namespace cstest
