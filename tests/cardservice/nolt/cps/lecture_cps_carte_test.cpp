// The full CPS read and the certificate read on the CPS simulator in the fake PC/SC,
// with the test PKCS#11 module's slot on that reader: records, couples, text export,
// one read handle per reader, and what a failure leaves behind (nothing).
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cardservice/nolt/context/nolt_contexte_partage.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/cps/cps_appels_carte.h"
#include "cardservice/nolt/cps/cps_crypto.h"
#include "cardservice/nolt/cps/cps_lecture.h"
#include "cardservice/nolt/cps_data/cps_export.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"
#include "tests/cardservice/support/nolt_fixture.h"
#include "tests/sim/card_models.h"
#include "tests/sim/cps/cps_card.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"
#include "tests/sim/torvex/torvex_fake.h"

namespace {

namespace p11 = sim::pkcs11;

constexpr const char* kLecteur = "Lecteur CPS";
const std::string kModule = std::string("[nolt]\npkcs11_module=") + PKCS11_DOUBLE_MODULE + "\n";
const p11::Bytes kCertificat = {0x30, 0x82, 0x01, 0x0A, 0x02, 0x01, 0x02, 0xA0, 0x03};

std::string Fixture(const std::string& nom)
{
    std::ifstream in(std::string(CARDSIM_FIXTURE_DIR) + "/" + nom, std::ios::binary);
    std::stringstream texte;
    texte << in.rdbuf();
    return texte.str();
}

// cps-r.card whose national identifier is of type '0', which an invoicing situation
// taking its identifier from the identity needs (type '8' refuses the couples).
std::string CpsAvecCouples()
{
    std::string texte = Fixture("cps-r.card");
    const std::size_t type = texte.find("81 0C 38 31");
    EXPECT_NE(type, std::string::npos);
    texte.replace(type, 11, "81 0C 30 31");
    return texte;
}

// cps-r.card whose file 40 00 holds no invoicing situation (an empty E7), and, when
// `sansExercice`, no exercise situation file either.
std::string CpsSansFacturation(bool sansExercice)
{
    std::string texte = Fixture("cps-r.card");
    const std::size_t debut = texte.find("data = E7 27");
    const std::size_t fin = texte.find("data = E6 2B");
    EXPECT_NE(debut, std::string::npos);
    EXPECT_NE(fin, std::string::npos);
    texte.replace(debut, fin - debut, "data = E7 00\n");
    if (sansExercice) texte.erase(texte.find("[file 4010]"));
    return texte;
}

class LectureCpsTest : public cstest::NoltLibraryTest {
protected:
    LectureCpsTest() : NoltLibraryTest(kModule) {}

    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        CRYPTO_FermerSessions();
        CRYPTO_LibererSlots();
        p11::Reset();
        fakepcsc::AddReader(kLecteur);
        p11::AddSlot(1, kLecteur);
        // The module sees the simulator's card: a CPS, another card or none.
        p11::SetTokenSource([](const std::string& lecteur) {
            sim::CardSimulator* carte = fakepcsc::Card(lecteur);
            if (carte == nullptr) return p11::Token::Absent;
            return dynamic_cast<sim::CpsCard*>(carte) ? p11::Token::Cps : p11::Token::OtherCard;
        });
        p11::AddObject({"Certificat d'Authentification CPS", CKO_CERTIFICATE, kCertificat, false});
    }

    void TearDown() override
    {
        appels_ = AppelsCarteCpsBrimsel();
        g_appelsCarteCps = appels_;
        CRYPTO_FermerSessions();
        CRYPTO_LibererSlots();
        for (const std::string& probleme : p11::Problems()) ADD_FAILURE() << "PKCS#11 module: " << probleme;
        NoltLibraryTest::TearDown();
    }

    void Inserer(const std::string& texte, const char* nom = "cps.card")
    {
        fakepcsc::InsertCard(kLecteur, sim::MakeCpsCard(sim::ParseCardImage(texte, nom)));
    }

    sim::CpsCard* Cps() { return dynamic_cast<sim::CpsCard*>(fakepcsc::Card(kLecteur)); }

