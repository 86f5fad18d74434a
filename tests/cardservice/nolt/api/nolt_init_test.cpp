// NOLT_Init and NOLT_Terminer: the start parameters (delay and repetitions that reach
// L_Init), the PKCS#11 start, a second start, a failed start that leaves nothing
// started, and the end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/orvane/carte_virtuelle.h"
#include "cardservice/pkcs11/crypto.h"
#include "tests/cardservice/nolt/api/nolt_api_fixture.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"
#include "tests/sim/torvex/torvex_fake.h"
#include "trace/category.h"

namespace {

using cstest::Contains;
using cstest::ContainsInOrder;
using noltapitest::kDemarrageSansModule;
using noltapitest::NoltApiTest;
using sim::torvex::EntryPoint;

constexpr const char* kTempo = "tempo_exclu_OT";
constexpr const char* kRepetition = "repetiton_exclu_OT";
const std::string kMessageTempo = "Le parametre tempo d exclusivite OT incorrect";
const std::string kMessageRepetition = "Le parametre repetition d exclusivite OT incorrect";

struct CasParametres {
    const char* nom;
    std::vector<std::pair<const char*, const char*>> parametres;
    unsigned code;       // NOLT_Init's result
    std::uint16_t tempo; // TempoExclu after the start
    std::uint16_t repetition;
    std::vector<std::string> erreurs; // ERROR lines about the values, in order
};

class ParametresExclu : public NoltApiTest, public ::testing::WithParamInterface<CasParametres> {};

// Each value is judged and converted apart; the first error is the start's result.
TEST_P(ParametresExclu, ResultatEtValeurs)
{
    const CasParametres& c = GetParam();
    const NoltParamInit params = Parametres(c.parametres);
    EXPECT_EQ(NOLT_Init(&params), static_cast<int>(c.code));
    EXPECT_EQ(g_nolt.TempoExclu, c.tempo);
    EXPECT_EQ(g_nolt.RepetitionExclu, c.repetition);
    const bool demarre = NoltSucces(c.code);
    EXPECT_EQ(g_nolt.initialise, demarre ? 1 : 0);
    std::vector<std::string> erreurs;
    for (const std::string& ligne : Nolt())
        if (ligne == kMessageTempo || ligne == kMessageRepetition) erreurs.push_back(ligne);
    EXPECT_EQ(erreurs, c.erreurs);
    if (!demarre) {
        EXPECT_TRUE(Contains(
            Nolt(), "API = NOLT_Init end ... code retour : 0x" + [&] {
                char hex[8];
                std::snprintf(hex, sizeof hex, "%x", c.code);
                return std::string(hex);
            }()));
        EXPECT_FALSE(Contains(Nolt(), "API = ConfigBRIMSEL start ... ")) << "no reader work after a bad value";
    }
}

const unsigned kOk = kDemarrageSansModule;

INSTANTIATE_TEST_SUITE_P(
    Valeurs, ParametresExclu,
    ::testing::Values(
        CasParametres{"aucun", {}, kOk, 100, 10, {}},
        CasParametres{"zero_zero", {{kTempo, "0"}, {kRepetition, "0"}}, kOk, 0, 0, {}},
        CasParametres{"zero_seul", {{kTempo, "0"}}, 0xA122, 0, 10, {kMessageRepetition}},
        CasParametres{"tempo_1000", {{kTempo, "1000"}}, 0xA121, 1000, 10, {}},
        CasParametres{"repetition_100", {{kRepetition, "100"}}, 0xA122, 100, 100, {}},
        CasParametres{
            "tempo_et_repetition_hors_bornes", {{kTempo, "1000"}, {kRepetition, "100"}}, 0xA122, 1000, 100, {}},
        CasParametres{"zero_en_tete", {{kTempo, "007"}}, 0xA121, 7, 10, {kMessageTempo}},
        CasParametres{"lettre", {{kTempo, "12a"}}, 0xA121, 12, 10, {kMessageTempo}},
        CasParametres{"octal_invalide",
                      {{kTempo, "08"}, {kRepetition, "5"}},
                      0xA121,
                      0,
                      10,
                      {kMessageTempo, kMessageTempo, kMessageRepetition}},
        CasParametres{"au_dela_de_16_bits", {{kTempo, "65536"}}, 0xA121, 0, 10, {kMessageTempo, kMessageRepetition}},
        CasParametres{"premiere_erreur_gagne",
                      {{kRepetition, "5x"}, {kTempo, "12a"}},
                      0xA122,
                      12,
                      5,
                      {kMessageRepetition, kMessageTempo}},
        CasParametres{"zero_puis_valeur", {{kTempo, "0"}, {kTempo, "250"}, {kRepetition, "0"}}, kOk, 0, 0, {}},
        CasParametres{"valeurs", {{kTempo, "250"}, {kRepetition, "3"}}, kOk, 250, 3, {}},
        CasParametres{
            "valeurs_vides_ignorees", {{kTempo, ""}, {kRepetition, ""}, {"", "5"}, {"autre", "1"}}, kOk, 100, 10, {}}),
    [](const ::testing::TestParamInfo<CasParametres>& info) { return std::string(info.param.nom); });

// The delay and repetitions reach L_Init: a reader of the manager whose exclusivity
// another process holds is tried repetitions + 1 times, the delay between attempts.
struct CasLInit {
    const char* nom;
    const char* tempo;
    const char* repetition;
    unsigned tentatives;
    std::string attente;
};

class DelaiDeLInit : public NoltApiTest, public ::testing::WithParamInterface<CasLInit> {};

TEST_P(DelaiDeLInit, LesTentativesSuiventLesParametres)
{
    const CasLInit& c = GetParam();
    sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
    sim::torvex::InsertCardFromFixture("CPS1", CARDSIM_FIXTURE_DIR "/cps-r.card");
    std::vector<std::pair<const char*, const char*>> autres;
    if (c.tempo) autres.push_back({kTempo, c.tempo});
    if (c.repetition) autres.push_back({kRepetition, c.repetition});
    Demarrer(autres);

    sim::torvex::HoldExclusivityElsewhere("CPS1", 1000);
    sim::torvex::ClearCalls();
    char numero[21] = {};
    std::uint8_t etat = 0xEE;
    EXPECT_NE(NOLT_ControlePresenceCarteCPS("CPS1", numero, &etat), 0);

    // One round of attempts, then one more after the stale-session recovery.
    EXPECT_EQ(sim::torvex::CallCount(EntryPoint::DebutExclusivite), 2 * c.tentatives);
    std::vector<std::string> attentes;
    for (const sim::torvex::CallRecord& appel : sim::torvex::Calls())
        if (appel.entry == "sleep") attentes.push_back(appel.arguments);
    EXPECT_EQ(attentes, std::vector<std::string>(2 * (c.tentatives - 1), c.attente));
}

INSTANTIATE_TEST_SUITE_P(Valeurs, DelaiDeLInit,
                         ::testing::Values(CasLInit{"par_defaut", nullptr, nullptr, 11, "ms=100"},
                                           CasLInit{"donnees", "250", "3", 4, "ms=250"},
                                           CasLInit{"sans_attente", "0", "0", 1, "ms=0"}),
                         [](const ::testing::TestParamInfo<CasLInit>& info) { return std::string(info.param.nom); });

// A start writes its lines in order and leaves the layer ready.
TEST_F(NoltApiTest, UnDemarrageTraceSesEtapes)
{
    const NoltParamInit params = Parametres({{kTempo, "250"}});
    EXPECT_EQ(NOLT_Init(&params), static_cast<int>(kOk));
    EXPECT_TRUE(ContainsInOrder(
        Nolt(), {"[InitNolt] => IN", "NOLT Version = 5.04.02", "API = NOLT_Init start ...",
                 "R\xE9pertoire du fichier de configuration log4crc.xml : " + traces_.Directory(),
                 "Temporisation exclusivit\xE9 OT = 250", "R\xE9p\xE9tition exclusivit\xE9 OT = 10",
                 "PKCS11 non trouve", "API = ConfigBRIMSEL start ... ", "API = ConfigBRIMSEL end ... code retour : 0x0",
                 "API = NOLT_Init end ... code retour : 0x0"}));
    EXPECT_FALSE(Contains(Nolt(), "Desactivation Traces"));
    EXPECT_FALSE(Contains(Nolt(), "Mode Carte virtuelle non active"));
    EXPECT_FALSE(Contains(Nolt(), "Initialisation de la Cryptolib lors de l'initialisation de NOLT"));
    EXPECT_EQ(g_nolt.repertoireTraces.value_or(""), traces_.Directory());
    const std::string nom = g_nolt.nomApplication;
    ASSERT_EQ(nom.size(), 9u);
    EXPECT_EQ(nom.substr(0, 4), "NOLT");
    EXPECT_EQ(nom.find_first_not_of("0123456789", 4), std::string::npos) << nom;
}

// Without "log4c_config" the layer says so and hands no directory to the card access
// library.
TEST_F(NoltApiTest, SansRepertoireDeTracesLesTracesSontDesactivees)
{
    EXPECT_EQ(NOLT_Init(nullptr), static_cast<int>(kOk));
    EXPECT_TRUE(Contains(Nolt(), "Desactivation Traces"));
    EXPECT_FALSE(g_nolt.repertoireTraces.has_value());
}

// The PC/SC readers present at the start size the reader table.
TEST_F(NoltApiTest, LaTableDesLecteursSuitLesLecteursPcsc)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Lecteur B");
    Demarrer();
    EXPECT_EQ(NoltNombreLecteurs(), 2);
}

