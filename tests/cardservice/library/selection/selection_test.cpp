// The reader selection and the card checks over a scripted card-management layer:
// which reader is kept for which candidates and checks, the choice call-backs, the
// remembered check error, the CPS validity dates and the re-check of kept readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>

#include "cardservice/library/context/libkarvo_context.h"
#include "cardservice/library/selection/controles_cartes.h"
#include "cardservice/library/selection/selection_lecteurs.h"
#include "platform/clock.h"
#include "tests/cardservice/library/support/faux_nolt.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Texts given to the choice call-back, one entry per call, so tests check both how many calls were
// made and the order of the candidates.
std::vector<std::vector<std::string>> choix;
// Gives the index the call-back answers from the candidate count; SetUp resets it to always answer
// 0.
std::function<int(int)> reponse;
std::vector<std::string> lignes;

// Installed as both choixCps and choixOrvane. It copies the nombre texts into owned strings, so
// the recorded list can be inspected after the call returns.
int Choisir(const char* const* textes, int nombre)
{
    choix.emplace_back(textes, textes + nombre);
    return reponse(nombre);
}

// Only the line text is recorded; the other two arguments are ignored.
int Tracer(int, const char*, const char* ligne)
{
    lignes.emplace_back(ligne);
    return 0;
}

// Local noon of a date, in milliseconds, for the injected clock.
std::int64_t Midi(int annee, int mois, int jour)
{
    // Value-initialization zeroes minutes and seconds, and tm_isdst of -1 lets mktime choose
    // daylight saving. Its seconds are scaled by 1000, so Midi(2026, 6, 15) is noon of 15 June
    // 2026, local time, in milliseconds.
    std::tm tm{};
    tm.tm_year = annee - 1900;
    tm.tm_mon = mois - 1;
    tm.tm_mday = jour;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// Every test starts with a fresh script, empty recordings, a call-back answering 0, a new context
// whose choice call-backs and trace relay point here, and a clock fixed on 2026-06-15.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        libtest::Installer();
        choix.clear();
        lignes.clear();
        reponse = [](int) { return 0; };
        contexte_ = std::make_unique<LibKarvoContext>();
        contexte_->choixCps = Choisir;
        contexte_->choixOrvane = Choisir;
        contexte_->relaisTrace = Tracer;
        // A fixed clock makes the CPS end-date and update-date comparisons give the same result on
        // every run.
        platform::SetClockForTests([] { return Midi(2026, 6, 15); });
    }
    void TearDown() override
    {
        platform::SetClockForTests(nullptr);
        delete[] contexte_->coupleurs;
        // Every handle the fake handed out must have been freed by the code under test.
        EXPECT_EQ(libtest::S().handlesOuverts, 0);
        libtest::Desinstaller();
    }
    // The bare operator[] creates the card entry with its default script, so PresenceCps finds it
    // instead of answering 0xA011.
    void CartesCps(std::initializer_list<const char*> noms)
    {
        for (const char* nom : noms) {
            libtest::S().lecteurs.push_back(libtest::Lecteur(nom, TYPE_CARTE_CPS));
            libtest::S().cps[nom];
        }
    }
    void CartesOrvane(std::initializer_list<const char*> noms)
    {
        for (const char* nom : noms) {
            libtest::S().lecteurs.push_back(libtest::Lecteur(nom, TYPE_CARTE_ORVANE));
            // A distinct NIR per reader keeps the readers from being merged as the same card.
            libtest::S().orvane[nom].nir = std::string("NIR-") + nom;
        }
    }
    std::string Cps() const { return contexte_->ressourceCps; }
    std::string Orvane() const { return contexte_->ressourceOrvane; }

    std::unique_ptr<LibKarvoContext> contexte_;
    testsupport::ScopedEnv reglages_{"CORDALIS_SETTINGS", "/nonexistent/settings.ini"};
};

// One SelectCps scenario: readers are named C0, C1 and so on, in the order of presences.
struct CasSelection {
    const char* nom;
    std::vector<int> presences; // one CPS reader per entry: its presence answer
    int reponse;                // the call-back's answer
    int attendu;
    // garde is the kept reader name (empty when none); appelRappel says whether the call-back was
    // called exactly once.
    const char* garde;
    bool appelRappel;
};

