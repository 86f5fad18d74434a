// The reader road: initLecteurNolt, ouvrirSessionExclu with its recovery of a stale
// session, the end of exclusivity and controleEtatCarte, on the real card access library
// with the reader-access manager double and the fake PC/SC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "tests/cardservice/support/nolt_fixture.h"

namespace {

using cstest::Contains;
using sim::torvex::EntryPoint;

class SessionTest : public cstest::NoltLibraryTest {
protected:
    void SetUp() override
    {
        // Each test has the manager resource CPS1 and the PC/SC reader "Lecteur A" to open.
        NoltLibraryTest::SetUp();
        sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
        fakepcsc::AddReader("Lecteur A");
    }

    // rechercheRessource and initLecteurNolt for `name`; the reader number.
    uint16_t Open(const char* name, uint16_t kind = kTypeCps)
    {
        // Uses EXPECT rather than ASSERT so a failure is reported and the function still returns,
        // with 0 if initLecteurNolt failed.
        InfosLecteur infos{};
        EXPECT_EQ(rechercheRessource(name, kind, &infos), 0) << name;
        uint16_t num = 0;
        EXPECT_EQ(initLecteurNolt(infos.mode_acces, kind, infos.nom, &num), 0) << name;
        return num;
    }

    static std::vector<std::string> ManagerCalls()
    {
        // "sleep" records are skipped so the compared sequence does not depend on waits between
        // retries.
        std::vector<std::string> calls;
        for (const sim::torvex::CallRecord& call : sim::torvex::Calls())
            if (call.entry != "sleep") calls.push_back(call.entry + "=" + std::to_string(call.code));
        return calls;
    }
};

TEST_F(SessionTest, TheRoadOpensASessionTakesAndEndsTheExclusivity)
{
    const uint16_t num = Open("CPS1");
    ASSERT_NE(num, 0);
    ASSERT_GE(NoltNombreLecteurs(), num) << "the table grows to the reader number";
    EXPECT_EQ(ouvrirSessionExclu(num, 1), 0);
    const uint16_t session = NoltLecteurNumero(num)->session;
    EXPECT_NE(session, 0);
    // The manager double records a nonzero holder while exclusivity is held and 0 after
    // NoltFinExclu.
    EXPECT_NE(sim::torvex::ExclusivityHolder("CPS1"), 0);
    EXPECT_EQ(NoltFinExclu(num), 0);
    EXPECT_EQ(sim::torvex::ExclusivityHolder("CPS1"), 0);
    EXPECT_TRUE(cstest::ContainsInOrder(
        Nolt(), {"Mode d'acc\xE8s TORVEX TL", "API = L_Init start ... ", "API = L_Init end ... code retour : 0x0",
                 "API = GEST_OuvrirSession start, numlect = " + std::to_string(num),
                 "API = GEST_OuvrirSession end ... code retour : 0x0", "API = GEST_DebutExclu start ... ",
                 "API = GEST_DebutExclu end ... code retour : 0x0", "Fin Exclu"}));

    // The session stays open between operations: the next one only takes the exclusivity.
    sim::torvex::ClearCalls();
    EXPECT_EQ(ouvrirSessionExclu(num, 1), 0);
    EXPECT_EQ(NoltLecteurNumero(num)->session, session);
    EXPECT_EQ(sim::torvex::CallCount(EntryPoint::OuvrirSession), 0u);
    NoltFinExclu(num);
}

TEST_F(SessionTest, ATerminalUsesCoupler1ForTheCpsAnd2ForOtherCards)
{
    // The same terminal gets coupler 1 when opened for a CPS and coupler 2 when opened for an
    // Orvane, while its reader number stays the same.
    const uint16_t cps = Open("CPS1", kTypeCps);
    InfosLecteur infos{};
    ASSERT_EQ(L_InfosLecteur("CPS1", &infos), 0);
    EXPECT_EQ(infos.num_coupleur, 1);
    const uint16_t orvane = Open("CPS1", kTypeOrvane);
    ASSERT_EQ(L_InfosLecteur("CPS1", &infos), 0);
    EXPECT_EQ(infos.num_coupleur, 2);
    EXPECT_EQ(orvane, cps) << "a registered name keeps its number";
}

TEST_F(SessionTest, APcscReaderUsesItsOwnMode)
{
    const uint16_t num = Open("Lecteur A", 3);
    ASSERT_NE(num, 0);
    EXPECT_TRUE(Contains(Nolt(), "Mode d'acc\xE8s FULL PC/CS ou TORVEX PC/CS"));
    EXPECT_EQ(ouvrirSessionExclu(num, 1), 0);
    EXPECT_EQ(NoltFinExclu(num), 0);
}

TEST_F(SessionTest, AccessModes0And2AreRefusedWithoutATrace)
{
    uint16_t num = 0;
    // Modes 0 and 2 answer 0xA00E, leave the number at 0 and write no trace line.
    EXPECT_EQ(initLecteurNolt(0, kTypeCps, "Lecteur A", &num), 0xA00E);
    EXPECT_EQ(initLecteurNolt(2, kTypeCps, "CPS1", &num), 0xA00E);
    EXPECT_EQ(num, 0);
    EXPECT_TRUE(Nolt().empty());
}

TEST_F(SessionTest, AStaleSessionIsClosedReopenedAndTheExclusivityAskedOnceMore)
{
    const uint16_t num = Open("CPS1");
    ASSERT_EQ(ouvrirSessionExclu(num, 1), 0);
    NoltFinExclu(num);
    const uint16_t stale = NoltLecteurNumero(num)->session;
    sim::torvex::ClearCalls();
    traces_.Clear();

    // The first exclusivity request fails once with 0x0031, recorded as 49 and traced as the
    // layer's 0xc0. The stale session is closed, a fresh one opened and exclusivity asked once
    // more, which succeeds.
    sim::torvex::ForceCodes(EntryPoint::DebutExclusivite, {0x0031});
    EXPECT_EQ(ouvrirSessionExclu(num, 1), 0);
    const uint16_t fresh = NoltLecteurNumero(num)->session;
    EXPECT_NE(fresh, 0);
    EXPECT_NE(fresh, stale);
    EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"DebutExclusivite=49", "FermerSession=0", "OuvrirSession=0",
                                                        "DebutExclusivite=0"}));
    EXPECT_TRUE(cstest::ContainsInOrder(
        Nolt(), {"API = GEST_DebutExclu end ... code retour : 0xc0",
                 "API = GEST_FermerSession start numlect = " + std::to_string(num) +
                     ", num_session = " + std::to_string(stale) + "... ",
                 "API = GEST_FermerSession end ... code retour : 0x0", "API = GEST_OuvrirSession start ... ",
                 "API = GEST_OuvrirSession end ... code retour : 0x0 num_session = " + std::to_string(fresh),
                 "API = GEST_DebutExclu start ... ", "API = GEST_DebutExclu end ... code retour : 0x0"}));
    NoltFinExclu(num);
}

