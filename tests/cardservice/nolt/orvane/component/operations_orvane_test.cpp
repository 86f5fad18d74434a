// The card-management Orvane card operations on the real card access library, with the
// Orvane simulators in the fake PC/SC: off-line authentication and its cache, the
// card-information items, the read's handle rules and forms, the signatures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/orvane/infos_carte.h"
#include "cardservice/nolt/orvane/lire_orvane.h"
#include "cardservice/nolt/orvane/signature_orvane.h"
#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"
#include "tests/cardservice/support/nolt_fixture.h"
#include "tests/sim/card_image.h"
#include "tests/sim/card_models.h"
#include "tests/sim/pcsc/fake_pcsc.h"
#include "tests/sim/pki/crypto.h"

namespace cstest {
namespace {

constexpr const char* kLecteur = "Lecteur Orvane";
const std::uint8_t kDefi[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

std::string ReglagesRacines()
{
    return std::string("[brimsel]\nroots_file=") + CARDSIM_PKI_DIR + "/roots.txt\n";
}

// The fixture `nom` with top-level keys put in front (the first value of a key wins).
sim::CardImage Image(const std::string& nom, const std::vector<std::pair<std::string, std::string>>& cles = {})
{
    sim::CardImage image = sim::LoadCardImage(std::string(CARDSIM_FIXTURE_DIR) + "/" + nom);
    image.top.entries.insert(image.top.entries.begin(), cles.begin(), cles.end());
    return image;
}

bool Instruction(const sim::ApduExchange& e, std::uint8_t cla, std::uint8_t ins)
{
    return e.command.size() >= 2 && e.command[0] == cla && e.command[1] == ins;
}

std::size_t Compte(const std::vector<sim::ApduExchange>& log, std::uint8_t cla, std::uint8_t ins)
{
    std::size_t n = 0;
    for (const auto& e : log) n += Instruction(e, cla, ins) ? 1 : 0;
    return n;
}

class OperationsOrvaneTest : public NoltLibraryTest {
protected:
    OperationsOrvaneTest() : NoltLibraryTest(ReglagesRacines()) {}

    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        fakepcsc::AddReader(kLecteur);
    }

    sim::CardSimulator* Inserer(const sim::CardImage& image)
    {
        fakepcsc::RemoveCard(kLecteur);
        if (image.Family() == "cps") return fakepcsc::InsertCard(kLecteur, sim::MakeCpsCard(image));
        return fakepcsc::InsertCard(kLecteur, image.Family() == "orvane2" ? sim::MakeOrvane2Card(image)
                                                                          : sim::MakeOrvane1Card(image));
    }

    // A full unprotected read with `authentification`; the handle is freed at once.
    NOLT_ERROR Lire(std::uint8_t authentification, std::uint8_t forme = kFormeComplete)
    {
        void* donnees = nullptr;
        int taille = -1;
        int handle = -1;
        const NOLT_ERROR code = LireOrvaneNolt(kLecteur, nullptr, nullptr, forme, 0, authentification, kDefi,
                                               "12345678", &donnees, &taille, &handle);
        if (code == 0) {
            EXPECT_NE(donnees, nullptr);
            EXPECT_GT(taille, 0);
            EXPECT_EQ(libererHandle(handle), 0);
        } else {
            EXPECT_EQ(donnees, nullptr);
            EXPECT_EQ(taille, 0);
            EXPECT_EQ(handle, 0);
        }
        return code;
    }
};

// ----- off-line authentication and its cache -----

// A second read through the cache, the card still in the reader, asks the card its
// logical serial number and does not authenticate again; a removal and reinsertion
// moves the counter, so the next read authenticates.
TEST_F(OperationsOrvaneTest, CachedAuthenticationAsksOnlyTheSerialUntilTheCardMoves)
{
    sim::CardSimulator* carte = Inserer(Image("orvane2-r.card"));
    ASSERT_EQ(Lire(kAuthentificationCache), 0);
    EXPECT_EQ(Compte(carte->Log(), 0x00, 0x88), 1u);

    carte->ClearLog();
    ASSERT_EQ(Lire(kAuthentificationCache), 0);
    EXPECT_EQ(Compte(carte->Log(), 0x00, 0x88), 0u);
    ASSERT_GE(carte->Log().size(), 1u);
    std::size_t lectureSerie = 0;
    for (const auto& e : carte->Log())
        if (e.command == sim::Bytes{0x00, 0xCA, 0x02, 0x5A, 0x08}) ++lectureSerie;
    EXPECT_GE(lectureSerie, 1u);

    fakepcsc::RemoveCard(kLecteur);
    carte = fakepcsc::ReinsertCard(kLecteur);
    carte->ClearLog();
    ASSERT_EQ(Lire(kAuthentificationCache), 0);
    EXPECT_EQ(Compte(carte->Log(), 0x00, 0x88), 1u);

    // Authentication 2 always authenticates.
    carte->ClearLog();
    ASSERT_EQ(Lire(kAuthentificationToujours), 0);
    EXPECT_EQ(Compte(carte->Log(), 0x00, 0x88), 1u);
}

// A card whose authentication fails: 0xA009, and the cached failure gives 0xA009 again
// without authenticating.
TEST_F(OperationsOrvaneTest, CachedFailureStaysAFailure)
{
    sim::CardSimulator* carte = Inserer(Image("orvane2-r.card", {{"auth_pss_salt", "20"}}));
    EXPECT_EQ(Lire(kAuthentificationCache), NOLT_ERR_ORV_NON_AUTHENTIQUE);
    EXPECT_EQ(Compte(carte->Log(), 0x00, 0x88), 1u);
    EXPECT_EQ(NoltNombreHandles(), 0);
    carte->ClearLog();
    EXPECT_EQ(Lire(kAuthentificationCache), NOLT_ERR_ORV_NON_AUTHENTIQUE);
    EXPECT_EQ(Compte(carte->Log(), 0x00, 0x88), 0u);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

// A reader record that holds no authentication is never taken for one, even when its
// zeros match a card answering 8 zero bytes and a counter that wrapped to the same
// value.
TEST_F(OperationsOrvaneTest, NeverFilledCacheIsNotAResult)
{
    sim::CardSimulator* carte = Inserer(Image("orvane2-r.card", {{"serial", "00 00 00 00 00 00 00 00"}}));
    ASSERT_EQ(Lire(kAuthentificationToujours), 0);
    NoltLecteur* lecteur = nullptr;
    for (std::uint16_t n = 1; n <= NoltNombreLecteurs(); ++n)
        if (NoltLecteurNumero(n)->authentificationEnCache) lecteur = NoltLecteurNumero(n);
    ASSERT_NE(lecteur, nullptr);
    // The zeros of a record never filled, with the counter the card has now.
    std::memset(lecteur->numSerieLogique, 0, sizeof lecteur->numSerieLogique);
    lecteur->resultatAuthentification = 0;
    lecteur->authentificationEnCache = false;
    carte->ClearLog();
    ASSERT_EQ(Lire(kAuthentificationCache), 0);
    EXPECT_EQ(Compte(carte->Log(), 0x00, 0x88), 1u);
    EXPECT_TRUE(lecteur->authentificationEnCache);
}

// A generation-1 card has no off-line authentication: the read goes on.
TEST_F(OperationsOrvaneTest, GenerationOneReadsWithoutAuthentication)
{
    sim::CardSimulator* carte = Inserer(Image("orvane1.card"));
    EXPECT_EQ(Lire(kAuthentificationCache), 0);
    EXPECT_TRUE(Contains(Nolt(), "Type de carte Orvane 1 ou CPS"));
    EXPECT_EQ(Compte(carte->Log(), 0x00, 0x88), 0u);
}

// ----- the read: handles and forms -----

TEST_F(OperationsOrvaneTest, SecondReadWithoutFreeingIsRefused)
{
    Inserer(Image("orvane2-r.card"));
    void* d1 = nullptr;
    int t1 = 0, h1 = 0;
    ASSERT_EQ(LireOrvaneNolt(kLecteur, nullptr, nullptr, kFormeComplete, 0, 0, kDefi, "1", &d1, &t1, &h1), 0);
    const auto* lecture = static_cast<const DonneesCarteOrvane*>(d1);
    EXPECT_EQ(t1, static_cast<int>(kTaillePartieCarteOrvane + kTailleBeneficiaire * lecture->nbBeneficiaires));
    EXPECT_EQ(lecture->nbBeneficiaires, 2);
    EXPECT_EQ(lecture->natureCarte, 'R');

    void* d2 = &t1;
    int t2 = 7, h2 = 7;
    EXPECT_EQ(LireOrvaneNolt(kLecteur, nullptr, nullptr, kFormeComplete, 0, 0, kDefi, "1", &d2, &t2, &h2),
              NOLT_ERR_HANDLE);
    EXPECT_EQ(d2, nullptr);
    EXPECT_EQ(t2, 0);
    EXPECT_EQ(h2, 0);
    EXPECT_EQ(NoltNombreHandles(), 1);
    EXPECT_EQ(libererHandle(h1), 0);
}

// The short form: the nature, the InfoGen head, then the physical-read message.
TEST_F(OperationsOrvaneTest, ShortFormStartsWithNatureAndInfoGenHead)
{
    Inserer(Image("orvane2-t.card"));
    void* donnees = nullptr;
    int taille = 0, handle = 0;
    ASSERT_EQ(LireOrvaneNolt(kLecteur, nullptr, nullptr, kFormeCourte, 0, 0, kDefi, "1", &donnees, &taille, &handle),
              0);
    const auto* octets = static_cast<const std::uint8_t*>(donnees);
    ASSERT_GT(taille, static_cast<int>(kTailleEnteteCourte));
    EXPECT_EQ(octets[0], 'T');
    EXPECT_EQ(octets[5], 51); // the first zone of the message
    EXPECT_EQ(libererHandle(handle), 0);
}

// A protected read whose CPS resource is unknown fails; with no CPS in the given
// reader the data are read unprotected with the warning 0xA200.
TEST_F(OperationsOrvaneTest, ProtectedReadFallsBackOrFails)
{
    Inserer(Image("orvane2-r.card"));
    void* donnees = nullptr;
    int taille = 0, handle = 0;
    EXPECT_EQ(LireOrvaneNolt(kLecteur, "Lecteur inconnu", "1234", kFormeComplete, 1, 0, kDefi, "1", &donnees, &taille,
                             &handle),
              NOLT_ERR_RESSOURCE_CPS);
    EXPECT_EQ(NoltNombreHandles(), 0);

    fakepcsc::AddReader("Lecteur CPS");
    EXPECT_EQ(
        LireOrvaneNolt(kLecteur, "Lecteur CPS", "1234", kFormeComplete, 1, 0, kDefi, "1", &donnees, &taille, &handle),
        NOLT_WAR_CPS_ABS);
    EXPECT_NE(donnees, nullptr);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(libererHandle(handle), 0);
}

// ----- card-information items -----

struct CasItem {
    const char* fixture;
    std::vector<std::pair<std::string, std::string>> cles;
    std::uint16_t type;
    const char* item;
    const char* parametre;
    NOLT_ERROR code;
    std::string valeur; // the item's bytes when the code is 0
};

std::string Mot(std::uint16_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 2);
}

TEST_F(OperationsOrvaneTest, CardInformationItems)
{
    const std::vector<CasItem> cas = {
        {"orvane2-r.card", {}, 1, "TYPE_CARTE", nullptr, 0, Mot(3)},
        {"orvane2-r.card", {}, 2, "TYPE_CARTE", nullptr, NOLT_ERR_CPS_ABS, ""},
        {"orvane2-r.card", {}, 1, "NATURE_CARTE", nullptr, 0, "R"},
        {"orvane2-t.card", {}, 1, "NATURE_CARTE", nullptr, 0, "T"},
        {"orvane2-r.card", {}, 1, "NOM_CLE_MERE", "SIG-AMO", 0, "CLEMERE-TEST-1"},
        {"orvane2-r.card", {}, 1, "NOM_CLE_MERE", "NOKEY", NOLT_ERR_PARAM_CLE, ""},
        {"orvane1.card", {}, 1, "TYPE_CARTE", nullptr, 0, Mot(1)},
        {"orvane1.card", {{"mask_version", "14"}}, 1, "TYPE_CARTE", nullptr, 0, Mot(2)},
        {"orvane1.card", {}, 1, "NOM_CLE_MERE", "SIG-AMO", NOLT_ERR_TYPE_CARTE, ""},
        {"orvane1.card", {}, 1, "NUM_SERIE", nullptr, 0, std::string("00000000000042066496") + '\0'},
        {"orvane1.card", {}, 1, "NUM_ENCAR", nullptr, 0, Mot(310)},
        {"orvane1.card", {}, 1, "NATURE_CARTE", nullptr, 0, "R"},
        {"cps-r.card", {}, 2, "TYPE_CARTE", nullptr, 0, Mot(4)},
        {"cps-r.card", {}, 2, "NOM_CLE_MERE", "SIG-AMO", NOLT_ERR_TYPE_CARTE, ""},
        {"cps-r.card", {}, 1, "TYPE_CARTE", nullptr, NOLT_ERR_PAS_ORVANE, ""},
    };
    for (const CasItem& c : cas) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.item);
        Inserer(Image(c.fixture, c.cles));
        const NoltDemandeItem demandes[] = {{c.item, c.parametre}, {nullptr, nullptr}};
        NoltResultatItem* resultats = nullptr;
        int handle = 0;
        ASSERT_EQ(InfosCarteNolt(kLecteur, c.type, demandes, &resultats, &handle), 0);
        ASSERT_NE(resultats, nullptr);
        EXPECT_EQ(resultats[0].restant, 1);
        EXPECT_EQ(resultats[0].code, c.code);
        if (c.code == 0) {
            ASSERT_NE(resultats[0].donnees, nullptr);
            EXPECT_EQ(std::string(static_cast<const char*>(resultats[0].donnees), resultats[0].longueur), c.valeur);
        } else {
            EXPECT_EQ(resultats[0].donnees, nullptr);
        }
        EXPECT_EQ(libererHandle(handle), 0);
    }
}