// The rows show that only readers whose check passes become candidates, that the call-back is
// called only for two or more, and that an answer outside 0..count-1 gives 259. When every reader
// fails, a later error replaces the kept one only in some cases: 0xA001 then 0xA012 ends with 513,
// while a later 0xA011 or 0xA0FF keeps 512.
TEST_F(SelectionTest, CandidateCountsAndChecksGiveTheCodeAndTheKeptName)
{
    const std::vector<CasSelection> cas = {
        {"no reader", {}, 0, 257, "", false},
        {"one usable", {0}, 0, 0, "C0", false},
        {"one absent", {0xA011}, 0, 257, "", false},
        {"one blocked", {0xA001}, 0, 512, "", false},
        {"one invalid", {0xA012}, 0, 513, "", false},
        {"two usable, second chosen", {0, 0}, 1, 0, "C1", true},
        {"two usable, first chosen", {0, 0}, 0, 0, "C0", true},
        {"two usable, -1", {0, 0}, -1, 259, "", true},
        {"two usable, index = count", {0, 0}, 2, 259, "", true},
        {"two, one usable", {0xA011, 0}, 0, 0, "C1", false},
        {"two failing: the later error replaces", {0xA001, 0xA012}, 0, 513, "", false},
        {"two failing: absent does not replace", {0xA001, 0xA011}, 0, 512, "", false},
        {"two failing: unknown does not replace", {0xA001, 0xA0FF}, 0, 512, "", false},
        {"two failing: absent first, kept as first", {0xA011, 0xA0FF}, 0, 257, "", false},
    };
    for (const CasSelection& c : cas) {
        SCOPED_TRACE(c.nom);
        // The script is reinstalled and the kept name emptied for each row, so one row's readers
        // and kept name cannot affect the next.
        libtest::Installer();
        choix.clear();
        contexte_->ressourceCps[0] = '\0';
        for (std::size_t i = 0; i < c.presences.size(); ++i) {
            const std::string nom = "C" + std::to_string(i);
            libtest::S().lecteurs.push_back(libtest::Lecteur(nom, TYPE_CARTE_CPS));
            libtest::S().cps[nom].presence = c.presences[i];
        }
        reponse = [&](int) { return c.reponse; };
        EXPECT_EQ(SelectCps(contexte_.get()), c.attendu);
        EXPECT_EQ(Cps(), c.garde);
        EXPECT_EQ(choix.size(), c.appelRappel ? 1u : 0u);
    }
}

// Candidates are ordered by byte value: "Alpha" before "Zeta" before the name starting with byte
// 0xE9. Answering nombre - 1 = 2 picks that last name.
TEST_F(SelectionTest, TheCallBackGetsOneTextPerCandidateInByteOrder)
{
    CartesCps({"Zeta", "Alpha", "\xE9t\xE9"});
    reponse = [](int nombre) { return nombre - 1; };
    ASSERT_EQ(SelectCps(contexte_.get()), 0);
    ASSERT_EQ(choix.size(), 1u);
    EXPECT_THAT(choix[0], ElementsAre("Alpha;810001234567;MEDECIN PAUL", "Zeta;810001234567;MEDECIN PAUL",
                                      "\xE9t\xE9;810001234567;MEDECIN PAUL"));
    EXPECT_EQ(Cps(), "\xE9t\xE9");
}

// The text is 250 + 26 = 276 characters and is cut to 255; it sits at index 1 because "B" sorts
// before "L".
TEST_F(SelectionTest, ACandidateTextIsCutAt255Characters)
{
    const std::string longNom(250, 'L');
    libtest::S().lecteurs = {libtest::Lecteur(longNom, TYPE_CARTE_CPS), libtest::Lecteur("B", TYPE_CARTE_CPS)};
    libtest::S().cps[longNom];
    libtest::S().cps["B"];
    ASSERT_EQ(SelectCps(contexte_.get()), 0);
    EXPECT_EQ(choix[0][1].size(), 255u);
    EXPECT_EQ(choix[0][1], (longNom + ";810001234567;MEDECIN PAUL").substr(0, 255));
}

// R2 is listed first, yet the single merged candidate is kept as R1, and no choice is offered.
TEST_F(SelectionTest, TheSameNirInTwoReadersIsOfferedOnceUnderTheFirstName)
{
    CartesOrvane({"R2", "R1"});
    libtest::S().orvane["R1"].nir = "1750112345678";
    libtest::S().orvane["R2"].nir = "1750112345678";
    ASSERT_EQ(SelectOrvane(contexte_.get()), 0);
    EXPECT_THAT(choix, IsEmpty());
    EXPECT_EQ(Orvane(), "R1");
}