TEST_F(SessionTest, AFailedReopenAnswersItsCodeAndForgetsTheClosedSession)
{
    const uint16_t num = Open("CPS1");
    ASSERT_EQ(ouvrirSessionExclu(num, 1), 0);
    NoltFinExclu(num);
    const std::string stale = std::to_string(NoltLecteurNumero(num)->session);
    traces_.Clear();

    sim::torvex::ForceCodes(EntryPoint::DebutExclusivite, {0x0031});
    sim::torvex::ForceCodes(EntryPoint::OuvrirSession, {0x0042});
    // The reopen's failure answers 192 (0xc0). GEST_RecupErreur then gives its detail 0x42, and
    // the session number is set to 0 so the closed session is not closed again.
    EXPECT_EQ(ouvrirSessionExclu(num, 1), 192);
    EXPECT_EQ(NoltLecteurNumero(num)->session, 0) << "never closed twice";
    EXPECT_EQ(sim::torvex::OpenSessionCount(), 0u);
    EXPECT_TRUE(cstest::ContainsInOrder(
        Nolt(), {"API = GEST_OuvrirSession end ... code retour : 0xc0 num_session = " + stale,
                 "API = GEST_RecupErreur start ... ", "API = GEST_RecupErreur end ... code retour : 0x0",
                 "GEST_RecupErreur suite echec API GEST_OuvrirSession, ... code erreur : 0x42 num_session = 0"}));

    // The next operation opens a new session.
    EXPECT_EQ(ouvrirSessionExclu(num, 1), 0);
    EXPECT_NE(NoltLecteurNumero(num)->session, 0);
    NoltFinExclu(num);
}

TEST_F(SessionTest, ExclusivityHeldElsewhereIsAskedOnceMoreOnAFreshSession)
{
    const uint16_t num = Open("CPS1");
    // Exclusivity is refused on both tries, so one recovery runs: one close and two opens. The
    // second refusal, 192, is the answer.
    sim::torvex::HoldExclusivityElsewhere("CPS1", 1000);
    EXPECT_EQ(ouvrirSessionExclu(num, 1), 192) << "the second answer stands";
    EXPECT_EQ(sim::torvex::CallCount(EntryPoint::FermerSession), 1u) << "one recovery, no more";
    EXPECT_EQ(sim::torvex::CallCount(EntryPoint::OuvrirSession), 2u);
    NoltFinExclu(num);
}

