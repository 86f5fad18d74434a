// The CPS entries of the card-management layer, started with the test PKCS#11 module,
// on the CPS simulator in the fake PC/SC: the presence, the read with the couples
// control and its pending warnings, one read handle per reader, the certificate.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cardservice/nolt/api/nolt_api.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"
#include "cardservice/pkcs11/crypto.h"
#include "tests/cardservice/support/nolt_fixture.h"
#include "tests/sim/card_models.h"
#include "tests/sim/cps/cps_card.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"

namespace {

namespace p11 = sim::pkcs11;

constexpr const char* kLecteur = "Lecteur CPS";
const p11::Bytes kCertificat = {0x30, 0x82, 0x01, 0x0A, 0x02, 0x01, 0x02, 0xA0, 0x03};

std::string Fixture(const std::string& nom)
{
    std::ifstream in(std::string(CARDSIM_FIXTURE_DIR) + "/" + nom, std::ios::binary);
    std::stringstream texte;
    texte << in.rdbuf();
    return texte.str();
}

std::string Remplacer(std::string texte, const std::string& avant, const std::string& apres)
{
    const std::size_t position = texte.find(avant);
    EXPECT_NE(position, std::string::npos) << avant;
    if (position != std::string::npos) texte.replace(position, avant.size(), apres);
    return texte;
}

// cps-r.card with a national identifier of type '0' (its couples build).
std::string CpsAvecCouples()
{
    return Remplacer(Fixture("cps-r.card"), "81 0C 38 31", "81 0C 30 31");
}

// cps-r.card without invoicing situation, and optionally without exercise situation.
std::string CpsSansFacturation(bool sansExercice)
{
    std::string texte = Fixture("cps-r.card");
    const std::size_t debut = texte.find("data = E7 27");
    texte.replace(debut, texte.find("data = E6 2B") - debut, "data = E7 00\n");
    if (sansExercice) texte.erase(texte.find("[file 4010]"));
    return texte;
}

class EntreesCps : public cstest::NoltLibraryTest {
protected:
    EntreesCps() : NoltLibraryTest(std::string("[nolt]\npkcs11_module=") + PKCS11_DOUBLE_MODULE + "\n") {}

    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        CRYPTO_FermerSessions();
        CRYPTO_LibererSlots();
        p11::Reset();
        fakepcsc::AddReader(kLecteur);
        p11::AddSlot(1, kLecteur);
        p11::AddObject({"Certificat d'Authentification CPS", CKO_CERTIFICATE, kCertificat, false});
        NoltParamInit params{};
        params.parametres[params.nombre++] = {"log4c_config", traces_.Directory().c_str()};
        ASSERT_TRUE(NoltSucces(NOLT_Init(&params)));
    }

    void TearDown() override
    {
        NOLT_Terminer();
        for (const std::string& probleme : p11::Problems()) ADD_FAILURE() << "PKCS#11 module: " << probleme;
        NoltLibraryTest::TearDown();
    }

    void Inserer(const std::string& texte)
    {
        fakepcsc::InsertCard(kLecteur, sim::MakeCpsCard(sim::ParseCardImage(texte, "cps.card")));
    }

    int Lire(std::uint16_t couples = 1)
    {
        donnees_ = reinterpret_cast<void*>(1);
        taille_ = -1;
        handle_ = -1;
        return NOLT_LireCPS(kLecteur, "1234", 0, couples, &donnees_, &taille_, &handle_);
    }

    const DonneesCPS* Record() const { return static_cast<const DonneesCPS*>(donnees_); }

    void* donnees_ = nullptr;
    int taille_ = 0;
    int handle_ = 0;
};

TEST_F(EntreesCps, LaPresenceDonneLeNumeroDeSerie)
{
    Inserer(Fixture("cps-r.card"));
    char numero[21] = {};
    std::uint8_t etat = 0x55;
    EXPECT_EQ(NOLT_ControlePresenceCarteCPS(kLecteur, numero, &etat), 0);
    EXPECT_EQ(etat, 0);
    EXPECT_STREQ(numero, "00000000000001234567");
}

// Exercise situations without any invoicing situation: the warning 0xA212, with the
// record and its handle; a second read before the free is refused with 0xA025.
TEST_F(EntreesCps, SansSituationDeFacturationA212PuisA025)
{
    Inserer(CpsSansFacturation(false));
    ASSERT_EQ(Lire(), NOLT_WAR_SANS_SITUATION);
    ASSERT_NE(Record(), nullptr);
    EXPECT_EQ(taille_, kTailleDonneesCPS);
    EXPECT_NE(handle_, 0);
    EXPECT_EQ(Record()->nbSitFact, 0);
    EXPECT_EQ(Record()->couples[0].numeroSituation, 1);
    EXPECT_TRUE(cstest::Contains(Nolt(), "[API = NOLT_LireCPS  code retour : 0xa212] <= OUT"));
    const int premier = handle_;

    EXPECT_EQ(Lire(), NOLT_ERR_HANDLE);
    EXPECT_EQ(donnees_, nullptr);
    EXPECT_EQ(handle_, 0);

    EXPECT_EQ(NOLT_LibererRessource(premier), 0);
    EXPECT_EQ(Lire(), NOLT_WAR_SANS_SITUATION) << "the reader can be read again once freed";
    EXPECT_EQ(NOLT_LibererRessource(handle_), 0);
}

// Both situation reads succeed with no record: 0xA004, no data and no handle.
TEST_F(EntreesCps, AucuneSituationA004SansDonneesNiHandle)
{
    Inserer(CpsSansFacturation(true));
    EXPECT_EQ(Lire(), NOLT_ERR_CPS_INVALIDE);
    EXPECT_EQ(donnees_, nullptr);
    EXPECT_EQ(taille_, 0);
    EXPECT_EQ(handle_, 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

// The couples of an ordinary card, then the certificate, both freed by their handles.
TEST_F(EntreesCps, LectureAvecCouplesEtCertificat)
{
    Inserer(CpsAvecCouples());
    ASSERT_EQ(Lire(), 0);
    EXPECT_EQ(Record()->nbCouples, 2);
    EXPECT_EQ(NOLT_LibererRessource(handle_), 0);

    std::uint16_t taille = 0;
    std::uint8_t* certificat = nullptr;
    int handle = 0;
    ASSERT_EQ(NOLT_LireCertificatCPS(kLecteur, 2, &taille, &certificat, &handle), 0);
    EXPECT_EQ(p11::Bytes(certificat, certificat + taille), kCertificat);
    EXPECT_EQ(NOLT_LibererRessource(handle), 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

} // namespace