// One unknown item alone fails the call and leaves nothing registered; among others
// it is one record's code.
TEST_F(OperationsOrvaneTest, UnknownItem)
{
    Inserer(Image("orvane2-r.card"));
    const NoltDemandeItem seul[] = {{"INCONNU", nullptr}, {nullptr, nullptr}};
    NoltResultatItem* resultats = reinterpret_cast<NoltResultatItem*>(1);
    int handle = 9;
    EXPECT_EQ(InfosCarteNolt(kLecteur, 1, seul, &resultats, &handle), NOLT_ERR_ITEM_INCONNU);
    EXPECT_EQ(resultats, nullptr);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(NoltNombreHandles(), 0);

    const NoltDemandeItem plusieurs[] = {{"INCONNU", nullptr}, {"NATURE_CARTE", nullptr}, {nullptr, nullptr}};
    ASSERT_EQ(InfosCarteNolt(kLecteur, 1, plusieurs, &resultats, &handle), 0);
    EXPECT_EQ(resultats[0].code, NOLT_ERR_ITEM_INCONNU);
    EXPECT_EQ(resultats[0].restant, 2);
    EXPECT_EQ(resultats[1].code, 0);
    EXPECT_EQ(resultats[1].restant, 1);
    EXPECT_EQ(libererHandle(handle), 0);

    const NoltDemandeItem vide[] = {{nullptr, nullptr}};
    EXPECT_EQ(InfosCarteNolt(kLecteur, 1, vide, &resultats, &handle), NOLT_ERR_PARAM_LONGUEUR);
}

