// The Orvane card entries on a started layer, with a generation-2 card in the fake
// PC/SC: presence, card items, the read and the signature, each through its entry and
// its handle released by the entry or by the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/orvane/lire_orvane.h"
#include "tests/cardservice/nolt/api/nolt_api_fixture.h"
#include "tests/sim/pcsc/fake_pcsc.h"

namespace {

using cstest::Contains;
using cstest::ContainsInOrder;

constexpr const char* kLecteur = "Lecteur Orvane";

class EntreesOrvane : public noltapitest::NoltApiTest {
protected:
    void SetUp() override
    {
        NoltApiTest::SetUp();
        fakepcsc::AddReader(kLecteur);
        fakepcsc::InsertCardImage(kLecteur, "orvane2-r.card");
        Demarrer();
        traces_.Clear();
    }
};

TEST_F(EntreesOrvane, PresenceDonneLeNumeroDeSerie)
{
    char numero[32] = {};
    std::uint8_t etat = 0xEE;
    EXPECT_EQ(NOLT_ControlePresenceCarteOrvane(kLecteur, numero, &etat), 0);
    EXPECT_EQ(etat, 0);
    EXPECT_NE(numero[0], '\0');
    EXPECT_TRUE(ContainsInOrder(Nolt(), {"[API = NOLT_ControlePresenceCarteOrvane] => IN", "pucNumSerie = ",
                                         "[API = NOLT_ControlePresenceCarteOrvane  code retour : 0x0] <= OUT"}));
}

TEST_F(EntreesOrvane, ItemDeCarte)
{
    const NoltDemandeItem demandes[] = {{"NATURE_CARTE", nullptr}, {nullptr, nullptr}};
    NoltResultatItem* resultats = nullptr;
    int handle = 0;
    ASSERT_EQ(NOLT_InfosCarte(kLecteur, 1, demandes, &resultats, &handle), 0);
    ASSERT_NE(resultats, nullptr);
    EXPECT_EQ(resultats[0].restant, 1);
    EXPECT_EQ(resultats[0].code, 0);
    ASSERT_EQ(resultats[0].longueur, 1u);
    EXPECT_EQ(static_cast<const char*>(resultats[0].donnees)[0], 'R');
    EXPECT_EQ(NOLT_LibererRessource(handle), 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

// An unprotected full read; the same name for both cards is only a warning line when
// the read is not protected.
TEST_F(EntreesOrvane, LectureComplete)
{
    const std::uint8_t alea[8] = {};
    void* donnees = nullptr;
    int taille = 0;
    int handle = 0;
    ASSERT_EQ(
        NOLT_LireOrvane(kLecteur, kLecteur, nullptr, kFormeComplete, 0, 0, alea, nullptr, &donnees, &taille, &handle),
        0);
    EXPECT_NE(donnees, nullptr);
    EXPECT_GT(taille, 0);
    EXPECT_TRUE(ContainsInOrder(
        Nolt(), {"[API = NOLT_LireOrvane] => IN",
                 std::string("Nom de ressource identique pour la CPS et la carte orvane '") + kLecteur + "'.",
                 "[LireOrvaneNolt] => IN", "[API = NOLT_LireOrvane  code retour : 0x0] <= OUT"}));
    EXPECT_EQ(NOLT_LibererRessource(handle), 0);
}

// The signature of the token's challenge; a handle left is freed by the end.
TEST_F(EntreesOrvane, SignatureLibereeParLaFin)
{
    std::uint8_t donnees[16];
    for (std::uint8_t i = 0; i < 16; ++i) donnees[i] = i;
    std::uint8_t* signature = nullptr;
    std::uint16_t longueur = 0;
    int handle = 0;
    ASSERT_EQ(NOLT_CalculerCryptogrammeOrvane(kLecteur, 256, "SIG-AMO", donnees, 16, &signature, &longueur, &handle),
              0);
    EXPECT_EQ(longueur, 8);
    EXPECT_NE(signature, nullptr);
    EXPECT_NE(handle, 0);
    EXPECT_TRUE(Contains(Nolt(), "[API = NOLT_CalculerCryptogrammeOrvane  code retour : 0x0] <= OUT"));
    EXPECT_EQ(NOLT_Terminer(), 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

} // namespace
