// The CPS read control and presence on the CPS simulator, through the reader road of
// the real card access library (fake PC/SC, and the reader-access manager double).
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/cps/cps_acces_carte.h"
#include "cardservice/nolt/cps/cps_appels_carte.h"
#include "cardservice/nolt/cps/cps_controle_lecture.h"
#include "cardservice/nolt/cps/cps_mise_sous_tension.h"
#include "cardservice/nolt/cps/cps_presence.h"
#include "tests/cardservice/support/nolt_fixture.h"
#include "tests/sim/card_models.h"
#include "tests/sim/cps/cps_card.h"

namespace {

std::string Fixture(const std::string& nom)
{
    std::ifstream in(std::string(CARDSIM_FIXTURE_DIR) + "/" + nom, std::ios::binary);
    std::stringstream texte;
    texte << in.rdbuf();
    return texte.str();
}

// The fixture `nom` with `pin_tries` set to `essais`.
std::unique_ptr<sim::CardSimulator> CpsAvecEssais(const std::string& nom, int essais)
{
    std::string texte = Fixture(nom);
    const std::size_t ligne = texte.find("pin_tries = 3");
    EXPECT_NE(ligne, std::string::npos);
    texte.replace(ligne, 13, "pin_tries = " + std::to_string(essais));
    return sim::MakeCpsCard(sim::ParseCardImage(texte, nom));
}

class CpsCarteTest : public cstest::NoltLibraryTest {
protected:
    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        fakepcsc::AddReader("Lecteur CPS");
    }

    // The reader road up to the exclusivity; the reader number.
    std::uint16_t Ouvrir(const char* nom)
    {
        InfosLecteur infos{};
        EXPECT_EQ(rechercheRessource(nom, kTypeCps, &infos), 0);
        std::uint16_t num = 0;
        EXPECT_EQ(initLecteurNolt(infos.mode_acces, kTypeCps, infos.nom, &num), 0);
        EXPECT_EQ(ouvrirSessionExclu(num, 1), 0);
        return num;
    }

    sim::CpsCard* Cps() { return dynamic_cast<sim::CpsCard*>(fakepcsc::Card("Lecteur CPS")); }

    NOLT_ERROR Controler(std::uint16_t num, const char* code, std::uint8_t mode)
    {
        etat_ = kEtatCpsInitial;
        nature_ = '-';
        return controleLectureCPS(num, 1, code, &nature_, &etat_, mode, &infoGen_);
    }

    std::uint16_t etat_ = 0;
    char nature_ = '-';
    InfoGen infoGen_{};
};

// The right PIN: the card started, its cache loaded, InfoGen read; no try lost.
TEST_F(CpsCarteTest, LeBonCodeChargeLaCarte)
{
    fakepcsc::InsertCardImage("Lecteur CPS", "cps-r.card");
    const std::uint16_t num = Ouvrir("Lecteur CPS");
    EXPECT_EQ(Controler(num, "1234", kModeAvecCode), 0);
    EXPECT_EQ(etat_, 0xAF34);
    EXPECT_EQ(nature_, 'R');
    const std::uint16_t type = infoGen_.typeCarte; // a packed field: read by value
    EXPECT_EQ(type, 8);
    EXPECT_EQ(Cps()->PinTriesLeft(), 3);

    // Again, on the loaded cache: the PIN goes once through CPS_Code.
    Cps()->ClearLog();
    EXPECT_EQ(Controler(num, "1234", kModeAvecCode), 0);
    int verifications = 0;
    for (const sim::ApduExchange& e : Cps()->Log()) verifications += e.command.size() > 1 && e.command[1] == 0x20;
    EXPECT_EQ(verifications, 1);
    EXPECT_TRUE(cstest::Contains(Nolt(), "API = CPS_Code end ... code retour : 0x0"));
    NoltFinExclu(num);
}