    NOLT_ERROR Lire(const char* code, std::uint8_t format, std::uint16_t couples)
    {
        donnees_ = reinterpret_cast<void*>(1);
        taille_ = -1;
        handle_ = -1;
        return LireCPSNolt(kLecteur, code, format, couples, &donnees_, &taille_, &handle_);
    }

    DonneesCPS* Record() { return static_cast<DonneesCPS*>(donnees_); }

    // Nothing is left behind by a failed read.
    void RienNeReste()
    {
        EXPECT_EQ(donnees_, nullptr);
        EXPECT_EQ(taille_, 0);
        EXPECT_EQ(handle_, 0);
        EXPECT_EQ(NoltNombreHandles(), 0);
        EXPECT_TRUE(cstest::Contains(Nolt(), "Fin Exclu"));
    }

    AppelsCarteCps appels_ = AppelsCarteCpsBrimsel();
    void* donnees_ = nullptr;
    int taille_ = 0;
    int handle_ = 0;
};

// Without the couples control: no PIN anywhere (a PIN given is not used), the record
// with its reader, identity and card information, and no situation.
TEST_F(LectureCpsTest, SansControleDesCouplesLeRecordSansCode)
{
    Inserer(Fixture("cps-r.card"));
    ASSERT_EQ(Lire("1234", kFormatRecordCps, 0), 0);
    ASSERT_NE(Record(), nullptr);
    EXPECT_EQ(taille_, kTailleDonneesCPS);
    EXPECT_EQ(testHandle(handle_), 0);
    EXPECT_NE(Record()->numLecteur, 0);
    EXPECT_EQ(std::string(Record()->identPS.typeCarte), "00");
    const std::uint16_t type = Record()->infoGen.typeCarte;
    EXPECT_EQ(type, 8);
    EXPECT_EQ(Record()->nbSitExe, 0);
    EXPECT_EQ(Record()->couples, nullptr);
    EXPECT_EQ(p11::CallCount("C_Login"), 0u) << "no PIN presentation without the couples control";
    for (const sim::ApduExchange& e : Cps()->Log()) EXPECT_NE(e.command[1], 0x20) << "no VERIFY";
    EXPECT_TRUE(cstest::ContainsInOrder(Nolt(), {"[LireCPSNolt] => IN", "Allocation ressource CPS",
                                                 "Mise a jour du contexte  numero de lecteur : 0x1", "Fin Exclu",
                                                 "[LireCPSNolt] usRet=0x0 <= OUT"}));
}

// One read handle per reader: a second read before the free is refused, and leaves
// the first one as it was; after the free the reader can be read again.
TEST_F(LectureCpsTest, UneSecondeLectureAvantLaLiberationDonneA025)
{
    Inserer(Fixture("cps-r.card"));
    ASSERT_EQ(Lire(nullptr, kFormatRecordCps, 0), 0);
    const int premier = handle_;
    EXPECT_EQ(Lire(nullptr, kFormatRecordCps, 0), NOLT_ERR_HANDLE);
    EXPECT_EQ(donnees_, nullptr);
    EXPECT_EQ(handle_, 0);
    EXPECT_EQ(NoltNombreHandles(), 1);
    EXPECT_EQ(testHandle(premier), 0);
    EXPECT_EQ(libererHandle(premier), 0);
    EXPECT_EQ(Lire(nullptr, kFormatRecordCps, 0), 0);
    EXPECT_EQ(libererHandle(handle_), 0);
}

