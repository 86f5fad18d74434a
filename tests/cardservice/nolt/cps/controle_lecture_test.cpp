// The CPS read control over scripted card answers: mode x step outcome x warning bits
// -> result, state word, nature and the calls made.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cardservice/nolt/cps/cps_controle_lecture.h"
#include "tests/cardservice/nolt/cps/appels_carte_scriptes.h"
#include "tests/cardservice/support/nolt_trace_capture.h"

namespace {

using cpstest::AppelsCarteScriptes;
using cpstest::ScriptCarte;

// The reader number handed to the control; the fakes ignore it.
constexpr std::uint16_t kNum = 1;
// Rows in M0 expect the NOLT_WAR_ counterpart of the NOLT_ERR_ code that M1 or M3 gives for the
// same script.
constexpr std::uint8_t M0 = kModeAccesOrvane;
constexpr std::uint8_t M1 = kModeAvecCode;
constexpr std::uint8_t M3 = kModeSansCode;

// The calls of a control whose cache is not loaded and that goes all the way.
const std::vector<std::string> kMiseSousTensionAvecCode = {
    "M_TypeCarte", "CPS_ControleCache", "M_Mst", "M_TypeCarte", "CPS_ChargementCache(1,4,1234)", "M_InfoGen"};

// One row of the matrix: the mode and PIN given, how the script departs from its defaults, and the
// expected return, state word, nature and call log.
struct Cas {
    const char* nom;
    std::uint8_t mode;
    const char* code; // the PIN, or null
    // Runs on a default ScriptCarte before the fakes are installed, and changes only the answers
    // the row is about.
    void (*preparer)(ScriptCarte&);
    NOLT_ERROR attendu;
    // Rows whose control stops before M_InfoGen expect 0xAF30, those that reach it at least
    // 0xAF34.
    std::uint16_t etatAttendu;       // the state word, from 0xAF30
    char natureAttendue;             // '-' when none is set
    std::vector<std::string> appels; // empty: not checked
};

class ControleLecture : public ::testing::TestWithParam<Cas> {};

// controleLectureCPS() answers each step's outcome with the code of its mode and sets
// the state word's bits and the nature only as far as the control went.
TEST_P(ControleLecture, ResultatEtatEtAppels)
{
    // Each row gets a fresh script, so no log or code carries over from the row before.
    const Cas& c = GetParam();
    ScriptCarte script;
    c.preparer(script);
    // The fakes stay installed until this object leaves scope at the end of the body, after every
    // check.
    AppelsCarteScriptes appels(script);
    // Starting at '-' lets a row expecting '-' show that the control never wrote the nature.
    char nature = '-';
    // The expected word then shows which bits the control added to its starting value.
    std::uint16_t etat = kEtatCpsInitial;
    InfoGen infoGen{};

    EXPECT_EQ(controleLectureCPS(kNum, 1, c.code, &nature, &etat, c.mode, &infoGen), c.attendu);
    EXPECT_EQ(etat, c.etatAttendu);
    EXPECT_EQ(nature, c.natureAttendue);
    // A row with an empty list skips the exact sequence check.
    if (!c.appels.empty()) {
        EXPECT_EQ(script.appels, c.appels);
    }
    // This holds for every row, listed or not: no unscripted function may be reached.
    for (const std::string& appel : script.appels) EXPECT_NE(appel, "unscripted call");
}

// Keeps the defaults: type 8 before and after power-on, cache not loaded, every code 0, so the
// control runs the whole path of kMiseSousTensionAvecCode.
void Rien(ScriptCarte&) {}
void CacheCharge(ScriptCarte& s)
{
    // 0 marks the cache as loaded, so the control goes to CPS_Code or CPS_ControleAccess instead
    // of powering on.
    s.etatCache = 0;
}

// Example from the rows: in M1 a null or empty PIN loads with "(2,0,)", while M3 loads with
// "(0,0,)" even when "1234" is given, so mode 3 never passes the PIN. Each row's nom becomes the
// name of its test.
INSTANTIATE_TEST_SUITE_P(
    Matrice, ControleLecture,
    ::testing::Values(
        // Power-on and cache load.
        Cas{"chargement_avec_code", M1, "1234", Rien, 0, 0xAF34, 'R', kMiseSousTensionAvecCode},
        Cas{"chargement_sans_code_mode3",
            M3,
            "1234",
            Rien,
            0,
            0xAF34,
            'R',
            {"M_TypeCarte", "CPS_ControleCache", "M_Mst", "M_TypeCarte", "CPS_ChargementCache(0,0,)", "M_InfoGen"}},
        Cas{"chargement_sans_code_mode1",
            M1,
            nullptr,
            Rien,
            0,
            0xAF34,
            'R',
            {"M_TypeCarte", "CPS_ControleCache", "M_Mst", "M_TypeCarte", "CPS_ChargementCache(2,0,)", "M_InfoGen"}},
        Cas{"code_vide_compte_comme_absent",
            M1,
            "",
            Rien,
            0,
            0xAF34,
            'R',
            {"M_TypeCarte", "CPS_ControleCache", "M_Mst", "M_TypeCarte", "CPS_ChargementCache(2,0,)", "M_InfoGen"}},
        Cas{"carte_de_test", M1, "1234", [](ScriptCarte& s) { s.codeInfoGen = 0x2000; }, 0, 0xAF34, 'T', {}},
        Cas{"bits_au_demarrage_ignores", M1, "1234", [](ScriptCarte& s) { s.codesMst = {0x2000}; }, 0, 0xAF34, 'R',
            kMiseSousTensionAvecCode},
        // A loaded cache: the PIN presented once, or the access checked.
        Cas{"cache_charge_code_juste",
            M1,
            "1234",
            CacheCharge,
            0,
            0xAF34,
            'R',
            {"M_TypeCarte", "CPS_ControleCache", "CPS_Code(1,4,1234)", "M_InfoGen"}},
        Cas{"cache_charge_code_faux_une_fois",
            M1,
            "9999",
            [](ScriptCarte& s) {
                CacheCharge(s);
                // The expected log stops at CPS_Code: after a refused presentation the control
                // calls no M_InfoGen and the state word stays 0xAF30.
                s.codeCode = 0x0120;
            },
            NOLT_ERR_CPS_PRESENTATIONS,
            0xAF30,
            '-',
            {"M_TypeCarte", "CPS_ControleCache", "CPS_Code(1,4,9999)"}},
        Cas{"cache_charge_code_faux_mode0",
            M0,
            "9999",
            [](ScriptCarte& s) {
                CacheCharge(s);
                // The same refusal in M0 is answered with the warning code, and the log is the
                // same as in M1.
                s.codeCode = 0x0220;
            },
            NOLT_WAR_CPS_PRESENTATIONS,
            0xAF30,
            '-',
            {"M_TypeCarte", "CPS_ControleCache", "CPS_Code(1,4,9999)"}},
        Cas{"cache_charge_code_bloque",
            M1,
            "9999",
            [](ScriptCarte& s) {
                CacheCharge(s);
                // Two rows pair this code with M1 and M0; a load answering the same code in M3
                // still gives NOLT_ERR_CPS_BLOQUEE, not the raw code.
                s.codeCode = 0x0320;
            },
            NOLT_ERR_CPS_BLOQUEE,
            0xAF30,
            '-',
            {}},
        Cas{"cache_charge_code_bloque_mode0",
            M0,
            "9999",
            [](ScriptCarte& s) {
                CacheCharge(s);
                s.codeCode = 0x0320;
            },
            NOLT_WAR_CPS_BLOQUEE,
            0xAF30,
            '-',
            {}},
        Cas{"cache_charge_code_arrachee",
            M1,
            "1234",
            [](ScriptCarte& s) {
                CacheCharge(s);
                // On CPS_Code, 66 is answered as a torn-out card, not as an absent one.
                s.codeCode = 66;
            },
            NOLT_ERR_CPS_ARRACHEE,
            0xAF30,
            '-',
            {}},
        Cas{"cache_charge_code_arrachee_mode0",
            M0,
            "1234",
            [](ScriptCarte& s) {
                CacheCharge(s);
                s.codeCode = 66;
            },
            NOLT_WAR_CPS_ARRACHEE,
            0xAF30,
            '-',
            {}},
        Cas{"cache_charge_code_malforme",
            M1,
            "12345",
            [](ScriptCarte& s) {
                CacheCharge(s);
                // The fake returns 101 whatever the PIN, so the five digits here are only logged;
                // the mapping to a malformed PIN comes from the control.
                s.codeCode = 101;
            },
            NOLT_ERR_PIN_MALFORME,
            0xAF30,
            '-',
            {"M_TypeCarte", "CPS_ControleCache", "CPS_Code(1,5,12345)"}},
        Cas{"cache_charge_code_malforme_mode0",
            M0,
            "12",
            [](ScriptCarte& s) {
                CacheCharge(s);
                // The short PIN is again only logged; the row checks that mode 0 turns 101 into
                // the warning code.
                s.codeCode = 101;
            },
            NOLT_WAR_PIN_MALFORME,
            0xAF30,
            '-',
            {}},
        Cas{"cache_charge_acces_libre_mode3",
            M3,
            nullptr,
            [](ScriptCarte& s) {
                CacheCharge(s);
                // In M3 this access answer lets the read go on to M_InfoGen without a power-on.
                s.acces = 1;
            },
            0,
            0xAF34,
            'R',
            {"M_TypeCarte", "CPS_ControleCache", "CPS_ControleAccess", "M_InfoGen"}},
        Cas{"cache_charge_acces_ferme_mode1_recharge",
            M1,
            nullptr,
            [](ScriptCarte& s) {
                CacheCharge(s);
                // The same answer in M1 with no PIN makes the control power on and reload the
                // cache with "(2,0,)" before reading M_InfoGen.
                s.acces = 1;
            },
            0,
            0xAF34,
            'R',
            {"M_TypeCarte", "CPS_ControleCache", "CPS_ControleAccess", "M_Mst", "M_TypeCarte",
             "CPS_ChargementCache(2,0,)", "M_InfoGen"}},
        // Cache load refusals: one presentation, then the PIN rule.
        Cas{"chargement_code_faux",
            M1,
            "9999",
            [](ScriptCarte& s) { s.codeChargement = 0x0120; },
            NOLT_ERR_CPS_PRESENTATIONS,
            0xAF30,
            '-',
            {"M_TypeCarte", "CPS_ControleCache", "M_Mst", "M_TypeCarte", "CPS_ChargementCache(1,4,9999)"}},
        Cas{"chargement_code_faux_mode0",
            M0,
            "9999",
            [](ScriptCarte& s) { s.codeChargement = 0x0220; },
            NOLT_WAR_CPS_PRESENTATIONS,
            0xAF30,
            '-',
            {}},
        Cas{"chargement_bloque",
            M1,
            "9999",
            [](ScriptCarte& s) { s.codeChargement = 0x0320; },
            NOLT_ERR_CPS_BLOQUEE,
            0xAF30,
            '-',
            {}},
        Cas{"chargement_bloque_mode3",
            M3,
            nullptr,
            [](ScriptCarte& s) { s.codeChargement = 0x0320; },
            NOLT_ERR_CPS_BLOQUEE,
            0xAF30,
            '-',
            {}},
        Cas{"chargement_code_faux_mode3_brut",
            M3,
            nullptr,
            [](ScriptCarte& s) { s.codeChargement = 0x0120; },
            0x0120,
            0xAF30,
            '-',
            {}},
        Cas{"chargement_conditions_9804",
            M1,
            nullptr,
            [](ScriptCarte& s) {
                s.codeChargement = 32;
                // After the refused load the control reads C_Me1Me2, and 0x9804 there makes M1
                // return NOLT_ERR_CPS_CONDITIONS.
                s.me1me2 = 0x9804;
            },
            NOLT_ERR_CPS_CONDITIONS,
            0xAF30,
            '-',
            {"M_TypeCarte", "CPS_ControleCache", "M_Mst", "M_TypeCarte", "CPS_ChargementCache(2,0,)", "C_Me1Me2"}},
        Cas{"chargement_conditions_9804_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) {
                s.codeChargement = 32;
                // M0 turns the same pair into NOLT_WAR_CPS_CONDITIONS.
                s.me1me2 = 0x9804;
            },
            NOLT_WAR_CPS_CONDITIONS,
            0xAF30,
            '-',
            {}},
        Cas{"chargement_conditions_9804_mode3_brut",
            M3,
            nullptr,
            [](ScriptCarte& s) {
                s.codeChargement = 32;
                // In M3 the pair is not converted and the load's own 32 is returned.
                s.me1me2 = 0x9804;
            },
            32,
            0xAF30,
            '-',
            {}},
        Cas{"chargement_arrachee_mode3",
            M3,
            nullptr,
            [](ScriptCarte& s) { s.codeChargement = 66; },
            NOLT_ERR_CPS_ARRACHEE,
            0xAF30,
            '-',
            {}},
        Cas{"chargement_malforme",
            M1,
            "1",
            [](ScriptCarte& s) { s.codeChargement = 101; },
            NOLT_ERR_PIN_MALFORME,
            0xAF30,
            '-',
            {}},
        Cas{"chargement_autre_erreur_brute",
            M1,
            "1234",
            [](ScriptCarte& s) { s.codeChargement = 67; },
            67,
            0xAF30,
            '-',
            {}},
        // Power-on failures, converted for the CPS.
        Cas{"mst_carte_inconnue",
            M1,
            "1234",
            [](ScriptCarte& s) { s.codesMst = {35}; },
            NOLT_ERR_CPS_INVALIDE,
            0xAF30,
            '-',
            {"M_TypeCarte", "CPS_ControleCache", "M_Mst"}},
        Cas{"mst_carte_inconnue_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) { s.codesMst = {35}; },
            NOLT_WAR_CPS_INVALIDE,
            0xAF30,
            '-',
            {}},
        Cas{"mst_carte_absente",
            M3,
            nullptr,
            [](ScriptCarte& s) { s.codesMst = {66}; },
            NOLT_ERR_CPS_ABS,
            0xAF30,
            '-',
            {}},
        Cas{"mst_carte_absente_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) { s.codesMst = {66}; },
            NOLT_WAR_CPS_ABS,
            0xAF30,
            '-',
            {}},
        Cas{"pas_une_cps_apres_mst",
            M1,
            "1234",
            [](ScriptCarte& s) {
                s.typeCarte = 7;
                // A type other than the default 8 before power-on skips CPS_ControleCache, and the
                // same type read after M_Mst makes the card invalid.
                s.typeApresMst = 7;
            },
            NOLT_ERR_CPS_INVALIDE,
            0xAF30,
            '-',
            {"M_TypeCarte", "M_Mst", "M_TypeCarte"}},
        Cas{"pas_une_cps_apres_mst_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) { s.typeApresMst = 6; },
            NOLT_WAR_CPS_INVALIDE,
            0xAF30,
            '-',
            {}},
        // M_InfoGen answers.
        Cas{"infogen_213", M1, "1234", [](ScriptCarte& s) { s.codeInfoGen = 213; }, NOLT_ERR_CPS_INVALIDE, 0xAF34, '-',
            kMiseSousTensionAvecCode},
        Cas{"infogen_144_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) { s.codeInfoGen = 144; },
            NOLT_WAR_CPS_INVALIDE,
            0xAF34,
            '-',
            {}},
        Cas{"infogen_67",
            M3,
            nullptr,
            [](ScriptCarte& s) { s.codeInfoGen = 67; },
            NOLT_ERR_CPS_ARRACHEE,
            0xAF34,
            '-',
            {}},
        Cas{"infogen_67_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) { s.codeInfoGen = 67; },
            NOLT_WAR_CPS_ARRACHEE,
            0xAF34,
            '-',
            {}},
        Cas{"infogen_autre_brut", M1, "1234", [](ScriptCarte& s) { s.codeInfoGen = 0x2041; }, 0x2041, 0xAF34, '-', {}},
        // Warning bits of the start.
        Cas{"bit_800",
            M1,
            "1234",
            [](ScriptCarte& s) { s.codeInfoGen = 0x0800; },
            NOLT_ERR_CPS_INVALIDE,
            0xAF3C,
            '-',
            {}},
        Cas{"bit_800_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) { s.codeInfoGen = 0x0800; },
            NOLT_WAR_CPS_INVALIDE,
            0xAF3C,
            '-',
            {}},
        Cas{"bit_1000_mode3",
            M3,
            nullptr,
            [](ScriptCarte& s) { s.codeInfoGen = 0x1000; },
            NOLT_ERR_CPS_INVALIDE,
            0xAF3C,
            '-',
            {}},
        Cas{"bit_400",
            M1,
            "1234",
            [](ScriptCarte& s) { s.codeInfoGen = 0x0400; },
            NOLT_ERR_CPS_INVALIDE,
            0xAF34,
            '-',
            {}},
        Cas{"bit_400_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) { s.codeInfoGen = 0x0400; },
            NOLT_WAR_CPS_INVALIDE,
            0xAF34,
            '-',
            {}},
        Cas{"bit_100",
            M1,
            "1234",
            [](ScriptCarte& s) { s.codeInfoGen = 0x0100; },
            NOLT_ERR_CPS_PRESENTATIONS,
            0xAF34,
            '-',
            {}},
        Cas{"bit_100_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) { s.codeInfoGen = 0x0100; },
            NOLT_WAR_CPS_PRESENTATIONS,
            0xAF34,
            '-',
            {}},
        Cas{"bit_100_mode3_essais", M3, nullptr, [](ScriptCarte& s) { s.codeInfoGen = 0x0100; }, 0, 0xAF24, 'R', {}},
        Cas{"bit_200_mode3_essais", M3, nullptr, [](ScriptCarte& s) { s.codeInfoGen = 0x2200; }, 0, 0xAF14, 'T', {}},
        Cas{"bit_300",
            M1,
            "1234",
            [](ScriptCarte& s) { s.codeInfoGen = 0x0300; },
            NOLT_ERR_CPS_BLOQUEE,
            0xAF34,
            '-',
            {}},
        Cas{"bit_300_mode3",
            M3,
            nullptr,
            [](ScriptCarte& s) { s.codeInfoGen = 0x0300; },
            NOLT_ERR_CPS_BLOQUEE,
            0xAF34,
            '-',
            {}},
        Cas{"bit_300_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) { s.codeInfoGen = 0x0300; },
            NOLT_WAR_CPS_BLOQUEE,
            0xAF34,
            '-',
            {}},
        // In mode 0 as in the others, the first condition found decides.
        Cas{"bits_800_et_300_mode0",
            M0,
            nullptr,
            [](ScriptCarte& s) { s.codeInfoGen = 0x0B00; },
            NOLT_WAR_CPS_INVALIDE,
            0xAF3C,
            '-',
            {}}),
    [](const ::testing::TestParamInfo<Cas>& info) { return std::string(info.param.nom); });