// A wrong PIN costs exactly one try, on a fresh card and on a loaded cache.
TEST_F(CpsCarteTest, UnCodeFauxCouteUnSeulEssai)
{
    fakepcsc::InsertCardImage("Lecteur CPS", "cps-r.card");
    const std::uint16_t num = Ouvrir("Lecteur CPS");
    EXPECT_EQ(Controler(num, "9999", kModeAvecCode), NOLT_ERR_CPS_PRESENTATIONS);
    EXPECT_EQ(Cps()->PinTriesLeft(), 2);
    EXPECT_EQ(etat_, kEtatCpsInitial) << "no InfoGen, no tries written";

    ASSERT_EQ(Controler(num, "1234", kModeAvecCode), 0);
    EXPECT_EQ(Cps()->PinTriesLeft(), 3);
    EXPECT_EQ(Controler(num, "9999", kModeAvecCode), NOLT_ERR_CPS_PRESENTATIONS);
    EXPECT_EQ(Cps()->PinTriesLeft(), 2);
    EXPECT_EQ(Controler(num, "9999", kModeAccesOrvane), NOLT_WAR_CPS_PRESENTATIONS);
    EXPECT_EQ(Cps()->PinTriesLeft(), 1);
    NoltFinExclu(num);
}

// A blocked card answers 0xA001 (0xA201 in a protected Orvane read) and is never
// presented a PIN.
TEST_F(CpsCarteTest, UneCarteBloquee)
{
    fakepcsc::InsertCard("Lecteur CPS", CpsAvecEssais("cps-r.card", 0));
    const std::uint16_t num = Ouvrir("Lecteur CPS");
    EXPECT_EQ(Controler(num, "1234", kModeAvecCode), NOLT_ERR_CPS_BLOQUEE);
    EXPECT_EQ(Controler(num, nullptr, kModeSansCode), NOLT_ERR_CPS_BLOQUEE);
    EXPECT_EQ(Controler(num, "1234", kModeAccesOrvane), NOLT_WAR_CPS_BLOQUEE);
    EXPECT_EQ(Cps()->PinTriesLeft(), 0);
    NoltFinExclu(num);
}

// One wrong presentation recorded: a read without PIN goes on with 2 tries written.
TEST_F(CpsCarteTest, UnEssaiPerduSansCodeDonneDeuxEssaisRestants)
{
    fakepcsc::InsertCard("Lecteur CPS", CpsAvecEssais("cps-r.card", 2));
    const std::uint16_t num = Ouvrir("Lecteur CPS");
    EXPECT_EQ(Controler(num, nullptr, kModeSansCode), 0);
    EXPECT_EQ(etat_, 0xAF24);
    EXPECT_EQ(Controler(num, "1234", kModeAvecCode), 0) << "the right PIN puts the tries back";
    EXPECT_EQ(etat_, 0xAF34);
    NoltFinExclu(num);
}

// A test card has the nature 'T'.
TEST_F(CpsCarteTest, UneCarteDeTest)
{
    fakepcsc::InsertCardImage("Lecteur CPS", "cps-t.card");
    const std::uint16_t num = Ouvrir("Lecteur CPS");
    EXPECT_EQ(Controler(num, "4321", kModeAvecCode), 0);
    EXPECT_EQ(nature_, 'T');
    NoltFinExclu(num);
}

// ---------------------------------------------------------------- presence

struct CasPresence {
    const char* nom;
    const char* donne;
    std::uint8_t etat;
    const char* ligneEtat; // the state's trace line after the two serial numbers' lines
};

constexpr const char* kIdentique = "pucEtatCarte = CARTE_PRESENTE_IDENTIQUE (0x01)";
constexpr const char* kDifferente = "pucEtatCarte = CARTE_PRESENTE_DIFFERENTE (0x02)";

class PresenceNumero : public CpsCarteTest, public ::testing::WithParamInterface<CasPresence> {};