// With the couples control and the PIN: the PIN goes to the PKCS#11 module and once
// to the card, the situations and their couples fill the record.
TEST_F(LectureCpsTest, AvecCodeLesSituationsEtLesCouples)
{
    Inserer(CpsAvecCouples());
    ASSERT_EQ(Lire("1234", kFormatRecordCps, 1), 0);
    ASSERT_NE(Record(), nullptr);
    EXPECT_EQ(p11::CallCount("C_Login"), 1u);
    EXPECT_TRUE(p11::LoggedIn(1));
    int verifications = 0;
    for (const sim::ApduExchange& e : Cps()->Log()) verifications += e.command[1] == 0x20;
    EXPECT_EQ(verifications, 1);
    EXPECT_EQ(Record()->nbSitExe, 2);
    EXPECT_EQ(Record()->nbSitFact, 2);
    ASSERT_EQ(Record()->nbCouples, 2);
    ASSERT_NE(Record()->couples, nullptr);
    EXPECT_EQ(Record()->couples[0].numeroSituation, 1);
    EXPECT_EQ(Record()->couples[1].numeroSituation, 2);
    EXPECT_EQ(std::strlen(Record()->couples[0].identifiantFacturation), 9u);
    for (const std::string& ligne : traces_.Lines()) EXPECT_EQ(ligne.find("1234"), std::string::npos) << ligne;
}

// A wrong PIN is refused by the module; the card never sees it and no try is lost.
TEST_F(LectureCpsTest, UnCodeFauxArreteALaCrypto)
{
    Inserer(Fixture("cps-r.card"));
    EXPECT_EQ(Lire("9999", kFormatRecordCps, 1), NOLT_ERR_CPS_PRESENTATIONS);
    EXPECT_EQ(Cps()->PinTriesLeft(), 3);
    RienNeReste();
}

// The text export, shrunk to its length: the header and one block per couple.
TEST_F(LectureCpsTest, LeTexteAvecDeuxCouples)
{
    Inserer(CpsAvecCouples());
    ASSERT_EQ(Lire("1234", kFormatTexteCps, 1), 0);
    ASSERT_EQ(taille_, kTailleEnteteExportCPS + 2 * kTailleBlocExportCPS);
    const auto* texte = static_cast<const std::uint8_t*>(donnees_);
    EXPECT_EQ(texte[0], 'R');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(texte) + 5, 3), "000") << "card type, national id type";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(texte) + 8, 11), "10001234567");
    EXPECT_EQ(texte[kTailleEnteteExportCPS], 1) << "the first block's situation number";
    EXPECT_EQ(libererHandle(handle_), 0);
}

// Exercise situations without any invoicing situation: the warning 0xA212 with the
// record, its couples (without identifier) and its handle.
TEST_F(LectureCpsTest, SansSituationDeFacturationA212AvecLesDonnees)
{
    Inserer(CpsSansFacturation(false));
    ASSERT_EQ(Lire("1234", kFormatRecordCps, 1), NOLT_WAR_SANS_SITUATION);
    ASSERT_NE(Record(), nullptr);
    EXPECT_EQ(taille_, kTailleDonneesCPS);
    EXPECT_EQ(testHandle(handle_), 0);
    EXPECT_EQ(Record()->nbSitFact, 0);
    ASSERT_EQ(Record()->nbCouples, 2);
    EXPECT_EQ(Record()->couples[0].numeroSituation, 1);
    EXPECT_EQ(Record()->couples[0].identifiantFacturation[0], '\0');
    EXPECT_EQ(Lire("1234", kFormatRecordCps, 1), NOLT_ERR_HANDLE) << "the kept handle still holds the reader";
}

// Both situation reads succeed with no record: an invalid CPS, nothing handed out.
TEST_F(LectureCpsTest, AucuneSituationA004SansHandle)
{
    Inserer(CpsSansFacturation(true));
    EXPECT_EQ(Lire("1234", kFormatRecordCps, 1), NOLT_ERR_CPS_INVALIDE);
    EXPECT_TRUE(cstest::Contains(Nolt(), "Carte CPS INVALIDE (pas de Couple de facturation/situation valide)"));
    RienNeReste();
}

struct CasEchec {
    const char* nom;
    const char* fixture; // null: empty reader
    NOLT_ERROR attendu;
};

class LectureCpsEchec : public LectureCpsTest, public ::testing::WithParamInterface<CasEchec> {};