// A second start is refused and changes nothing.
TEST_F(NoltApiTest, UnSecondDemarrageEstRefuse)
{
    Demarrer({{kTempo, "250"}});
    traces_.Clear();
    const NoltParamInit params = Parametres({{kTempo, "300"}});
    EXPECT_EQ(NOLT_Init(&params), 0xA00E);
    EXPECT_EQ(g_nolt.TempoExclu, 250);
    EXPECT_EQ(g_nolt.initialise, 1);
    EXPECT_EQ(Nolt(), std::vector<std::string>{"le Module NOLT est deja initialise"});
}

// "initialisation cryptolib" with the empty value callers pass starts the module at
// once: without a module the start fails with 0xA013 and leaves nothing behind, and the
// retry without parameters starts with the warning.
TEST_F(NoltApiTest, SansModulePkcs11LeDemarrageDemandeEchoueProprement)
{
    const NoltParamInit params = Parametres({{"initialisation cryptolib", ""}});
    EXPECT_EQ(NOLT_Init(&params), 0xA013);
    EXPECT_EQ(g_nolt.initialise, 0);
    EXPECT_FALSE(g_nolt.repertoireTraces.has_value()) << "the trace-directory copy is undone";
    EXPECT_FALSE(CRYPTO_ModuleCharge());
    EXPECT_TRUE(ContainsInOrder(Nolt(), {"Initialisation de la Cryptolib lors de l'initialisation de NOLT",
                                         "PKCS11 non trouve", "API = NOLT_Init end ... code retour : 0xa013"}));
    EXPECT_FALSE(Contains(Nolt(), "API = ConfigBRIMSEL start ... "));

    EXPECT_EQ(NOLT_Init(nullptr), static_cast<int>(kOk)) << "the retry starts clean";
    EXPECT_EQ(g_nolt.initialise, 1);
}

