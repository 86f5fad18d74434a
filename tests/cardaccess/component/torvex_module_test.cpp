// The reader-access manager module against the manager double: resource lookup and
// registration by alias, the manager's reader list, the exclusivity retries, the
// manager's codes at the library's boundary, and a missing library or entry point.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "cardaccess/core/reader_tables.h"
#include "cardaccess/torvex/torvex_module.h"
#include "cardaccess/torvex/torvex_per_reader.h"
#include "tests/cardaccess/component/reader_functions_fixture.h"

using sim::torvex::EntryPoint;
using ::testing::ElementsAre;

namespace {

// A CPS-class SELECT of the master file 3F00.
constexpr uint8_t kSelectMf[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};

// Matches a whole line, not a substring.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A manager with resource CPS1 (alias R1) of type 1 and LOG_MO1 of type 3.
class TorvexModuleTest : public ReaderFunctionsTest {
protected:
    // R1 is a second row naming the resource CPS1, so the manager holds three rows, as the "3
    // Ressource(s)" trace below checks. CPS1 and R1 are type 1 on port 3; LOG_MO1 is type 3 on
    // port 5.
    void SetUp() override
    {
        ReaderFunctionsTest::SetUp();
        sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1, .portCom = 3});
        sim::torvex::AddResource({.alias = "R1", .name = "CPS1", .typeCanal = 1, .portCom = 3});
        sim::torvex::AddResource({.alias = "LOG_MO1", .name = "LOG_MO1", .typeCanal = 3, .portCom = 5});
    }

    // The nom field holds consecutive NUL-terminated names. The loop steps past each name and its
    // terminator, and stops at an empty name or the end of the field. For example, "CPS1\0R1\0\0"
    // gives {CPS1, R1}.
    static std::vector<std::string> NameField(const InfosLecteur& entry)
    {
        std::vector<std::string> names;
        for (size_t at = 0; at < sizeof entry.nom && entry.nom[at] != '\0'; at += names.back().size() + 1)
            names.emplace_back(entry.nom + at);
        return names;
    }
};

TEST_F(TorvexModuleTest, AliasIsRegisteredUnderItsResourceAndFoundAgainThroughTheAlias)
{
    // Registering through the alias files the reader under its resource name CPS1 with coupler 7.
    // Both the alias and the resource name then find the same number.
    const uint16_t num = Init("R1", 7);
    ASSERT_EQ(num, 1);
    EXPECT_EQ(TypeDuLecteur(num), TYPE_LECTEUR_GESTIONNAIRE);
    EXPECT_STREQ(RessourceLecteurTorvex(num), "CPS1");
    EXPECT_EQ(CoupleurLecteurTorvex(num), 7);

    uint16_t found = 0;
    EXPECT_EQ(ChercheLecteurTorvex("R1", &found), 0);
    EXPECT_EQ(found, num);
    EXPECT_EQ(ChercheLecteurTorvex("CPS1", &found), 0);
    EXPECT_EQ(found, num);

    // Again by its resource name with another coupler: same number, new coupler.
    traces_.Clear();
    uint16_t again = 0;
    // Registering again by resource name gives back the same number and only replaces the coupler
    // with 9; the trace shows the coupler change being called.
    EXPECT_EQ(L_Init("CPS1", 9, 100, 10, &again), 0);
    EXPECT_EQ(again, num);
    // After a single registration the counter is 2, and the second L_Init leaves it there.
    EXPECT_EQ(G_usCompteurLecteurs, 2) << "no new number";
    EXPECT_EQ(CoupleurLecteurTorvex(num), 9);
    EXPECT_TRUE(catest::ContainsInOrder(
        Brimsel(), {catest::ReaderColumn(1, "Le lecteur est d\xE9j\xE0 initialis\xE9 "),
                    catest::ReaderColumn(1, "Appel \xE0 ChangeCoupleurLecteurTorvex pour un eventuel changement de "
                                            "num\xE9ro de coupleur "),
                    catest::ReaderColumn(1, "End L_Init,  num_lect : 1, type 3 (ret = 0x0000) <= OUT")}));
}