TEST_F(SessionTest, WithoutExclusivityOnlyTheSessionIsOpened)
{
    const uint16_t num = Open("CPS1");
    // With exclusivity 0, only the session is opened and nobody holds the exclusivity.
    EXPECT_EQ(ouvrirSessionExclu(num, 0), 0);
    EXPECT_NE(NoltLecteurNumero(num)->session, 0);
    EXPECT_EQ(sim::torvex::ExclusivityHolder("CPS1"), 0);
}

TEST_F(SessionTest, TheLayersEndClosesEveryRecordedSession)
{
    const uint16_t num = Open("CPS1");
    ASSERT_EQ(ouvrirSessionExclu(num, 1), 0);
    NoltFinExclu(num);
    const uint16_t session = NoltLecteurNumero(num)->session;
    // The session is left open after NoltFinExclu; the layer's end closes it and traces its reader
    // and session numbers.
    NoltFermerSessionsLecteurs();
    EXPECT_EQ(sim::torvex::OpenSessionCount(), 0u);
    EXPECT_TRUE(cstest::ContainsInOrder(Nolt(), {"Fermeture des sessions ouvertes dans nolt",
                                                 "API = GEST_FermerSession start numlect = " + std::to_string(num) +
                                                     ", num_session = " + std::to_string(session) + "... ",
                                                 "API = GEST_FermerSession end ... code retour : 0x0"}));
}

// ----- card state -----

TEST_F(SessionTest, CardStatesOfAPcscReader)
{
    fakepcsc::AddReader("Lecteur M");
    const uint16_t num = Open("Lecteur A", 3);
    uint8_t state = 0xEE;
    // With no card, the answer is 0xA011 and the state 0, while the trace reads CARTE_ABSENTE and
    // L_Etat itself answered 0.
    EXPECT_EQ(controleEtatCarte(num, &state, 0), 0xA011);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(Contains(Nolt(), "EtatCarte = CARTE_ABSENTE (0x03)"));
    EXPECT_TRUE(Contains(Nolt(), "API = L_Etat end ... code retour : 0xa011,  (L_Etat=0x0)"));

    fakepcsc::InsertCardImage("Lecteur A", "cps-r.card");
    // A present card not yet powered answers 68 with state 1; once powered by L_On the answer is 0
    // with state 3, and the same state with the last argument 1 gives 0xA004.
    EXPECT_EQ(controleEtatCarte(num, &state, 0), 68) << "present, not powered by us yet";
    EXPECT_EQ(state, 1);
    uint8_t atr[32];
    uint16_t atrLength = sizeof atr;
    ASSERT_EQ(L_On(num, atr, &atrLength), 0);
    EXPECT_EQ(controleEtatCarte(num, &state, 0), 0);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(controleEtatCarte(num, &state, 1), 0xA004);
    EXPECT_TRUE(Contains(Nolt(), "Carte Invalide"));
}

TEST_F(SessionTest, APresentUnpoweredCardIsMute)
{
    sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card");
    const uint16_t num = Open("CPS1");
    ASSERT_EQ(ouvrirSessionExclu(num, 1), 0);
    uint8_t state = 0;
    // A card present on the terminal but not powered answers 68 with state 1 and the trace "Carte
    // muette".
    EXPECT_EQ(controleEtatCarte(num, &state, 0), 68);
    EXPECT_EQ(state, 1);
    EXPECT_TRUE(Contains(Nolt(), "Carte muette"));
    NoltFinExclu(num);
}

TEST_F(SessionTest, AModuleErrorOfTheStateIsAskedOnceMoreAfterATerminalReboot)
{
    sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card");
    const uint16_t num = Open("CPS1");
    ASSERT_EQ(ouvrirSessionExclu(num, 1), 0);
    traces_.Clear();
    // One failed exchange is traced as a probable terminal reboot and asked again, so the call
    // still ends with 68; when two failures are forced, the second answer, 192, stands.
    sim::torvex::ForceCodes(EntryPoint::Echange, {0x0031});
    uint8_t state = 0;
    EXPECT_EQ(controleEtatCarte(num, &state, 0), 68);
    EXPECT_TRUE(Contains(Nolt(), "Warning : Le lecteur TL a probablement \xE9t\xE9 reboot\xE9"));

    sim::torvex::ForceCodes(EntryPoint::Echange, {0x0031, 0x0031});
    EXPECT_EQ(controleEtatCarte(num, &state, 0), 192) << "the second answer stands";
    EXPECT_TRUE(Contains(Nolt(), "API = L_Etat end ... code retour : 0xc0,  (L_Etat=0xc0)"));
    NoltFinExclu(num);
}

} // namespace