// With the module, the start initialises it and records its slots.
class DemarrageAvecModule : public NoltApiTest {
protected:
    DemarrageAvecModule() : NoltApiTest(noltapitest::AvecModule()) {}
};

TEST_F(DemarrageAvecModule, LeModuleEstInitialiseAuDemarrage)
{
    Demarrer({{"initialisation cryptolib", ""}});
    EXPECT_TRUE(CRYPTO_Initialise());
    EXPECT_EQ(CRYPTO_NombreSlots(), 1u);
    EXPECT_EQ(g_nolt.nomLibPkcs11.value_or(""), "libcps_pkcs11_sim.so");
    EXPECT_FALSE(Contains(Nolt(), "PKCS11 non trouve"));
}

TEST_F(DemarrageAvecModule, SansLeParametreLeModuleEstSeulementCharge)
{
    Demarrer();
    EXPECT_TRUE(CRYPTO_ModuleCharge());
    EXPECT_FALSE(CRYPTO_Initialise());
    EXPECT_FALSE(sim::pkcs11::Initialised());
}

// A module whose start fails ends the start with its code; it is unloaded again.
TEST_F(DemarrageAvecModule, UnModuleQuiNeDemarrePasFaitEchouerLeDemarrage)
{
    sim::pkcs11::Script("C_Initialize", CKR_DEVICE_ERROR);
    const NoltParamInit params = Parametres({{"initialisation cryptolib", ""}});
    EXPECT_EQ(NOLT_Init(&params), 0xA00D);
    EXPECT_EQ(g_nolt.initialise, 0);
    EXPECT_FALSE(CRYPTO_ModuleCharge());
    EXPECT_FALSE(g_nolt.nomLibPkcs11.has_value());
}

// A slot table that cannot be read is left for later.
TEST_F(DemarrageAvecModule, UneMemorisationDesSlotsRateeNestQueTracee)
{
    sim::pkcs11::Script("C_GetSlotList", CKR_DEVICE_ERROR);
    Demarrer({{"initialisation cryptolib", ""}});
    EXPECT_TRUE(Contains(Nolt(), "Probleme lors de la memorisation des slots, elle se refera ulterieurement"));
}