// ----- signatures -----

std::vector<std::uint8_t> Donnees(std::size_t n)
{
    std::vector<std::uint8_t> d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(0xA0 + i);
    return d;
}

const sim::Bytes kCleSignatureV1 = sim::Hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");

// The generation-2 cryptogram under SIG-AMO: the card's AES-CMAC of the data, 8 bytes.
TEST_F(OperationsOrvaneTest, GenerationTwoCryptogram)
{
    Inserer(Image("orvane2-r.card"));
    const auto donnees = Donnees(16);
    std::uint8_t* signature = nullptr;
    std::uint16_t longueur = 0;
    int handle = 0;
    ASSERT_EQ(signatureOrvaneNolt(kLecteur, 256, "SIG-AMO", donnees.data(), 16, &signature, &longueur, &handle), 0);
    sim::Bytes attendu = sim::AesCmac(sim::Hex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"),
                                      sim::Bytes(donnees.begin(), donnees.end()));
    attendu.resize(8);
    ASSERT_EQ(longueur, 8);
    EXPECT_EQ(sim::Bytes(signature, signature + longueur), attendu);
    EXPECT_NE(handle, 0);
    EXPECT_TRUE(Contains(Nolt(), "Type de carte Orvane 2, SIG=SIG-AMO"));
    EXPECT_EQ(libererHandle(handle), 0);

    // A key the card does not hold.
    EXPECT_EQ(signatureOrvaneNolt(kLecteur, 256, "NOKEY", donnees.data(), 16, &signature, &longueur, &handle),
              NOLT_ERR_PARAM_CLE);
    EXPECT_EQ(signature, nullptr);
    EXPECT_EQ(longueur, 0);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

// IGEA signs the first 20 of 32 bytes; SCOT the first 6 and 02 88; both answer 8 bytes
// fetched by BC C0.
TEST_F(OperationsOrvaneTest, GenerationOneSignaturesSendTheCardsPartOfTheChallenge)
{
    struct Cas {
        const char* masque;
        sim::Bytes signe;
    };
    const auto donnees = Donnees(32);
    sim::Bytes vingt(donnees.begin(), donnees.begin() + 20);
    sim::Bytes scot(donnees.begin(), donnees.begin() + 6);
    scot.push_back(0x02);
    scot.push_back(0x88);
    for (const Cas& c : {Cas{"13", vingt}, Cas{"14", scot}}) {
        SCOPED_TRACE(c.masque);
        sim::CardSimulator* carte = Inserer(
            Image("orvane1.card", {{"mask_version", c.masque}, {"signature_key", sim::ToHex(kCleSignatureV1)}}));
        carte->ClearLog();
        std::uint8_t* signature = nullptr;
        std::uint16_t longueur = 0;
        int handle = 0;
        ASSERT_EQ(signatureOrvaneNolt(kLecteur, 256, "SIG-AMO", donnees.data(), 32, &signature, &longueur, &handle), 0);
        sim::Bytes commande = {0xBC, 0x80, 0x00, 0x00, static_cast<std::uint8_t>(c.signe.size())};
        commande.insert(commande.end(), c.signe.begin(), c.signe.end());
        std::vector<sim::Bytes> signatures;
        // From the signature command on (the card start reads the mask type with BC C0).
        bool signe = false;
        for (const auto& e : carte->Log()) {
            signe = signe || Instruction(e, 0xBC, 0x80);
            if (signe) signatures.push_back(e.command);
        }
        EXPECT_EQ(signatures, (std::vector<sim::Bytes>{commande, {0xBC, 0xC0, 0x00, 0x00, 0x08}}));
        sim::Bytes attendu = sim::HmacSha256(kCleSignatureV1, c.signe);
        attendu.resize(8);
        ASSERT_EQ(longueur, 8);
        EXPECT_EQ(sim::Bytes(signature, signature + 8), attendu);
        EXPECT_EQ(libererHandle(handle), 0);
    }
}

// An IGEA chip refuses fewer than 9 bytes: the signature fails and keeps nothing.
TEST_F(OperationsOrvaneTest, ShortChallengeOnIgeaFails)
{
    Inserer(Image("orvane1.card"));
    const auto donnees = Donnees(8);
    std::uint8_t* signature = nullptr;
    std::uint16_t longueur = 0;
    int handle = 0;
    EXPECT_EQ(signatureOrvaneNolt(kLecteur, 256, "SIG-AMO", donnees.data(), 8, &signature, &longueur, &handle),
              NOLT_ERR_INTERNE);
    EXPECT_EQ(signature, nullptr);
    EXPECT_EQ(longueur, 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

} // namespace
} // namespace cstest