// A failed read hands out nothing and keeps no handle.
TEST_P(LectureCpsEchec, RienNEstRemis)
{
    if (GetParam().fixture != nullptr) fakepcsc::InsertCardImage(kLecteur, GetParam().fixture);
    EXPECT_EQ(Lire(nullptr, kFormatTexteCps, 0), GetParam().attendu);
    EXPECT_EQ(donnees_, nullptr);
    EXPECT_EQ(taille_, 0);
    EXPECT_EQ(handle_, 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cas, LectureCpsEchec,
                         ::testing::Values(CasEchec{"perimee", "cps-expired.card", NOLT_ERR_CPS_INVALIDE},
                                           CasEchec{"lecteur_vide", nullptr, NOLT_ERR_CPS_ABS},
                                           CasEchec{"carte_orvane", "orvane1.card", NOLT_ERR_CPS_ABS}),
                         [](const ::testing::TestParamInfo<CasEchec>& info) { return std::string(info.param.nom); });

// A card torn out between two reads: 0xA005, traced, nothing left.
TEST_F(LectureCpsTest, CarteArracheeEntreDeuxLectures)
{
    Inserer(Fixture("cps-r.card"));
    g_appelsCarteCps.CPS_Lecture_IdentPS = [](uint16_t, IdentPS*) noexcept -> CodeRetourBrimsel { return 67; };
    EXPECT_EQ(Lire(nullptr, kFormatRecordCps, 0), NOLT_ERR_CPS_ARRACHEE);
    EXPECT_TRUE(cstest::Contains(Nolt(), "Carte CPS arrach\xE9"
                                         "e"));
    RienNeReste();
}

// A failed situation read gives its own code, never "invalid CPS".
TEST_F(LectureCpsTest, UneLectureDeSituationsEchoueeDonneSonCode)
{
    Inserer(Fixture("cps-r.card"));
    g_appelsCarteCps.CPS_Lecture_SitFact = [](uint16_t, uint16_t* n, SitFact** s) noexcept -> CodeRetourBrimsel {
        *n = 0;
        *s = nullptr;
        return 67;
    };
    EXPECT_EQ(Lire("1234", kFormatRecordCps, 1), NOLT_ERR_CPS_ARRACHEE);
    EXPECT_TRUE(cstest::Contains(Nolt(), "Pas de situation demandee"));
    EXPECT_FALSE(cstest::Contains(Nolt(), "Carte CPS INVALIDE (pas de Couple de facturation/situation valide)"));
    RienNeReste();
}

// ---------------------------------------------------------------- certificate

// The certificate's DER bytes come through the module's slot on the CPS reader, owned
// by a handle of the certificate kind.
TEST_F(LectureCpsTest, LeCertificatDeLaCpsDuLecteur)
{
    Inserer(Fixture("cps-r.card"));
    std::uint16_t taille = 0;
    std::uint8_t* certificat = nullptr;
    int handle = -1;
    ASSERT_EQ(LireCertificatCPSNolt(kLecteur, kCertificatAuthentification, &taille, &certificat, &handle), 0);
    ASSERT_EQ(taille, kCertificat.size());
    EXPECT_EQ(p11::Bytes(certificat, certificat + taille), kCertificat);
    EXPECT_EQ(p11::OpenSessions(), 1u);
    EXPECT_EQ(libererHandle(handle), 0);

    // Again on the same, still valid session.
    ASSERT_EQ(LireCertificatCPSNolt(kLecteur, kCertificatAuthentification, &taille, &certificat, &handle), 0);
    EXPECT_EQ(p11::CallCount("C_OpenSession"), 1u);
    EXPECT_EQ(libererHandle(handle), 0);
}

// A session that went stale (card pulled and put back) is closed and a new one opened.
TEST_F(LectureCpsTest, UneSessionPerimeeEstRouverte)
{
    Inserer(Fixture("cps-r.card"));
    std::uint16_t taille = 0;
    std::uint8_t* certificat = nullptr;
    int handle = 0;
    ASSERT_EQ(LireCertificatCPSNolt(kLecteur, kCertificatAuthentification, &taille, &certificat, &handle), 0);
    libererHandle(handle);
    p11::Script("C_GetSessionInfo", CKR_SESSION_HANDLE_INVALID, 2);
    ASSERT_EQ(LireCertificatCPSNolt(kLecteur, kCertificatAuthentification, &taille, &certificat, &handle), 0);
    EXPECT_EQ(p11::CallCount("C_CloseSession"), 1u);
    EXPECT_EQ(p11::CallCount("C_OpenSession"), 2u);
    EXPECT_EQ(p11::OpenSessions(), 1u);
    EXPECT_EQ(libererHandle(handle), 0);
}

struct CasCertificat {
    const char* nom;
    const char* ressource;
    const char* fixture; // null: empty reader
    std::uint8_t type;
    NOLT_ERROR attendu;
};

class CertificatEchec : public LectureCpsTest, public ::testing::WithParamInterface<CasCertificat> {};

// A failed certificate read gives no bytes, a size of 0 and no handle.
TEST_P(CertificatEchec, RienNEstRemis)
{
    const CasCertificat& c = GetParam();
    if (c.fixture != nullptr) Inserer(Fixture(c.fixture));
    std::uint16_t taille = 77;
    std::uint8_t* certificat = reinterpret_cast<std::uint8_t*>(1);
    int handle = -1;
    EXPECT_EQ(LireCertificatCPSNolt(c.ressource, c.type, &taille, &certificat, &handle), c.attendu);
    EXPECT_EQ(taille, 0);
    EXPECT_EQ(certificat, nullptr);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, CertificatEchec,
    ::testing::Values(CasCertificat{"sans_objet_de_signature", kLecteur, "cps-r.card", kCertificatSignature,
                                    NOLT_ERR_CPS_INVALIDE},
                      CasCertificat{"ressource_inconnue", "Lecteur Inconnu", "cps-r.card", kCertificatAuthentification,
                                    NOLT_ERR_RESSOURCE_CPS},
                      CasCertificat{"lecteur_vide", kLecteur, nullptr, kCertificatAuthentification, NOLT_ERR_CPS_ABS}),
    [](const ::testing::TestParamInfo<CasCertificat>& info) { return std::string(info.param.nom); });

// ---------------------------------------------------------------- PIN presentation

// A stale session: closed, the card powered on again, a new session, then the login.
TEST_F(LectureCpsTest, PresentationSurUneSessionPerimee)
{
    Inserer(Fixture("cps-r.card"));
    InfosLecteur infos{};
    ASSERT_EQ(rechercheRessource(kLecteur, kTypeCps, &infos), 0);
    ASSERT_EQ(PresentationCodeCPSNolt("1234", nullptr, &infos), 0);
    p11::Script("C_GetSessionInfo", CKR_SESSION_HANDLE_INVALID, 2);
    EXPECT_EQ(PresentationCodeCPSNolt("1234", nullptr, &infos), 0);
    EXPECT_TRUE(
        cstest::ContainsInOrder(Nolt(), {"la session est plus valide : Remise de la carte CPs sous tension.",
                                         "[RemiseSousTensionCPS] => IN", "[PresentationCodeCPSNolt : 0x0] <= OUT"}));
    EXPECT_EQ(p11::OpenSessions(), 1u);
    EXPECT_TRUE(p11::LoggedIn(1));
}

// A terminal that rebooted since the session was opened: the login still happens,
// and the result carries 0xA211.
TEST_F(LectureCpsTest, PresentationApresUnRedemarrageDonneA211)
{
    Inserer(Fixture("cps-r.card"));
    InfosLecteur infos{};
    ASSERT_EQ(rechercheRessource(kLecteur, kTypeCps, &infos), 0);
    ASSERT_EQ(PresentationCodeCPSNolt("1234", nullptr, &infos), 0);
    p11::Script("C_GetSessionInfo", CKR_DEVICE_ERROR, 1);
    EXPECT_EQ(PresentationCodeCPSNolt("1234", nullptr, &infos), NOLT_WAR_REDEMARRAGE_TERMINAL);
    EXPECT_TRUE(p11::LoggedIn(1));
    EXPECT_EQ(p11::OpenSessions(), 1u);
}

// Without the PKCS#11 module a read with the couples control cannot present its PIN.
TEST_F(LectureCpsTest, SansModulePkcs11LaLectureAvecCodeEchoue)
{
    WriteSettings("[nolt]\npkcs11_module=/nonexistent/module.so\n");
    Inserer(Fixture("cps-r.card"));
    EXPECT_EQ(Lire("1234", kFormatRecordCps, 1), NOLT_ERR_PKCS11_CHARGEMENT);
    EXPECT_EQ(Cps()->PinTriesLeft(), 3);
    RienNeReste();
}

} // namespace