// The end closes the reader sessions, unloads the module, ends the card access library
// and frees every handle; a new start may follow.
TEST_F(DemarrageAvecModule, LaFinRameneLaCoucheAuDepart)
{
    sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
    sim::torvex::InsertCardFromFixture("CPS1", CARDSIM_FIXTURE_DIR "/cps-r.card");
    Demarrer({{"initialisation cryptolib", ""}});
    char numero[21] = {};
    std::uint8_t etat = 0xEE;
    ASSERT_EQ(NOLT_ControlePresenceCarteCPS("CPS1", numero, &etat), 0);
    ASSERT_EQ(sim::torvex::OpenSessionCount(), 1u);
    const char* items[] = {"VERSION", nullptr};
    NoltResultatItem* resultats = nullptr;
    int handle = 0;
    ASSERT_EQ(NOLT_LireConfig(items, &resultats, &handle), 0);
    traces_.Clear();

    EXPECT_EQ(NOLT_Terminer(), 0);
    EXPECT_EQ(g_nolt.initialise, 0);
    EXPECT_EQ(sim::torvex::OpenSessionCount(), 0u);
    EXPECT_FALSE(CRYPTO_ModuleCharge());
    EXPECT_FALSE(sim::pkcs11::Initialised());
    EXPECT_EQ(NoltNombreHandles(), 0);
    EXPECT_EQ(NoltNombreLecteurs(), 0);
    EXPECT_FALSE(g_nolt.repertoireTraces.has_value());
    EXPECT_FALSE(g_nolt.nomLibPkcs11.has_value());
    EXPECT_EQ(CRYPTO_NombreSlots(), 0u);
    EXPECT_TRUE(ContainsInOrder(Nolt(), {"[API=NOLT_Terminer] => IN", "[FinNolt] => IN",
                                         "Fermeture des sessions ouvertes dans nolt", "API = FinBRIMSEL start ... ",
                                         "API = FinBRIMSEL end ... code retour : 0x0",
                                         "API = NOLT_Terminer end ... code retour : 0x0", "[FinNolt] <= OUT",
                                         "[API=NOLT_Terminer   code retour : 0x0] <= OUT"}));

    Demarrer();
    EXPECT_EQ(g_nolt.initialise, 1);
}

// A settings file that another user could have written after the start: the card
// libraries go on with the module path they read before (never the default), and say so
// at WARN in "NOLT".
TEST_F(DemarrageAvecModule, UnFichierDeParametresRefuseGardeLesValeursLues)
{
    Demarrer();
    CRYPTO_FermerSessions();
    ASSERT_FALSE(CRYPTO_ModuleCharge());
    WriteSettings("[nolt]\npkcs11_module=/nonexistent/planted.so\n");
    ASSERT_EQ(::chmod(settings_.c_str(), 0666), 0);
    traces_.Clear();
    EXPECT_EQ(CRYPTO_RechercheLib(), 0);
    EXPECT_TRUE(CRYPTO_ModuleCharge());
    const std::string avertissement = "fichier de parametres non sur : " + settings_ +
                                      " est modifiable par le groupe ou par les autres utilisateurs ; [nolt] "
                                      "pkcs11_module : valeur lue auparavant";
    bool enWarn = false;
    for (const std::string& ligne : traces_.Lines())
        enWarn = enWarn || (ligne.rfind("WARN", 0) == 0 && ligne.find(avertissement) != std::string::npos);
    EXPECT_TRUE(enWarn) << ::testing::PrintToString(traces_.Lines());
    ASSERT_EQ(::chmod(settings_.c_str(), 0600), 0);
}

// A usable virtual card switch turns the mode on for the layer's life; the end forgets it.
TEST_F(NoltApiTest, LaCarteVirtuelleEstActiveeAuDemarrage)
{
    EcrireCarteVirtuelleIni("[CONFIGURATION]\nFichierDeConfiguration=/opt/essai/carte.ini\n");
    const NoltParamInit params = Parametres({});
    EXPECT_EQ(NOLT_Init(&params), static_cast<int>(kOk));
    EXPECT_EQ(g_carteVirtuelle.fichierConfiguration.value_or(""), "/opt/essai/carte.ini");
    EXPECT_EQ(NOLT_Terminer(), 0);
    EXPECT_FALSE(g_carteVirtuelle.fichierConfiguration.has_value());
}

// An unusable switch leaves the mode off: its warning replaces "no PKCS#11 module".
TEST_F(NoltApiTest, UnInterrupteurDeCarteVirtuelleIncorrectEstUnAvertissement)
{
    EcrireCarteVirtuelleIni("[CONFIGURATION]\nAutre=1\n");
    const NoltParamInit params = Parametres({});
    EXPECT_EQ(NOLT_Init(&params), 0xA20F);
    EXPECT_EQ(g_nolt.initialise, 1);
    EXPECT_TRUE(ContainsInOrder(Nolt(), {"PKCS11 non trouve", "Mode Carte virtuelle non active"}));
}

// The end runs on a layer never started too.
TEST_F(NoltApiTest, LaFinSansDemarrageRepondZero)
{
    EXPECT_EQ(NOLT_Terminer(), 0);
    EXPECT_TRUE(Contains(Nolt(), "[API=NOLT_Terminer   code retour : 0x0] <= OUT"));
}

} // namespace