TEST_F(TorvexModuleTest, LookupAndImplicitSessionTraces)
{
    uint16_t mode = 0;
    char resource[9] = {};
    // The alias R1 is resolved to resource CPS1, and the search then runs on CPS1, as the traces
    // show.
    ASSERT_EQ(isTorvex("R1", &mode, resource), 0);
    EXPECT_TRUE(catest::ContainsInOrder(
        Brimsel(),
        {catest::ReaderColumn(0, "Recherche du nom de ressource dans le torvex"),
         catest::ReaderColumn(0, "le Torvex contient 3 Ressource(s)"),
         catest::ReaderColumn(0, "Recherche Ressource Torvex, pucNomRes = CPS1 => IN"),
         catest::ReaderColumn(0, "pInfoRessources[i].NomRessource = CPS1, pInfoRessources[i].NomAlias = CPS1"),
         catest::ReaderColumn(0, "Recherche Ressource Torvex (ret = 0x0000) <= OUT"),
         catest::ReaderColumn(0, "isTorvex : nom de ressource [R1] trouv\xE9 dans le Torvex")}));

    sim::torvex::InsertCardFromFixture("CPS1", CARDSIM_FIXTURE_DIR "/cps-r.card");
    const uint16_t num = Init("CPS1", 1);
    traces_.Clear();
    uint8_t state = 0;
    ASSERT_EQ(L_Etat(num, &state), 0);
    const std::vector<std::string> lines = Brimsel();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], catest::ReaderColumn(num, "API = L_Etat => IN"));
    EXPECT_EQ(lines[1], catest::ReaderColumn(num, "   gestion_appels : appel a OuvrirSession"));
    EXPECT_EQ(lines[2], catest::ReaderColumn(num, "nom_appli : 02"));
    EXPECT_EQ(lines[3], catest::ReaderColumn(num, "   gestion_appels : OuvrirSession : Code retour Torvex = 0x0, "
                                                  "nom_appli=02, ressource=CPS1, session = 0x1"));
    EXPECT_EQ(lines[4], catest::ReaderColumn(num, "   gestion_appels : appel a DebutExclusivite"));
    EXPECT_EQ(lines[5], catest::ReaderColumn(num, "   gestion_appels : DebutExclusivite : Code retour Torvex = 0x0, "
                                                  "session = CPS1,  exclusivit\xE9 = 0x1 "));
    EXPECT_EQ(lines.back(), catest::ReaderColumn(num, "L_Etat *etat=0x01 (ret = 0x0000) <= OUT"));
}