// DUPONT MARIE is the default insured name. The second selection answers an index equal to the
// count, which gives 260 and keeps no reader.
TEST_F(SelectionTest, TheOrvaneChoiceShowsNirAndInsuredName)
{
    CartesOrvane({"R1", "R2"});
    libtest::S().orvane["R2"].nom = "MARTIN";
    libtest::S().orvane["R2"].prenom = "JEAN";
    reponse = [](int) { return 1; };
    ASSERT_EQ(SelectOrvane(contexte_.get()), 0);
    EXPECT_THAT(choix[0], ElementsAre("R1;NIR-R1;DUPONT MARIE", "R2;NIR-R2;MARTIN JEAN"));
    EXPECT_EQ(Orvane(), "R2");
    reponse = [](int n) { return n; };
    contexte_->ressourceOrvane[0] = '\0';
    EXPECT_EQ(SelectOrvane(contexte_.get()), 260);
    EXPECT_EQ(Orvane(), "");
}

// A 16-character serial passes its last 8 characters, "89ABCDEF", while a 4-character one passes
// whole.
TEST_F(SelectionTest, TheOrvaneReadGetsTheLastEightSerialCharactersAndTheStandInChallenge)
{
    CartesOrvane({"R1"});
    libtest::S().orvane["R1"].numSerie = "0123456789ABCDEF";
    ASSERT_EQ(CheckOrvane(contexte_.get(), "R1", nullptr, nullptr), 0);
    libtest::S().orvane["R1"].numSerie = "1234";
    ASSERT_EQ(CheckOrvane(contexte_.get(), "R1", nullptr, nullptr), 0);
    EXPECT_THAT(libtest::S().lecturesOrvane, ElementsAre("R1|89ABCDEF|FAKE_ALE", "R1|1234|FAKE_ALE"));
}

struct CasOrvane {
    const char* nom;
    int presence, infos, item, lecture;
    bool sansReponse;
    int attendu;
};

// The rows show the call code of the information check is judged before its item code, that an
// unknown item code gives 1, that no answer gives 514, and that the read code 0xA20F still passes.
TEST_F(SelectionTest, OrvaneCheckCodesFollowTheOrvaneRules)
{
    const std::vector<CasOrvane> cas = {
        {"all good", 0, 0, 0, 0, false, 0},
        {"presence: absent", 0xA011, 0, 0, 0, false, 258},
        {"presence: invalid", 0xA012, 0, 0, 0, false, 514},
        {"presence: internal", 0xA00E, 0, 0, 0, false, 514},
        {"presence: not an Orvane card", 0xA00A, 0, 0, 0, false, 262},
        {"infos: item absent", 0, 0, 0xA011, 0, false, 258},
        {"infos: call absent, item invalid", 0, 0xA011, 0xA012, 0, false, 258},
        {"infos: item invalid", 0, 0, 0xA012, 0, false, 514},
        {"infos: no answer", 0, 0, 0, 0, true, 514},
        {"infos: call code first", 0, 0xA00A, 0xA008, 0, false, 262},
        {"infos: item code when the call is fine", 0, 0, 0xA008, 0, false, 514},
        {"infos: unknown", 0, 0, 0xA124, 0, false, 1},
        {"read: invalid", 0, 0, 0, 0xA008, false, 514},
        {"read: internal", 0, 0, 0, 0xA00E, false, 514},
        {"read: absent", 0, 0, 0, 0xA007, false, 258},
        {"read: torn out", 0, 0, 0, 0xA00B, false, 262},
        {"read: warning", 0, 0, 0, 0xA20F, false, 0},
    };
    for (const CasOrvane& c : cas) {
        SCOPED_TRACE(c.nom);
        // One card entry is reused across rows, and every scripted field is overwritten in each
        // row, so no earlier row leaks in.
        libtest::OrvaneScriptee& carte = libtest::S().orvane["R"];
        carte.presence = c.presence;
        carte.infos = c.infos;
        carte.codeItem = c.item;
        carte.lecture = c.lecture;
        carte.sansReponse = c.sansReponse;
        EXPECT_EQ(CheckOrvane(contexte_.get(), "R", nullptr, nullptr), c.attendu);
    }
}