namespace {

class LectureCpsTerminal : public cstest::NoltLibraryTest {
protected:
    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
    }
};

// On a terminal of the manager the read writes the shared context with its state
// word (InfoGen read, 3 tries left, card powered) and the card's identifiers.
TEST_F(LectureCpsTerminal, LeContexteRecoitLEtatDeLaLecture)
{
    sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card");
    void* donnees = nullptr;
    int taille = 0;
    int handle = 0;
    ASSERT_EQ(LireCPSNolt("CPS1", nullptr, kFormatRecordCps, 0, &donnees, &taille, &handle), 0);
    const std::optional<sim::Bytes> contexte = sim::torvex::Context("CPS1");
    ASSERT_TRUE(contexte.has_value());
    ASSERT_GE(contexte->size(), 82u);
    EXPECT_EQ((*contexte)[17] | ((*contexte)[18] << 8), 0xAF37);
    EXPECT_EQ(std::memcmp(g_noltInfoCarteContexte, &static_cast<DonneesCPS*>(donnees)->infoCarte, sizeof(InfoCarte)), 0)
        << "the card information kept for the context";
    EXPECT_EQ(libererHandle(handle), 0);
}

// The manager's own code for an exchange it refused.
constexpr std::uint16_t kDetailEchange = 0x0017;