// The warning-mode lines: the invalid-card causes are traced with their number.
TEST(ControleLectureTraces, LesCausesDeCarteInvalideSontNumeroteesEnMode0)
{
    // Each literal is split after the hex escape so that the digits following it are not read as
    // part of the escape.
    struct {
        std::uint16_t bits;
        const char* ligne;
    } const cas[] = {{0x0800, "ERROR    NOLT Erreur CPS invalide (NOLT_WAR_CPS_INVALIDE) N\xB0"
                              "12"},
                     {0x1000, "ERROR    NOLT Erreur CPS invalide (NOLT_WAR_CPS_INVALIDE) N\xB0"
                              "13"},
                     {0x0400, "ERROR    NOLT Erreur CPS invalide (NOLT_WAR_CPS_INVALIDE) N\xB0"
                              "14"}};
    // Each pass builds its own capture, script and fake table, so the traces of one bit are
    // checked apart from those of the others.
    for (const auto& c : cas) {
        cstest::NoltTraceCapture traces;
        ScriptCarte script;
        // Only the InfoGen answer differs from the defaults, so each pass runs the full power-on
        // and load path before the bits are judged.
        script.codeInfoGen = c.bits;
        AppelsCarteScriptes appels(script);
        char nature = '-';
        // Only the trace is checked here, so the state word's starting value does not matter.
        std::uint16_t etat = 0;
        InfoGen infoGen{};
        // ASSERT ends the test at the first bit whose return differs, since its trace would not be
        // meaningful.
        ASSERT_EQ(controleLectureCPS(kNum, 1, nullptr, &nature, &etat, M0, &infoGen), NOLT_WAR_CPS_INVALIDE);
        EXPECT_TRUE(cstest::Contains(traces.Lines(), c.ligne)) << c.ligne;
    }
}