// Both codes appear in upper-case hex with a 0X prefix, the call's code before the item's.
TEST_F(SelectionTest, AFailedCardInformationCheckTracesBothCodes)
{
    libtest::S().orvane["R"].infos = 0xA00A;
    libtest::S().orvane["R"].codeItem = 0xA008;
    CheckOrvane(contexte_.get(), "R", nullptr, nullptr);
    EXPECT_THAT(lignes, ::testing::Contains("Echec du controle des informations carte de la Orvane (erreur NOLT "
                                            "0XA00A | 0XA008)"));
}

struct CasDate {
    const char* nom;
    const char* fin;
    const char* miseAJour;
    int attendu;
};

// Rows show the end date must be strictly after today. A past end date is rescued only by a second
// update date strictly ahead, so "20261231FFFFFF" passes while a 7-character value never does,
// even in 2099.
TEST_F(SelectionTest, TheCpsIsValidBeforeItsEndOrWhileItsSecondUpdateDateIsAhead)
{
    // Today is 2026-06-15.
    const std::vector<CasDate> cas = {
        {"end ahead", "20260616", "", 0},
        {"end today", "20260615", "", 513},
        {"end past", "20250101", "", 513},
        {"end past, update ahead", "20250101", "20261231FFFFFF", 0},
        {"end past, update today", "20250101", "20260615", 513},
        {"end past, update of 7 characters", "20250101", "2099123", 513},
        {"end ahead, update past", "20270101", "20200101", 0},
        {"empty end", "", "", 513},
    };
    for (const CasDate& c : cas) {
        SCOPED_TRACE(c.nom);
        libtest::S().cps["C"].finValidite = c.fin;
        libtest::S().cps["C"].secondeMiseAJour = c.miseAJour;
        lignes.clear();
        EXPECT_EQ(CheckCps(contexte_.get(), "C", nullptr, nullptr), c.attendu);
        if (c.attendu == 513) {
            EXPECT_THAT(lignes, ::testing::Contains("Echec du controle de la CPS (carte perimee)"));
        }
    }
}

TEST_F(SelectionTest, CpsCheckCodesFollowTheCpsRules)
{
    // Presence codes and their results: 0xA00E gives 1, 0xA013 gives 6, and both 0xA011 and 0xA000
    // give 257.
    const std::pair<int, int> presences[] = {{0xA011, 257}, {0xA012, 513}, {0xA000, 257}, {0xA00E, 1}, {0xA013, 6}};
    for (const auto& [presence, attendu] : presences) {
        SCOPED_TRACE(presence);
        libtest::S().cps["C"].presence = presence;
        EXPECT_EQ(CheckCps(contexte_.get(), "C", nullptr, nullptr), attendu);
    }
    libtest::S().cps["C"].presence = 0;
    // With presence passing, the read code decides: 0xA212 still gives 0.
    const std::pair<int, int> lectures[] = {{0xA001, 512}, {0xA012, 513}, {0xA005, 261}, {0xA212, 0}};
    for (const auto& [lecture, attendu] : lectures) {
        SCOPED_TRACE(lecture);
        libtest::S().cps["C"].lecture = lecture;
        EXPECT_EQ(CheckCps(contexte_.get(), "C", nullptr, nullptr), attendu);
    }
}

// The exit line shows the result as four hex digits: 257 is 0x101, written 0101.
TEST_F(SelectionTest, TheCheckLinesAreExact)
{
    libtest::S().cps["C"].presence = 0xA011;
    CheckCps(contexte_.get(), "C", nullptr, nullptr);
    EXPECT_THAT(lignes,
                ElementsAre("==> CheckCps", "Verification de la carte CPS du lecteur C",
                            "Controle de la presence de la CPS",
                            "Echec du controle de la presence de la CPS (erreur NOLT 0XA011)", "<== CheckCps (0101)"));
}

TEST_F(SelectionTest, BothReadersAreChosenWithoutACallBackWhenEachIsAlone)
{
    CartesCps({"C"});
    CartesOrvane({"V"});
    ASSERT_EQ(SelectRessourcesIfNotSelected(contexte_.get(), 1, 1), 0);
    EXPECT_EQ(Cps(), "C");
    EXPECT_EQ(Orvane(), "V");
    EXPECT_THAT(choix, IsEmpty());
    EXPECT_EQ(contexte_->cpsSurTorvex, 0);
}