// The card information read failing on a reader error: the manager refuses the
// exchange, the card access library answers 192 and keeps the manager's detail.
CodeRetourBrimsel InfoCarteRefusee(std::uint16_t num_lect, InfoCarte*) noexcept
{
    sim::torvex::ForceCodes(sim::torvex::EntryPoint::Echange, {kDetailEchange});
    static const std::uint8_t kLecture[] = {0xA0, 0xB0, 0x00, 0x00, 0x20};
    std::uint8_t reponse[0x22] = {};
    std::uint16_t longueur = sizeof reponse;
    return L_Sortant(num_lect, kLecture, reponse, &longueur);
}

// A reader error of the card information read answers the manager's detail, although
// the shared context written after it resets that detail; nothing is kept, so the next
// read of the reader works.
TEST_F(LectureCpsTerminal, UneErreurDuLecteurDonneSonDetailSansHandle)
{
    sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card");
    void* donnees = reinterpret_cast<void*>(1);
    int taille = 1;
    int handle = 1;
    const AppelsCarteCps precedents = g_appelsCarteCps;
    g_appelsCarteCps.CPS_Lecture_InfoCarte = InfoCarteRefusee;
    EXPECT_EQ(LireCPSNolt("CPS1", nullptr, kFormatRecordCps, 0, &donnees, &taille, &handle), kDetailEchange);
    g_appelsCarteCps = precedents;
    EXPECT_EQ(donnees, nullptr);
    EXPECT_EQ(taille, 0);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
    EXPECT_TRUE(sim::torvex::Context("CPS1").has_value()) << "the context is written all the same";

    ASSERT_EQ(LireCPSNolt("CPS1", nullptr, kFormatRecordCps, 0, &donnees, &taille, &handle), 0);
    EXPECT_NE(donnees, nullptr);
    EXPECT_EQ(libererHandle(handle), 0);
}

// Exclusivity held by another process: the read answers the refused exclusivity's
// detail, not that of the context read that follows it.
TEST_F(LectureCpsTerminal, UneExclusiviteRefuseeDonneSonCode)
{
    sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card");
    sim::torvex::HoldExclusivityElsewhere("CPS1", 1000);
    void* donnees = nullptr;
    int taille = 0;
    int handle = 0;
    EXPECT_EQ(LireCPSNolt("CPS1", nullptr, kFormatRecordCps, 0, &donnees, &taille, &handle), 4);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

} // namespace