// A control that ends well writes its DEBUG frame and never the PIN.
TEST(ControleLectureTraces, LeCodePorteurNestJamaisTrace)
{
    // The capture is built before the fakes are installed and the control runs, so it holds every
    // line the control writes.
    cstest::NoltTraceCapture traces;
    ScriptCarte script;
    AppelsCarteScriptes appels(script);
    char nature = '-';
    std::uint16_t etat = kEtatCpsInitial;
    InfoGen infoGen{};
    // With the default script the control takes the whole power-on and load path, where the PIN is
    // handed to CPS_ChargementCache.
    ASSERT_EQ(controleLectureCPS(kNum, 1, "4711", &nature, &etat, M1, &infoGen), 0);
    const std::vector<std::string> lignes = traces.Lines();
    // The DEBUG frame must appear in this order; other lines may come between its entries.
    EXPECT_TRUE(cstest::ContainsInOrder(lignes, {"DEBUG    NOLT controleLectureCPS num_lect : 0x1",
                                                 "DEBUG    NOLT API = CPS_ChargementCache avec Code Porteur start ... ",
                                                 "DEBUG    NOLT API = CPS_ChargementCache end ... code retour : 0x0",
                                                 "DEBUG    NOLT ret : 0x0",
                                                 "DEBUG    NOLT controleLectureCPS end ... code retour : 0x0"}));
    // Every captured line is searched for the PIN digits, not only the DEBUG frame's.
    for (const std::string& ligne : lignes) EXPECT_EQ(ligne.find("4711"), std::string::npos) << ligne;
}

} // namespace