// The second call checks the kept readers again instead of listing them: appelsListe is unchanged
// and both names stay kept although 257 is returned.
TEST_F(SelectionTest, AKeptReaderIsCheckedAgainAndStaysKeptWhenItsCardIsPulled)
{
    CartesCps({"C"});
    CartesOrvane({"V"});
    ASSERT_EQ(SelectRessourcesIfNotSelected(contexte_.get(), 1, 1), 0);
    libtest::S().cps["C"].presence = 0xA011;
    const int listes = libtest::S().appelsListe;
    EXPECT_EQ(SelectRessourcesIfNotSelected(contexte_.get(), 1, 1), 257);
    EXPECT_EQ(libtest::S().appelsListe, listes); // no new selection
    EXPECT_EQ(Cps(), "C");
    EXPECT_EQ(Orvane(), "V");
    libtest::S().cps["C"].presence = 0;
    libtest::S().orvane["V"].presence = 0xA011;
    EXPECT_EQ(SelectRessourcesIfNotSelected(contexte_.get(), 1, 1), 258);
    // With the last argument 0 the kept Orvane reader is not checked, so its failing presence no
    // longer matters.
    EXPECT_EQ(SelectRessourcesIfNotSelected(contexte_.get(), 1, 0), 0); // the Orvane card is not wanted
}

// Emptying the kept CPS name forces a new CPS selection, which also drops V2, so the Orvane choice
// is offered again: two call-back calls in total, none of them for the single CPS.
TEST_F(SelectionTest, ANewCpsChoiceEmptiesTheKeptOrvaneReader)
{
    CartesCps({"C"});
    CartesOrvane({"V1", "V2"});
    reponse = [](int) { return 1; };
    ASSERT_EQ(SelectRessourcesIfNotSelected(contexte_.get(), 1, 1), 0);
    EXPECT_EQ(Orvane(), "V2");
    contexte_->ressourceCps[0] = '\0';
    reponse = [](int) { return 0; };
    ASSERT_EQ(SelectRessourcesIfNotSelected(contexte_.get(), 1, 1), 0);
    EXPECT_EQ(Orvane(), "V1"); // chosen anew
    EXPECT_EQ(choix.size(), 2u);
}

// The Orvane reader is still chosen while the missing CPS reader makes the call return 257.
TEST_F(SelectionTest, AFailedCpsSelectionReturnsItsCodeEvenWhenTheOrvaneChoiceWorks)
{
    CartesOrvane({"V"});
    EXPECT_EQ(SelectRessourcesIfNotSelected(contexte_.get(), 1, 1), 257);
    EXPECT_EQ(Cps(), "");
    EXPECT_EQ(Orvane(), "V");
}

// Under MASK_SANS_CPS no CPS reader is ever kept, and SelectCps still returns 0.
TEST_F(SelectionTest, WithoutTheCpsOnlyTheOrvaneCardIsLookedFor)
{
    contexte_->masque = MASK_SANS_CPS;
    CartesCps({"C"});
    CartesOrvane({"V"});
    ASSERT_EQ(SelectRessourcesIfNotSelected(contexte_.get(), 1, 1), 0);
    EXPECT_EQ(Cps(), "");
    EXPECT_EQ(Orvane(), "V");
    EXPECT_EQ(SelectCps(contexte_.get()), 0);
    EXPECT_EQ(Cps(), "");
}

// A failing list gives 256 when it also reports readers, but 257 when it reports none, though its
// code still fails.
TEST_F(SelectionTest, AFailedReaderListEndsTheSelectionWithItsCode)
{
    libtest::S().codeListe = 0xA00E;
    libtest::S().nombreSiEchec = 2;
    EXPECT_EQ(SelectCps(contexte_.get()), 256);
    EXPECT_EQ(SelectOrvane(contexte_.get()), 256);
    libtest::S().nombreSiEchec = 0;
    EXPECT_EQ(SelectCps(contexte_.get()), 257);
}

TEST_F(SelectionTest, ANullContextGivesTwo)
{
    EXPECT_EQ(SelectCps(nullptr), 2);
    EXPECT_EQ(SelectOrvane(nullptr), 2);
    EXPECT_EQ(SelectRessourcesIfNotSelected(nullptr, 1, 1), 2);
}

} // namespace