// The serial number read from file 00 03 is given back, or compared as 20 digits.
TEST_P(PresenceNumero, NumeroDonneOuCompare)
{
    fakepcsc::InsertCardImage("Lecteur CPS", "cps-r.card");
    char numero[32] = {};
    std::strcpy(numero, GetParam().donne);
    std::uint8_t etat = 0xEE;
    EXPECT_EQ(ControlePresenceCarteCPSNolt("Lecteur CPS", numero, &etat), 0);
    EXPECT_EQ(etat, GetParam().etat);
    if (GetParam().donne[0] == '\0') {
        EXPECT_STREQ(numero, "00000000000001234567");
        EXPECT_TRUE(cstest::ContainsRun(
            Nolt(), {"On renseigne le numero de serie", "num\xE9ro de s\xE9rie de la carte = 00000000000001234567"}));
    } else {
        EXPECT_TRUE(cstest::ContainsRun(
            Nolt(), {"num\xE9ro de s\xE9rie lu = 00000000000001234567",
                     std::string("num\xE9ro de s\xE9rie pass\xE9 en param\xE8tre = ") + GetParam().donne,
                     GetParam().ligneEtat}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numeros, PresenceNumero,
    ::testing::Values(CasPresence{"vide", "", kPresenceNumeroDonne, nullptr},
                      CasPresence{"meme_20_chiffres", "00000000000001234567", kPresenceMemeNumero, kIdentique},
                      CasPresence{"meme_sans_zeros", "1234567", kPresenceMemeNumero, kIdentique},
                      CasPresence{"autre", "2987654", kPresenceAutreNumero, kDifferente},
                      CasPresence{"trop_long", "000000000000001234567", kPresenceAutreNumero, kDifferente}),
    [](const ::testing::TestParamInfo<CasPresence>& info) { return std::string(info.param.nom); });

// An empty reader: absent.
TEST_F(CpsCarteTest, PresenceLecteurVide)
{
    char numero[21] = {};
    std::uint8_t etat = 0;
    EXPECT_EQ(ControlePresenceCarteCPSNolt("Lecteur CPS", numero, &etat), NOLT_ERR_CPS_ABS);
    EXPECT_EQ(etat, kPresenceAbsente);
}

// A card that answers 6E to the master file's selection: absent.
TEST_F(CpsCarteTest, PresenceSelectionRefuseeEn6E)
{
    fakepcsc::InsertCardImage("Lecteur CPS", "cps-r.card");
    char numero[21] = {};
    std::uint8_t etat = 0;
    ASSERT_EQ(ControlePresenceCarteCPSNolt("Lecteur CPS", numero, &etat), 0);
    Cps()->ForceStatusWordOnce(0x6E00);
    numero[0] = '\0';
    EXPECT_EQ(ControlePresenceCarteCPSNolt("Lecteur CPS", numero, &etat), NOLT_ERR_CPS_ABS);
    EXPECT_EQ(etat, kPresenceAbsente);
    EXPECT_TRUE(cstest::Contains(Nolt(), "Carte CPS Absente"));
}

// File 00 03 whose serial number item is not 5 bytes long: unreadable, state unknown.
TEST_F(CpsCarteTest, PresenceNumeroMalFormeDonneA024)
{
    std::string texte = Fixture("cps-r.card");
    const std::size_t serie = texte.find("81 05 01 00 23 45 67");
    ASSERT_NE(serie, std::string::npos);
    texte.replace(serie, 20, "81 04 01 00 23 45 67");
    fakepcsc::InsertCard("Lecteur CPS", sim::MakeCpsCard(sim::ParseCardImage(texte, "cps-r.card")));
    char numero[21] = {};
    std::uint8_t etat = 0;
    EXPECT_EQ(ControlePresenceCarteCPSNolt("Lecteur CPS", numero, &etat), NOLT_ERR_NUM_SERIE_CPS);
    EXPECT_EQ(etat, kPresenceInconnue);
    EXPECT_STREQ(numero, "");
    EXPECT_TRUE(cstest::Contains(Nolt(), "pucEtatCarte = ETAT_CARTE_INCONNU (0xFF)"));
}

// The code the serial number's selections answer, warning bits of a card start included.
CodeRetourBrimsel g_codeEntrant = 0;

CodeRetourBrimsel EntrantCode(std::uint16_t, const std::uint8_t*, std::uint16_t, std::uint8_t*, std::uint16_t*) noexcept
{
    return g_codeEntrant;
}

struct CasPresenceCode {
    const char* nom;
    CodeRetourBrimsel code; // answered by the serial number's first selection
    NOLT_ERROR attendu;
    std::uint8_t etat;
};

class PresenceCode : public CpsCarteTest, public ::testing::WithParamInterface<CasPresenceCode> {};

// A card code is judged by its error byte whatever warning bits ride on it: a card gone
// (66) or torn out (67) is an absent CPS; any other card code is converted, the state
// unknown.
TEST_P(PresenceCode, LeCodeDeLaCarteSeJugeParSonOctetErreur)
{
    const CasPresenceCode& c = GetParam();
    fakepcsc::InsertCardImage("Lecteur CPS", "cps-r.card");
    const AppelsCarteCps precedents = g_appelsCarteCps;
    g_appelsCarteCps.L_Entrant = EntrantCode;
    g_codeEntrant = c.code;
    char numero[21] = {};
    std::uint8_t etat = 0;
    const NOLT_ERROR code = ControlePresenceCarteCPSNolt("Lecteur CPS", numero, &etat);
    g_appelsCarteCps = precedents;
    EXPECT_EQ(code, c.attendu);
    EXPECT_EQ(etat, c.etat);
    EXPECT_STREQ(numero, "");
    EXPECT_EQ(cstest::Contains(Nolt(), "pucEtatCarte = CARTE_ABSENTE (0x03)"), c.etat == kPresenceAbsente);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PresenceCode,
    ::testing::Values(CasPresenceCode{"absente", 0x0042, NOLT_ERR_CPS_ABS, kPresenceAbsente},
                      CasPresenceCode{"absente_avec_drapeaux_infogen", 0x1042, NOLT_ERR_CPS_ABS, kPresenceAbsente},
                      CasPresenceCode{"absente_marque_test_et_invalidee", 0x2842, NOLT_ERR_CPS_ABS, kPresenceAbsente},
                      CasPresenceCode{"arrachee_avec_drapeaux_infogen", 0x1043, NOLT_ERR_CPS_ABS, kPresenceAbsente},
                      CasPresenceCode{"muette_avec_drapeaux_infogen", 0x1044, NOLT_ERR_CARTE_INVALIDE,
                                      kPresenceInconnue}),
    [](const ::testing::TestParamInfo<CasPresenceCode>& info) { return std::string(info.param.nom); });

class PresenceTerminal : public cstest::NoltLibraryTest {
protected:
    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
    }
};

// On a terminal the manager does not know the card: an Orvane card found by its ATR is
// no CPS.
TEST_F(PresenceTerminal, UneCarteOrvaneEstAbsenteParSonAtr)
{
    sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/orvane2-r.card");
    char numero[21] = {};
    std::uint8_t etat = 0;
    EXPECT_EQ(ControlePresenceCarteCPSNolt("CPS1", numero, &etat), NOLT_ERR_CPS_ABS);
    EXPECT_EQ(etat, kPresenceAbsente);
    EXPECT_TRUE(cstest::ContainsInOrder(Nolt(), {"API = L_On start ... ", "TYPE DE CARTE ORVANE 2",
                                                 "pucEtatCarte = CARTE_ABSENTE (0x03)", "Fin Exclu"}));
}

// The same terminal with a CPS: its serial number.
TEST_F(PresenceTerminal, UneCpsDonneSonNumero)
{
    sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/cps-t.card");
    char numero[21] = {};
    std::uint8_t etat = 0;
    EXPECT_EQ(ControlePresenceCarteCPSNolt("CPS1", numero, &etat), 0);
    EXPECT_EQ(etat, kPresenceNumeroDonne);
    EXPECT_STREQ(numero, "00000000000002987654");
    EXPECT_TRUE(cstest::Contains(Nolt(), "TYPE DE CARTE CPS"));
}

// ---------------------------------------------------------------- CPS access of an Orvane read

struct CasAcces {
    const char* nom;
    const char* fixture; // null: empty reader
    int essais;
    const char* code;
    NOLT_ERROR attendu;
    char nature;
};

class AccesCarte : public CpsCarteTest, public ::testing::WithParamInterface<CasAcces> {};

// CPS_AccesCarte() checks the CPS in warning mode: its conditions come back as 0xA2xx.
TEST_P(AccesCarte, LesConditionsDeLaCpsSontDesAvertissements)
{
    const CasAcces& c = GetParam();
    if (c.fixture != nullptr) fakepcsc::InsertCard("Lecteur CPS", CpsAvecEssais(c.fixture, c.essais));
    InfosLecteur infos{};
    std::strcpy(infos.nom, "Lecteur CPS");
    char nature = '-';
    std::uint16_t num = 0;
    EXPECT_EQ(CPS_AccesCarte(&infos, 1, c.code, &nature, &num, 1), c.attendu);
    EXPECT_EQ(nature, c.nature);
    EXPECT_NE(num, 0);
    EXPECT_TRUE(cstest::Contains(Nolt(), "Fin Exclu")) << "the exclusivity is given back";
}

INSTANTIATE_TEST_SUITE_P(
    Cas, AccesCarte,
    ::testing::Values(CasAcces{"code_juste", "cps-r.card", 3, "1234", 0, 'R'},
                      CasAcces{"sans_code", "cps-r.card", 3, nullptr, NOLT_WAR_CPS_CONDITIONS, '-'},
                      CasAcces{"code_faux", "cps-r.card", 3, "9999", NOLT_WAR_CPS_PRESENTATIONS, '-'},
                      CasAcces{"bloquee", "cps-r.card", 0, "1234", NOLT_WAR_CPS_BLOQUEE, '-'},
                      CasAcces{"perimee", "cps-expired.card", 3, "1234", NOLT_WAR_CPS_INVALIDE, 'R'},
                      CasAcces{"carte_de_test", "cps-t.card", 3, "4321", 0, 'T'},
                      CasAcces{"absente", nullptr, 3, "1234", NOLT_WAR_CPS_ABS, '-'}),
    [](const ::testing::TestParamInfo<CasAcces>& info) { return std::string(info.param.nom); });

// The card information read answering with the warning bits 0x2000 over its success.
CodeRetourBrimsel InfoCarteAvecAvertissement(std::uint16_t num_lect, InfoCarte* info) noexcept
{
    const CodeRetourBrimsel code = AppelsCarteCpsBrimsel().CPS_Lecture_InfoCarte(num_lect, info);
    return code == 0 ? CodeRetourBrimsel{0x2000} : code;
}

// A card access answer whose error byte is 0 is a success whatever its warning bits:
// the CPS access of an Orvane read passes it as the full read does.
TEST_F(CpsCarteTest, AccesCarteUneLectureAvecBitsAvertissementReussit)
{
    fakepcsc::InsertCard("Lecteur CPS", CpsAvecEssais("cps-r.card", 3));
    const AppelsCarteCps precedents = g_appelsCarteCps;
    g_appelsCarteCps.CPS_Lecture_InfoCarte = InfoCarteAvecAvertissement;
    InfosLecteur infos{};
    std::strcpy(infos.nom, "Lecteur CPS");
    char nature = '-';
    std::uint16_t num = 0;
    EXPECT_EQ(CPS_AccesCarte(&infos, 1, "1234", &nature, &num, 1), 0);
    EXPECT_EQ(nature, 'R');
    g_appelsCarteCps = precedents;
    EXPECT_TRUE(cstest::Contains(Nolt(), "API = CPS_Lecture_InfoCarte end ... code retour : 0x2000"));
}

// A reader that cannot be registered: its raw code becomes 0xA207 in an Orvane read,
// and no reader number is left behind.
TEST_F(CpsCarteTest, AccesCarteLecteurInconnu)
{
    InfosLecteur infos{};
    std::strcpy(infos.nom, "Lecteur Absent");
    char nature = '-';
    std::uint16_t num = 7;
    EXPECT_EQ(CPS_AccesCarte(&infos, 1, "1234", &nature, &num, 1), NOLT_WAR_CPS_ACCES);
    EXPECT_EQ(num, 0);
}

// A terminal that rebooted answers one reader error to the power-on; the retry works
// and the result carries 0xA211; the context, absent so far, is written afresh.
TEST_F(PresenceTerminal, UnTerminalRedemarreDonneA211)
{
    sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card");
    InfosLecteur infos{};
    ASSERT_EQ(rechercheRessource("CPS1", kTypeCps, &infos), 0);
    std::uint16_t num = 0;
    ASSERT_EQ(initLecteurNolt(infos.mode_acces, kTypeCps, infos.nom, &num), 0);
    ASSERT_EQ(ouvrirSessionExclu(num, 1), 0);
    ASSERT_FALSE(sim::torvex::Context("CPS1").has_value());
    sim::torvex::ForceCodes(sim::torvex::EntryPoint::Echange, {1});

    EXPECT_EQ(miseSousTensionCarteCPS(num, 3), NOLT_WAR_REDEMARRAGE_TERMINAL);
    EXPECT_TRUE(cstest::ContainsInOrder(Nolt(), {"API = M_Mst (RETRY) end ... code retour : 0x0",
                                                 "Retry M_Mst r\xE9ussi, warning probable reboot TL ... "}));
    const std::optional<sim::Bytes> contexte = sim::torvex::Context("CPS1");
    ASSERT_TRUE(contexte.has_value());
    ASSERT_GE(contexte->size(), 23u);
    EXPECT_EQ(std::string(contexte->begin(), contexte->begin() + 6), "APICPS");
    EXPECT_EQ((*contexte)[17] | ((*contexte)[18] << 8), 0xAF33) << "powered, from the power-on's base word";
    NoltFinExclu(num);
}

// ---------------------------------------------------------------- serial decoding

struct CasNumero {
    const char* nom;
    std::vector<std::uint8_t> donnees;
    const char* attendu; // null: refused
};

class DecodageNumero : public ::testing::TestWithParam<CasNumero> {};

// E3 81 must hold exactly 5 bytes inside the data; bytes 0, 2, 3, 4 are packed BCD.
TEST_P(DecodageNumero, CinqOctetsBcd)
{
    char texte[21] = {};
    const CasNumero& c = GetParam();
    EXPECT_EQ(DecoderNumeroSerieCps(c.donnees.data(), static_cast<std::uint16_t>(c.donnees.size()), texte),
              c.attendu != nullptr);
    if (c.attendu != nullptr) {
        EXPECT_STREQ(texte, c.attendu);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cas, DecodageNumero,
    ::testing::Values(
        CasNumero{"normal", {0xE3, 0x07, 0x81, 0x05, 0x12, 0xAB, 0x34, 0x56, 0x78}, "00000000000012345678"},
        CasNumero{"apres_e380",
                  {0xE3, 0x0A, 0x80, 0x01, 0x00, 0x81, 0x05, 0x01, 0x00, 0x23, 0x45, 0x67},
                  "00000000000001234567"},
        CasNumero{"quatre_octets", {0xE3, 0x06, 0x81, 0x04, 0x12, 0x00, 0x34, 0x56}, nullptr},
        CasNumero{"six_octets", {0xE3, 0x08, 0x81, 0x06, 0x12, 0x00, 0x34, 0x56, 0x78, 0x90}, nullptr},
        CasNumero{"coupe", {0xE3, 0x07, 0x81, 0x05, 0x12, 0x00, 0x34}, nullptr},
        CasNumero{"sans_e3", {0xE4, 0x07, 0x81, 0x05, 0x12, 0x00, 0x34, 0x56, 0x78}, nullptr},
        CasNumero{"sans_81", {0xE3, 0x07, 0x82, 0x05, 0x12, 0x00, 0x34, 0x56, 0x78}, nullptr}),
    [](const ::testing::TestParamInfo<CasNumero>& info) { return std::string(info.param.nom); });

} // namespace