TEST_F(TorvexModuleTest, NameLongerThanEightCharactersIsNotAManagerName)
{
    // "CPS1" padded to nine characters: a lookup cut to eight would take it for CPS1.
    sim::torvex::AddResource({.alias = "LECTEUR1", .name = "LECTEUR1", .typeCanal = 1});
    uint16_t mode = 0xFFFF;
    char resource[9] = "xxxxxxx";
    // An unknown name is not an error for isTorvex: it answers 0 with mode 0 and an empty
    // resource. L_Init then refuses the name with 181 and writes 0 as the number.
    EXPECT_EQ(isTorvex("LECTEUR1X", &mode, resource), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_STREQ(resource, "");
    uint16_t num = 0x7777;
    EXPECT_EQ(L_Init("LECTEUR1X", 1, 100, 10, &num), 181);
    EXPECT_EQ(num, 0);
    // The eight-character name itself is found and registers as reader 1.
    EXPECT_EQ(Init("LECTEUR1"), 1);
}

TEST_F(TorvexModuleTest, UnterminatedRowNamesAreReadAsEightCharacters)
{
    InfoRessourceTorvex row{};
    // Both names fill all 8 bytes with no terminator. isTorvex still matches an 8-character name
    // and writes a terminated copy into the 9-byte buffer. A type-1 row gives mode 3, as CPS1 does
    // in the list test.
    std::memset(row.NomAlias, 'A', sizeof row.NomAlias);
    std::memset(row.NomRessource, 'A', sizeof row.NomRessource);
    row.typeCanal = 1;
    row.PortCom = 2;
    sim::torvex::AddRawRow(row);
    uint16_t mode = 0;
    char resource[9] = {};
    EXPECT_EQ(isTorvex("AAAAAAAA", &mode, resource), 0);
    EXPECT_EQ(mode, 3);
    EXPECT_STREQ(resource, "AAAAAAAA");
}

// The manager version the double reports, and the mode the list must give for the type-3 resource
// LOG_MO1 under that version.
struct VersionCase {
    const char* version;
    uint8_t modeLogMo1;
};

class TorvexVersionTest : public TorvexModuleTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(TorvexVersionTest, ListGivesAliasesModesAndCouplers)
{
    sim::torvex::SetVersion(GetParam().version);
    // A row marked horsListe, which the list must leave out.
    sim::torvex::AddResource({.alias = "HID", .name = "HID", .typeCanal = 1, .horsListe = 1});
    const uint16_t registered = Init("LOG_MO1", 4);

    uint16_t count = 0;
    // With a null list only the count is returned: CPS1 and LOG_MO1, without HID or the alias row
    // R1.
    ASSERT_EQ(L_ListeLecteurs(TYPE_LECTEUR_GESTIONNAIRE, nullptr, &count), 0);
    ASSERT_EQ(count, 2) << "the hidden row and the alias row are not listed";

    InfosLecteur list[2];
    // Filled with 0x5A so every compared field must have been written by the call.
    std::memset(list, 0x5A, sizeof list);
    ASSERT_EQ(L_ListeLecteurs(TYPE_LECTEUR_GESTIONNAIRE, list, &count), 0);
    // The alias is listed as a second name inside its resource's entry, not as its own entry.
    EXPECT_THAT(NameField(list[0]), ElementsAre("CPS1", "R1"));
    EXPECT_EQ(list[0].mode_acces, 3);
    EXPECT_EQ(list[0].is_init, 0);
    EXPECT_EQ(list[0].num_lect, 0);
    EXPECT_EQ(list[0].position, 0);
    EXPECT_EQ(list[0].num_coupleur, 3);
    EXPECT_EQ(list[0].type_carte, TYPE_CARTE_INDETERMINEE);
    EXPECT_THAT(NameField(list[1]), ElementsAre("LOG_MO1"));
    EXPECT_EQ(list[1].mode_acces, GetParam().modeLogMo1);
    EXPECT_EQ(list[1].is_init, 1);
    EXPECT_EQ(list[1].num_lect, registered);
    EXPECT_EQ(list[1].position, 2);
    // The list takes the coupler from the manager row (5); L_InfosLecteur below gives the
    // registered one (4).
    EXPECT_EQ(list[1].num_coupleur, 5) << "the row's coupler, not the registered one";

    InfosLecteur info{};
    ASSERT_EQ(L_InfosLecteur("LOG_MO1", &info), 0);
    // A registered reader gives mode 3 under either version, unlike its list entry.
    EXPECT_EQ(info.mode_acces, 3) << "a registered manager reader";
    EXPECT_EQ(info.num_coupleur, 4);
    InfosLecteur alias{};
    // Asking by alias gives the resource name CPS1 with unregistered values: not initialised,
    // coupler 0, card type undetermined.
    ASSERT_EQ(L_InfosLecteur("R1", &alias), 0);
    EXPECT_STREQ(alias.nom, "CPS1");
    EXPECT_EQ(alias.mode_acces, 3);
    EXPECT_EQ(alias.is_init, 0);
    EXPECT_EQ(alias.num_coupleur, 0);
    EXPECT_EQ(alias.type_carte, TYPE_CARTE_INDETERMINEE);
}

// Test names Version9999 and Version0300.
INSTANTIATE_TEST_SUITE_P(Versions, TorvexVersionTest, ::testing::Values(VersionCase{"9999", 4}, VersionCase{"0300", 2}),
                         [](const auto& info) { return std::string("Version") + info.param.version; });

TEST_F(TorvexModuleTest, ListWithACountThatDiffersIsRefused)
{
    InfosLecteur list[3];
    // The count passed in must equal the manager's count of 2: both 1 and 3 are refused with 101,
    // and the count is left as given.
    for (uint16_t count : {1, 3}) {
        uint16_t asked = count;
        EXPECT_EQ(L_ListeLecteurs(TYPE_LECTEUR_GESTIONNAIRE, list, &asked), 101) << count;
        EXPECT_EQ(asked, count);
    }
    uint16_t* none = nullptr;
    // A null count gives 248, and an unknown reader type 5 gives 96.
    EXPECT_EQ(L_ListeLecteurs(TYPE_LECTEUR_GESTIONNAIRE, list, none), 248);
    uint16_t count = 0;
    EXPECT_EQ(L_ListeLecteurs(5, nullptr, &count), 96);
}

TEST_F(TorvexModuleTest, VersionFailureIsAModuleErrorWithTheRawDetail)
{
    // The manager's version call answers 0x23 once. The library returns its module error 192 and
    // keeps the raw code, which GEST_RecupErreur(0) gives back.
    sim::torvex::ForceCodes(EntryPoint::LireVersion, {0x0023});
    uint16_t count = 0;
    EXPECT_EQ(L_ListeLecteurs(TYPE_LECTEUR_GESTIONNAIRE, nullptr, &count), 192)
        << "the manager's 0x23 never reaches the caller as the library's 35";
    uint16_t detail = 0;
    EXPECT_EQ(GEST_RecupErreur(0, &detail), 0);
    EXPECT_EQ(detail, 0x0023);

    // Registering a type-3 resource reads the version too: registered, but 192.
    sim::torvex::ForceCodes(EntryPoint::LireVersion, {0x0024});
    uint16_t num = 0;
    // Registering a type-3 resource also reads the version. The reader is registered as number 1
    // and typed as a manager reader, yet L_Init still answers 192.
    EXPECT_EQ(L_Init("LOG_MO1", 1, 100, 10, &num), 192);
    EXPECT_EQ(num, 1);
    EXPECT_EQ(TypeDuLecteur(1), TYPE_LECTEUR_GESTIONNAIRE);
    EXPECT_EQ(GEST_RecupErreur(num, &detail), 0) << "not initialised: the global detail";
    EXPECT_EQ(detail, 0x0024);
}

TEST_F(TorvexModuleTest, ImplicitExclusivityHeldElsewhereIsTriedRepetitionPlusOneTimes)
{
    sim::torvex::InsertCardFromFixture("CPS1", CARDSIM_FIXTURE_DIR "/cps-r.card");
    // Coupler 1, a delay of 250 ms and 10 repetitions. An exclusivity held elsewhere is therefore
    // tried 11 times with 10 sleeps of 250 ms between attempts, and no exchange is sent.
    const uint16_t num = Init("CPS1", 1, 250, 10);
    sim::torvex::HoldExclusivityElsewhere("CPS1", 100);
    sim::torvex::ClearCalls();
    uint8_t state = 0xEE;
    EXPECT_EQ(L_Etat(num, &state), 192) << "a failed exclusivity is never reported as taken";
    EXPECT_EQ(sim::torvex::CallCount(EntryPoint::DebutExclusivite), 11u);
    EXPECT_EQ(Sleeps(), std::vector<std::string>(10, "ms=250"));
    EXPECT_EQ(sim::torvex::CallCount(EntryPoint::Echange), 0u);
    const std::vector<std::string> calls = [] {
        std::vector<std::string> entries;
        for (const auto& call : sim::torvex::Calls()) entries.push_back(call.entry);
        return entries;
    }();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "OuvrirSession") << "the implicit session first";
    EXPECT_EQ(calls[1], "DebutExclusivite");
    EXPECT_EQ(calls[2], "sleep") << "the sleeps come between the attempts";
    EXPECT_EQ(calls.back(), "DebutExclusivite");
    EXPECT_TRUE(
        Contains(Brimsel(),
                 catest::ReaderColumn(num, "Echec (DebutExclusivite ret = 000000C0H) lors de la tentative N\xB0 10)")));
    uint16_t detail = 0;
    EXPECT_EQ(GEST_RecupErreur(num, &detail), 0);
    // The manager's own code 4 stays available as the detail.
    EXPECT_EQ(detail, 4);

    // Released: the next operation tries again and goes through.
    sim::torvex::HoldExclusivityElsewhere("CPS1", 0);
    sim::torvex::ClearCalls();
    // The session opened by the first attempt stays open, so only exclusivity is asked for again,
    // once.
    EXPECT_EQ(L_Etat(num, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(sim::torvex::CallCount(EntryPoint::DebutExclusivite), 1u);
    EXPECT_EQ(sim::torvex::CallCount(EntryPoint::OuvrirSession), 0u) << "the session stays open";
}

TEST_F(TorvexModuleTest, ExclusivityCallsInAccessModeTwo)
{
    sim::torvex::InsertCardFromFixture("CPS1", CARDSIM_FIXTURE_DIR "/cps-r.card");
    const uint16_t num = Init("R1", 1, 40, 10);
    // External management: the caller opens the session and asks for exclusivity itself, with the
    // same retry rules as the implicit path.
    GEST_GestionExterne();
    uint16_t session = 0;
    uint8_t octet = 0;
    ASSERT_EQ(GEST_OuvrirSession(num, "NOLT", &session, &octet), 0);
    ASSERT_NE(session, 0);

    struct Case {
        const char* name;
        std::vector<uint16_t> codes;
        CodeRetourBrimsel result;
        size_t calls;
        size_t sleeps;
        uint16_t detail;
    };
    // Code 4 is retried up to ten more times with 40 ms sleeps: 11 fours fail after 10 sleeps,
    // while 4, 4, 0 succeeds after 2. Any other code, such as 2, fails at once with no sleep.
    const Case cases[] = {
        {"held elsewhere throughout", std::vector<uint16_t>(11, 4), 192, 11, 10, 4},
        {"held twice, then free", {4, 4, 0}, 0, 3, 2, 4},
        {"another code", {2}, 192, 1, 0, 2},
    };
    uint16_t previous = 0; // OuvrirSession of mode 2 keeps no session number
    for (const Case& c : cases) {
        sim::torvex::ForceCodes(EntryPoint::DebutExclusivite, c.codes);
        sim::torvex::ClearCalls();
        EXPECT_EQ(GEST_DebutExclu(num, session, 2), c.result) << c.name;
        EXPECT_EQ(sim::torvex::CallCount(EntryPoint::DebutExclusivite), c.calls) << c.name;
        EXPECT_EQ(Sleeps(), std::vector<std::string>(c.sleeps, "ms=40")) << c.name;
        uint16_t detail = 0;
        GEST_RecupErreur(num, &detail);
        if (c.result != 0) {
            EXPECT_EQ(detail, c.detail) << c.name;
        }
        if (c.result == 0) {
            EXPECT_EQ(sim::torvex::ExclusivityHolder("CPS1"), session) << c.name;
            EXPECT_EQ(DonneesTorvexDuLecteur(num)->numeroSession, session);
            // Five digits, ":2" and the terminator fill the 8 bytes exactly; for example, session
            // 1 gives "00001:2".
            char text[8];
            std::snprintf(text, sizeof text, "%05u:2", session);
            EXPECT_STREQ(DonneesTorvexDuLecteur(num)->texteSession, text);
            EXPECT_EQ(GEST_FinExclu(num), 0);
            previous = session;
        } else {
            EXPECT_EQ(DonneesTorvexDuLecteur(num)->numeroSession, previous)
                << c.name << ": the previous number is put back";
        }
    }
}

TEST_F(TorvexModuleTest, ExchangesCarryTheCouplerAndTheCardAnswers)
{
    sim::torvex::InsertCardFromFixture("CPS1", CARDSIM_FIXTURE_DIR "/cps-r.card");
    // Coupler 0x0103: the power-on trace shows the full number, while the exchanges carry only its
    // low byte 3.
    const uint16_t num = Init("CPS1", 0x0103);
    uint8_t atr[32];
    uint16_t atrLength = sizeof atr;
    ASSERT_EQ(L_On(num, atr, &atrLength), 0);
    const sim::Bytes expectedAtr = sim::torvex::Card("CPS1")->Atr();
    EXPECT_EQ(sim::Bytes(atr, atr + atrLength), expectedAtr);
    EXPECT_TRUE(
        Contains(Brimsel(), catest::ReaderColumn(num, "\tMise sous tension : num_lect=0x1, num_coupleur=0x103")));

    uint8_t sw[2] = {};
    uint16_t swLength = 0;
    ASSERT_EQ(L_Entrant(num, kSelectMf, sizeof kSelectMf, sw, &swLength), 0);
    EXPECT_EQ(swLength, 2);
    EXPECT_EQ(sw[0], 0x9F) << "the CPS answers 9F xx to a SELECT";

    // GET RESPONSE asking for the length the card gave in SW2. The answer holds that many data
    // bytes plus 90 00.
    const uint8_t getResponse[] = {0xA0, 0xC0, 0x00, 0x00, sw[1]};
    uint8_t data[258];
    uint16_t length = sizeof data, counter = 0xFFFF;
    ASSERT_EQ(L_SortantCompteur(num, getResponse, data, &length, &counter), 0);
    EXPECT_EQ(length, sw[1] + 2);
    EXPECT_EQ(data[length - 2], 0x90);
    // The exchange counter reported back is the manager card's own counter.
    EXPECT_EQ(counter, sim::torvex::Counter("CPS1"));

    // The coupler byte of the requests is the low byte of the coupler number.
    bool sawCoupler = false;
    for (const auto& call : sim::torvex::Calls())
        if (call.entry == "Echange") sawCoupler |= call.arguments.find("coupleur=3 commande=1") != std::string::npos;
    EXPECT_TRUE(sawCoupler);

    // A failed instruction in keeps the caller's length; the exit text has its typo.
    sim::torvex::RemoveCard("CPS1");
    swLength = 0x4242;
    // With the card gone, L_Entrant answers 66 and leaves the caller's length untouched at 0x4242.
    EXPECT_EQ(L_Entrant(num, kSelectMf, sizeof kSelectMf, sw, &swLength), 66);
    EXPECT_EQ(swLength, 0x4242);
    EXPECT_TRUE(Contains(Brimsel(), catest::ReaderColumn(num, "L_Entrant Torevx (ret = 0x0042) <= OUT")));
}

TEST_F(TorvexModuleTest, ResetTakesTheColdTypeOnly)
{
    sim::torvex::InsertCardFromFixture("CPS1", CARDSIM_FIXTURE_DIR "/cps-r.card");
    const uint16_t num = Init("CPS1", 1);
    // The reset type 0 is refused with 96 and a trace naming the only accepted type.
    EXPECT_EQ(L_Reset(num, 0), 96);
    EXPECT_TRUE(
        Contains(Brimsel(), catest::ReaderColumn(num, "Erreur, en PSS, SCARD_UNPOWER_CARD seul type authoris\xE9")));
    uint8_t atr[32];
    uint16_t length = sizeof atr;
    ASSERT_EQ(L_On(num, atr, &length), 0);
    const uint8_t before = sim::torvex::Counter("CPS1");
    EXPECT_EQ(L_Reset(num, 2), 0);
    EXPECT_EQ(sim::torvex::CardState("CPS1"), 3);
    // The cast keeps the 8-bit counter's difference right across a wrap; for example, 255 before
    // and 1 after still gives 2.
    EXPECT_EQ(static_cast<uint8_t>(sim::torvex::Counter("CPS1") - before), 2) << "powered off, then on";
}

TEST_F(TorvexModuleTest, AtrOverThirtyTwoBytesIsRefused)
{
    // An ATR of 33 bytes, one more than the library accepts.
    sim::torvex::InsertCard("CPS1", std::make_unique<sim::UnknownCard>(sim::Bytes(33, 0x3B)));
    const uint16_t num = Init("CPS1", 1);
    uint8_t atr[40];
    std::memset(atr, 0xEE, sizeof atr);
    uint16_t length = sizeof atr;
    // L_On answers 64, sets the length to 0 and copies nothing.
    EXPECT_EQ(L_On(num, atr, &length), 64);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(atr[0], 0xEE) << "nothing copied";
}

TEST_F(TorvexModuleTest, EndReleasesTheImplicitExclusivityAndSessionThenUnloads)
{
    sim::torvex::InsertCardFromFixture("CPS1", CARDSIM_FIXTURE_DIR "/cps-r.card");
    const uint16_t num = Init("CPS1", 1);
    uint8_t state = 0;
    ASSERT_EQ(L_Etat(num, &state), 0);
    ASSERT_EQ(sim::torvex::OpenSessionCount(), 1u);
    sim::torvex::ClearCalls();
    FinBrimsel();
    std::vector<std::string> entries;
    for (const auto& call : sim::torvex::Calls()) entries.push_back(call.entry);
    // At the end, exclusivity is released before the session is closed, and no other manager call
    // is made.
    EXPECT_THAT(entries, ElementsAre("FinExclusivite", "FermerSession"));
    EXPECT_EQ(sim::torvex::OpenSessionCount(), 0u);
    EXPECT_EQ(sim::torvex::ExclusivityHolder("CPS1"), 0);
    // The libraries are unloaded: an exchange finds no entry point until a lookup loads them.
    EXPECT_EQ(OnTorvex(1, nullptr, nullptr), 98);
}

// ----- a missing library or entry point -----

TEST_F(TorvexModuleTest, HiddenEntryPointsAnswerInternalError)
{
    sim::torvex::InsertCardFromFixture("CPS1", CARDSIM_FIXTURE_DIR "/cps-r.card");
    const uint16_t num = Init("CPS1", 1);
    struct Case {
        const char* symbol;
        std::function<CodeRetourBrimsel()> call;
    };
    uint8_t atr[32];
    uint16_t length = sizeof atr, count = 0;
    uint8_t state = 0;
    const Case cases[] = {
        {"OuvrirSession", [&] { return L_Etat(num, &state); }},
        {"Echange", [&] { return L_On(num, atr, &length); }},
        {"LireVersion", [&] { return L_ListeLecteurs(TYPE_LECTEUR_GESTIONNAIRE, nullptr, &count); }},
    };
    for (const Case& c : cases) {
        // Each entry point is hidden in turn. The call that needs it answers 98 and traces the
        // function's name, and the mask is lifted before the next case.
        MasqueFonctionTorvexPourTests(c.symbol);
        traces_.Clear();
        EXPECT_EQ(c.call(), 98) << c.symbol;
        EXPECT_TRUE(
            Contains(Brimsel(), catest::ReaderColumn(0, std::string("Fonction ") + c.symbol +
                                                            " inaccessible dans la biblioth\xE8que du Torvex client")))
            << c.symbol;
        AnnuleMasquesTorvexPourTests();
    }
    // Without the resource table no name is known to the manager, so L_Init answers 181 and writes
    // 0 as the number.
    MasqueFonctionTorvexPourTests("DonneTableRessources");
    uint16_t unknown = 0x7777;
    EXPECT_EQ(L_Init("LOG_MO1", 1, 100, 10, &unknown), 181);
    EXPECT_EQ(unknown, 0);
}

class MissingManagerTest : public ReaderFunctionsTest {
protected:
    // The manager library is looked for in a folder that does not exist.
    MissingManagerTest() : ReaderFunctionsTest("/nonexistent/cordalis/torvex") {}
};

TEST_F(MissingManagerTest, NoLibraryMeansUnknownResourcesAndInternalErrors)
{
    sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
    uint16_t num = 0x7777;
    // With no library, lookups find no resource (181) and manager calls answer 98.
    // ChercheLecteurTorvex answers 192 and writes 0 as the number.
    EXPECT_EQ(L_Init("CPS1", 1, 100, 10, &num), 181);
    EXPECT_EQ(num, 0);
    EXPECT_TRUE(Contains(traces_.Messages("BRIMSEL"),
                         catest::ReaderColumn(0, "Impossible de charger la biblioth\xE8que du Torvex client")));
    uint16_t count = 0;
    EXPECT_EQ(L_ListeLecteurs(TYPE_LECTEUR_GESTIONNAIRE, nullptr, &count), 98);
    InfosLecteur info{};
    EXPECT_EQ(L_InfosLecteur("CPS1", &info), 181);
    uint16_t found = 0x7777;
    EXPECT_EQ(ChercheLecteurTorvex("CPS1", &found), 192);
    EXPECT_EQ(found, 0);
}

class RelativeManagerDirTest : public ReaderFunctionsTest {
protected:
    // A relative folder for the manager library.
    RelativeManagerDirTest() : ReaderFunctionsTest("tests/sim/torvex/manager") {}
};

TEST_F(RelativeManagerDirTest, RelativeFolderIsRefusedLikeAMissingLibrary)
{
    sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
    uint16_t count = 0;
    // A relative folder is refused, and the list answers 98 as with no library.
    EXPECT_EQ(L_ListeLecteurs(TYPE_LECTEUR_GESTIONNAIRE, nullptr, &count), 98);
}

// A manager library another user could have written or swapped (the library or its own
// folder writable by group or others) is refused before it is loaded: no manager, with a
// WARN line naming the reason.
TEST_F(MissingManagerTest, LibraryOthersCouldWriteCountsAsNoManager)
{
    // One case makes the folder writable by everyone; the other makes the library writable by its
    // group. refused is the end of the expected WARN text, after the folder's path.
    const struct {
        mode_t folder;
        mode_t library;
        const char* refused; // after the folder's path
    } cases[] = {
        {0777, 0755, " est modifiable par le groupe ou par les autres utilisateurs"},
        {0755, 0775, "/libtvxclw32.so est modifiable par le groupe ou par les autres utilisateurs"},
    };
    for (const auto& c : cases) {
        // Each case ends the library and clears the traces, so the manager library is looked up
        // again under the new settings.
        FinBrimsel();
        traces_.Clear();
        testsupport::TempDir planted;
        const std::string folder = planted.File("manager");
        std::filesystem::copy(TORVEX_DOUBLE_DIR, folder);
        ASSERT_EQ(::chmod((folder + "/libtvxclw32.so").c_str(), c.library), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
        // Points the settings at the copied folder whose permissions were just changed.
        settingsDir_.Write("settings.ini", "[torvex]\nLibraryDir=" + folder + "\n");
        uint16_t num = 0x7777;
        EXPECT_EQ(L_Init("CPS1", 1, 100, 10, &num), 181) << c.refused;
        const std::string warn = catest::BasicLine("WARN", "BRIMSEL",
                                                   catest::ReaderColumn(0, "Biblioth\xE8que du Torvex client refus\xE9"
                                                                           "e : " +
                                                                               folder + c.refused));
        // The refusal appears as a WARN line on the BRIMSEL channel, followed by the usual
        // could-not-load line.
        EXPECT_TRUE(Contains(traces_.Lines(), warn)) << warn << "\n" << ::testing::PrintToString(traces_.Lines());
        EXPECT_TRUE(Contains(traces_.Messages("BRIMSEL"),
                             catest::ReaderColumn(0, "Impossible de charger la biblioth\xE8que du Torvex client")));
    }
}

} // namespace
