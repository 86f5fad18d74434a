// The reader functions over both reader kinds: L_Init's cases, the argument and
// capacity checks, the access modes of the GEST_ functions, and where GEST_RecupErreur
// finds its detail.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/reader_table.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "cardaccess/torvex/torvex_module.h"
#include "tests/cardaccess/component/reader_functions_fixture.h"

using sim::torvex::EntryPoint;

namespace {

// Compares whole lines for equality rather than searching for a substring, so each expected trace
// must carry its column and every space of the message exactly.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Two attached PC/SC readers, and a manager with resource CPS1 and its alias R1.
class LInitTest : public ReaderFunctionsTest {
protected:
    // The base SetUp runs first so the library is ended and the manager double and call log are
    // reset before readers are added. Aliases CPS1 and R1 both name the resource CPS1, which is
    // why registering either one yields the same reader number.
    void SetUp() override
    {
        ReaderFunctionsTest::SetUp();
        fakepcsc::AddReader("Lecteur A");
        fakepcsc::AddReader("Lecteur B");
        sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1, .portCom = 3});
        sim::torvex::AddResource({.alias = "R1", .name = "CPS1", .typeCanal = 1, .portCom = 3});
    }
};

// A null `resource` is passed through as is, and `output` false passes a null output pointer
// instead of `&num`.
struct BoundsCase {
    const char* name;
    const char* resource;
    uint16_t tempo;
    uint16_t repetitions;
    bool output;
    CodeRetourBrimsel result;
};

TEST_F(LInitTest, ArgumentsOutOfBoundsAreRefusedBeforeAnyLookup)
{
    // The accepted ranges the cases probe are a delay up to 999 and repetitions up to 99. A delay
    // of 0 is refused when repetitions are nonzero but accepted when both are 0. Only the last two
    // cases register anything: Lecteur A as 1, then Lecteur B as 2.
    const BoundsCase cases[] = {
        {"delay 1000", "Lecteur A", 1000, 0, true, 101},
        {"repetitions 100", "Lecteur A", 10, 100, true, 101},
        {"delay 0 with repetitions", "Lecteur A", 0, 3, true, 101},
        {"no name", nullptr, 100, 10, true, 101},
        {"no output", "Lecteur A", 100, 10, false, 101},
        {"both 0", "Lecteur A", 0, 0, true, 0},
        {"both at their maximum", "Lecteur B", 999, 99, true, 0},
    };
    for (const BoundsCase& c : cases) {
        // Sentinel value used to show that a refused call never writes its output.
        uint16_t num = 0x0707;
        EXPECT_EQ(L_Init(c.resource, 0, c.tempo, c.repetitions, c.output ? &num : nullptr), c.result) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(num, 0x0707) << c.name << ": the output is left alone";
        }
    }
    // The counter is one past the last number handed out: two registrations give 3, and in
    // UnknownNameAnswers181WithNoNumber none gives 1.
    EXPECT_EQ(G_usCompteurLecteurs, 3);
    // Reader 2 was registered by the last case, so its stored delay and repetitions are that
    // case's maxima.
    EXPECT_EQ(DonneesDuLecteur(2)->tempoExclu, 999);
    EXPECT_EQ(DonneesDuLecteur(2)->repetitionExclu, 99);
}

// The trace's first column changes along the call. It shows the coupler on the IN line (2), the
// output's value on entry on the parameter line (5), and the number given on the OUT line (1).
TEST_F(LInitTest, TracesGiveTheCouplerThenTheOutputThenTheResult)
{
    uint16_t num = 5;
    ASSERT_EQ(L_Init("Lecteur B", 2, 100, 10, &num), 0);
    EXPECT_EQ(num, 1);
    EXPECT_TRUE(catest::ContainsInOrder(
        Brimsel(), {catest::ReaderColumn(2, "API = L_Init, nom_ressource : Lecteur B, num_coupleur 2 => IN"),
                    catest::ReaderColumn(5, "tempo_exclu : 100, repetition_exclu : 10")}));
    EXPECT_TRUE(
        Contains(Brimsel(), catest::ReaderColumn(1, "End L_Init,  num_lect : 1, type 0 (ret = 0x0000) <= OUT")));
    traces_.Clear();
    // After the refusal the parameter line shows column 1, because `num` still holds 1 from the
    // first call. 0x0065 in the OUT line is 101 in hex.
    EXPECT_EQ(L_Init(nullptr, 3, 100, 10, &num), 101);
    EXPECT_EQ(Brimsel(), (std::vector<std::string>{
                             catest::ReaderColumn(3, "API = L_Init,  nom_ressource : NULL, num_coupleur 3 => IN"),
                             catest::ReaderColumn(1, "tempo_exclu : 100, repetition_exclu : 10"),
                             catest::ReaderColumn(1, "fin L_Init (ret = 0x0065) <= OUT"),
                         }));
}

// A second L_Init of a registered name hands back its number without adding a row. The counter
// stays at 2, and only the trace's type field changes from 0 to 1.
TEST_F(LInitTest, SameNameTwiceGivesTheSameNumber)
{
    const uint16_t first = Init("Lecteur B");
    ASSERT_EQ(first, 1);
    traces_.Clear();
    EXPECT_EQ(Init("Lecteur B"), first);
    EXPECT_EQ(G_usCompteurLecteurs, 2);
    EXPECT_TRUE(
        Contains(Brimsel(), catest::ReaderColumn(1, "End L_Init,  num_lect : 1, type 1 (ret = 0x0000) <= OUT")));
    EXPECT_EQ(G_Brimsel.initialise, 1);
}

// Unlike an argument refusal (101), a name no reader kind knows gets 181 and a zeroed output. The
// library also stays uninitialised.
TEST_F(LInitTest, UnknownNameAnswers181WithNoNumber)
{
    uint16_t num = 0x7777;
    EXPECT_EQ(L_Init("Lecteur Z", 0, 100, 10, &num), 181);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(G_usCompteurLecteurs, 1);
    EXPECT_EQ(G_Brimsel.initialise, 0);
    EXPECT_TRUE(
        Contains(Brimsel(), catest::ReaderColumn(0, "End L_Init,  num_lect : 0, type 0 (ret = 0x00b5) <= OUT")));
}

// The manager reader takes the next free number after the PC/SC one and keeps the default delay
// and repetitions that Init passes.
TEST_F(LInitTest, AliasRegistersAManagerReaderAfterThePcscReaders)
{
    EXPECT_EQ(Init("Lecteur A"), 1);
    const uint16_t manager = Init("R1", 3);
    EXPECT_EQ(manager, 2);
    EXPECT_EQ(TypeDuLecteur(manager), TYPE_LECTEUR_GESTIONNAIRE);
    EXPECT_EQ(DonneesDuLecteur(manager)->tempoExclu, 100);
    EXPECT_EQ(DonneesDuLecteur(manager)->repetitionExclu, 10);
    EXPECT_EQ(Init("CPS1", 3), manager);
}

// Nine extra readers plus A and B make eleven attached. Each empty-name Init takes the next
// unregistered one, numbers 1 to 10. The eleventh is refused with 65 and a zeroed output even
// though a reader is still attached.
TEST_F(LInitTest, EleventhPcscReaderFindsTheTableFull)
{
    for (int i = 0; i < 9; ++i) fakepcsc::AddReader("Lecteur " + std::to_string(i));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Init(""), i + 1);
    uint16_t num = 0x7777;
    EXPECT_EQ(L_Init("", 0, 100, 10, &num), 65);
    EXPECT_EQ(num, 0);
}

// Three states are covered in turn: never configured, configured without a directory, and
// configured from a file. FinBrimsel between them drops all registrations.
TEST_F(LInitTest, EmptyNameTakesTheNextReaderExceptAfterConfigurationWithoutFile)
{
    // Mode 0: before any ConfigBrimsel.
    EXPECT_EQ(Init(""), 1);
    EXPECT_STREQ(TableLecteurs[PositionParNumero(1)].nomLecteur, "Lecteur A");
    FinBrimsel();

    // Mode 1: ConfigBrimsel without a directory.
    uint16_t detail = 0;
    ASSERT_EQ(ConfigBrimsel(&detail, nullptr), 0);
    traces_.Clear();
    uint16_t num = 0x7777;
    // In the configured-without-file state an empty name is an argument error. The output keeps
    // 0x7777, which also appears as the trace's column.
    EXPECT_EQ(L_Init("", 0, 100, 10, &num), 101);
    EXPECT_EQ(num, 0x7777);
    EXPECT_TRUE(Contains(
        Brimsel(), catest::ReaderColumn(0x7777, "ERREUR : nom_ressource non renseign\xE9 (ret = 0x0065) <= OUT")));
    FinBrimsel();

    // Mode 2: ConfigBrimsel with a directory whose file registers one PC/SC reader.
    testsupport::TempDir config;
    config.Write("brimsel.ini", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=BRIMPCSC\n");
    ASSERT_EQ(ConfigBrimsel(&detail, (config.path() + "/").c_str()), 0) << detail;
    // The file's BRIMPCSC entry took the first attached reader, so an empty name now moves on to
    // Lecteur B as number 2.
    EXPECT_EQ(G_usCompteurLecteurs, 2) << "the file registered Lecteur A";
    EXPECT_EQ(Init(""), 2);
    EXPECT_STREQ(TableLecteurs[PositionParNumero(2)].nomLecteur, "Lecteur B");
}

// The first entry resolves alias R1 to resource CPS1 with coupler 4. The second names an unknown
// resource and is skipped: the counter ends at 2, one registration, and the detail still reads 0.
TEST_F(LInitTest, ConfigurationFileRegistersManagerReadersAndSkipsUnknownOnes)
{
    testsupport::TempDir config;
    config.Write("brimsel.ini", "[CONFIG]\nNbLecteur=2\n"
                                "[LECTEUR01]\nTypeLecteur=BRIMTVRX\nNumCoupleur=4\nNomRessource=R1\n"
                                "[LECTEUR02]\nTypeLecteur=BRIMTVRX\nNumCoupleur=5\nNomRessource=NOPE\n");
    uint16_t detail = 0xFFFF;
    ASSERT_EQ(ConfigBrimsel(&detail, (config.path() + "/").c_str()), 0);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(G_usCompteurLecteurs, 2);
    EXPECT_STREQ(RessourceLecteurTorvex(1), "CPS1");
    EXPECT_EQ(CoupleurLecteurTorvex(1), 4);
}

// ----- the reader operations' checks -----

class ReaderChecksTest : public ReaderFunctionsTest {
protected:
    // Every test here starts with one attached PC/SC reader that already holds a card.
    void SetUp() override
    {
        ReaderFunctionsTest::SetUp();
        fakepcsc::AddReader("Lecteur A");
        fakepcsc::InsertCardImage("Lecteur A", "cps-r.card");
    }
};

// Reader 1 is never registered, so each call meets the initialisation check. GEST_OuvrirSession's
// overlong name still gets 96, which shows that check runs before the argument checks.
TEST_F(ReaderChecksTest, EveryOperationAnswers96BeforeInitialisation)
{
    uint8_t buffer[258], state = 0;
    uint16_t length = sizeof buffer, counter = 0, session = 0, detail = 0;
    const uint8_t header[5] = {0xA0, 0xB0, 0, 0, 4};
    EXPECT_EQ(L_On(1, buffer, &length), 96);
    EXPECT_EQ(length, 0) << "the length is written first";
    EXPECT_EQ(L_Reset(1, 0), 96);
    EXPECT_EQ(L_Etat(1, &state), 96);
    EXPECT_EQ(L_CompteurEtat(1, &state, &counter), 96);
    EXPECT_EQ(L_Entrant(1, header, 5, buffer, &length), 96);
    EXPECT_EQ(L_Sortant(1, header, buffer, &length), 96);
    EXPECT_EQ(L_SortantCompteur(1, header, buffer, &length, &counter), 96);
    EXPECT_EQ(GEST_OuvrirSession(1, "AN_APPLICATION_NAME_TOO_LONG", &session, nullptr), 96) << "96 before 101";
    EXPECT_EQ(GEST_FermerSession(1, 1), 96);
    EXPECT_EQ(GEST_RecupErreur(1, &detail), 96) << "nothing stored";
}

TEST_F(ReaderChecksTest, MissingOutputsAndShortCapacities)
{
    const uint16_t num = Init("Lecteur A");
    uint8_t buffer[300], state = 0;
    uint16_t counter = 0;
    const uint8_t readFour[5] = {0xA0, 0xB0, 0x00, 0x00, 0x04};
    const uint8_t readAll[5] = {0xA0, 0xB0, 0x00, 0x00, 0x00};

    traces_.Clear();
    EXPECT_EQ(L_Etat(num, nullptr), 96);
    EXPECT_TRUE(Contains(Brimsel(), catest::ReaderColumn(num, "L_Etat etat=NULL (ret = 0x0060) <= OUT")));
    EXPECT_EQ(L_CompteurEtat(num, &state, nullptr), 101);
    EXPECT_EQ(L_CompteurEtat(num, nullptr, &counter), 101);

    uint8_t atr[32];
    uint16_t atrLength = 31;
    // An ATR buffer must declare at least 32 bytes; on refusal the length is zeroed.
    EXPECT_EQ(L_On(num, atr, &atrLength), 101) << "an ATR buffer below 32 bytes";
    EXPECT_EQ(atrLength, 0);
    atrLength = sizeof atr;
    EXPECT_EQ(L_On(num, atr, &atrLength), 0);
    EXPECT_EQ(sim::Bytes(atr, atr + atrLength), fakepcsc::Card("Lecteur A")->Atr());

    struct Case {
        const char* name;
        const uint8_t* header;
        uint8_t* data;
        uint16_t capacity;
        CodeRetourBrimsel result;
    };
    // The capacity must hold the P3 data bytes plus two: P3 4 needs 6, so 5 is refused. P3 0
    // stands for 256 bytes in an ISO 7816 short command, so 257 falls short of 258.
    const Case cases[] = {
        {"no header", nullptr, buffer, 300, 101},       {"no data", readFour, nullptr, 300, 101},
        {"P3 4, capacity 5", readFour, buffer, 5, 101}, {"P3 0, capacity 257", readAll, buffer, 257, 101},
        {"P3 4, capacity 6", readFour, buffer, 6, 0},
    };
    for (const Case& c : cases) {
        uint16_t length = c.capacity;
        EXPECT_EQ(L_Sortant(num, c.header, c.data, &length), c.result) << c.name;
    }
    EXPECT_EQ(L_Sortant(num, readFour, buffer, nullptr), 101);
    uint16_t shortLength = 5;
    EXPECT_EQ(L_SortantCompteur(num, readFour, buffer, &shortLength, &counter), 101);

    // Once the card has been powered by L_On above, the state reads 3.
    EXPECT_EQ(L_Etat(num, &state), 0);
    EXPECT_EQ(state, 3);
    EXPECT_TRUE(Contains(Brimsel(), catest::ReaderColumn(num, "L_Etat *etat=0x03 (ret = 0x0000) <= OUT")));

    // Reader 0 is an argument error (101). A number past the counter, here 4 against 2, answers 96
    // and traces the mismatch.
    EXPECT_EQ(L_Reset(num, 3), 96);
    EXPECT_EQ(L_Reset(0, 1), 101);
    traces_.Clear();
    EXPECT_EQ(L_Reset(4, 1), 96);
    EXPECT_TRUE(
        Contains(Brimsel(), catest::ReaderColumn(4, "incoh\xE9rence entre G_usCompteurLecteurs = 2 et num_lect=4")));
}

// `count` is both the caller's capacity on entry and the number of readers on return.
TEST_F(ReaderChecksTest, PcscListTakesTheCountAsItsCapacity)
{
    fakepcsc::AddReader("Lecteur B");
    uint16_t count = 0;
    ASSERT_EQ(L_ListeLecteurs(TYPE_LECTEUR_PCSC, nullptr, &count), 0);
    ASSERT_EQ(count, 2);
    InfosLecteur list[3];
    std::memset(list, 0x5A, sizeof list);
    fakepcsc::AddReader("Lecteur C"); // plugged in after the caller counted
    // A reader added after counting makes the capacity of 2 too small. The call refuses with 101
    // but still reports the new need of 3.
    EXPECT_EQ(L_ListeLecteurs(TYPE_LECTEUR_PCSC, list, &count), 101);
    EXPECT_EQ(count, 3) << "the count the caller needs";
    // The 0x5A fill from memset shows the third slot stayed untouched.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&list[2])[0], 0x5A) << "nothing written past the capacity";
    EXPECT_EQ(L_ListeLecteurs(TYPE_LECTEUR_PCSC, list, &count), 0);
    EXPECT_STREQ(list[2].nom, "Lecteur C");
    EXPECT_EQ(list[0].type_carte, TYPE_CARTE_CPS);
}

// Empty and null arguments give 101 while an unknown name gives 181. An attached but unregistered
// reader is still described, with is_init 0.
TEST_F(ReaderChecksTest, InfosLecteurRefusesEmptyArgumentsAndDescribesAttachedReaders)
{
    InfosLecteur info{};
    EXPECT_EQ(L_InfosLecteur("", &info), 101);
    EXPECT_TRUE(catest::ContainsInOrder(
        Brimsel(), {catest::ReaderColumn(0, "pucNomRessource vide"),
                    catest::ReaderColumn(0, "L_InfosLecteur parametre NULL ou vide (ret = 0x0065) <= OUT")}));
    EXPECT_EQ(L_InfosLecteur("Lecteur A", nullptr), 101);
    EXPECT_EQ(L_InfosLecteur("Lecteur Z", &info), 181);

    ASSERT_EQ(L_InfosLecteur("Lecteur A", &info), 0);
    EXPECT_STREQ(info.nom, "Lecteur A");
    EXPECT_EQ(info.mode_acces, 1);
    EXPECT_EQ(info.position, 1);
    EXPECT_EQ(info.is_init, 0);
    EXPECT_EQ(info.num_coupleur, 1);
    EXPECT_EQ(info.type_carte, TYPE_CARTE_CPS);

    const uint16_t num = Init("Lecteur A");
    traces_.Clear();
    ASSERT_EQ(L_InfosLecteur("Lecteur A", &info), 0);
    EXPECT_EQ(info.is_init, 1);
    EXPECT_EQ(info.num_lect, num);
    EXPECT_TRUE(
        Contains(Brimsel(), catest::ReaderColumn(num, "L_InfosLecteur pucNomRessource=Lecteur A mode_acces=0x01 "
                                                      "is_init=0x01 num_lect=1 num_coupleur=1 type_carte=2 "
                                                      "(ret = 0x0000) <= OUT")));
}

// ----- GEST_ -----

TEST_F(ReaderChecksTest, GestFunctionsAnswer96InAccessModeOne)
{
    // Without GEST_GestionExterne the access mode stays 1, as L_InfosLecteur reports above, and
    // every GEST_ function answers 96.
    const uint16_t num = Init("Lecteur A");
    uint16_t session = 0, length = 4;
    uint8_t context[4] = {1, 2, 3, 4};
    EXPECT_EQ(GEST_OuvrirSession(num, "NOLT", &session, nullptr), 96);
    EXPECT_EQ(GEST_FermerSession(num, 1), 96);
    EXPECT_EQ(GEST_DebutExclu(num, 1, 3), 96);
    EXPECT_EQ(GEST_FinExclu(num), 96);
    EXPECT_EQ(GEST_LireContexte(num, 1, context, &length), 96);
    EXPECT_EQ(GEST_EcrireContexte(num, 1, context, &length), 96);
}

TEST_F(ReaderChecksTest, ApplicationNameOfSixteenCharactersPassesSeventeenDoNot)
{
    const uint16_t num = Init("Lecteur A");
    GEST_GestionExterne();
    EXPECT_TRUE(Contains(Brimsel(), catest::ReaderColumn(0, "fin GEST_GestionExterne <= OUT")));
    uint16_t session = 0;
    uint8_t octet = 0;
    // Names of up to 16 characters are accepted; 17 or a null name give 101.
    EXPECT_EQ(GEST_OuvrirSession(num, "ABCDEFGHIJKLMNOPQ", &session, &octet), 101);
    EXPECT_EQ(GEST_OuvrirSession(num, nullptr, &session, &octet), 101);
    EXPECT_EQ(GEST_OuvrirSession(num, "ABCDEFGHIJKLMNOP", &session, &octet), 0);
    EXPECT_NE(session, 0);
    // Reader 0 is an argument error (101) while an unregistered 9 answers 96, the same split as
    // L_Reset.
    EXPECT_EQ(GEST_OuvrirSession(0, "NOLT", &session, &octet), 101);
    EXPECT_EQ(GEST_OuvrirSession(9, "NOLT", &session, &octet), 96);
}

TEST_F(ReaderChecksTest, AccessModeTwoDrivesPcscAndManagerReadersAlike)
{
    sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
    sim::torvex::InsertCardFromFixture("CPS1", CARDSIM_FIXTURE_DIR "/cps-r.card");
    // A PC/SC reader and a manager reader go through the same sequence to show access mode 2
    // behaves alike on both kinds.
    const uint16_t readers[] = {Init("Lecteur A"), Init("CPS1", 1)};
    GEST_GestionExterne();
    for (const uint16_t num : readers) {
        uint16_t session = 0;
        uint8_t octet = 0;
        ASSERT_EQ(GEST_OuvrirSession(num, "NOLT", &session, &octet), 0) << num;
        ASSERT_EQ(GEST_DebutExclu(num, session, 3), 0) << num;
        uint8_t written[1075];
        // Truncating i*7 to a byte makes neighbouring bytes differ, so a shifted or partial copy
        // fails the memcmp.
        for (size_t i = 0; i < sizeof written; ++i) written[i] = static_cast<uint8_t>(i * 7);
        uint16_t length = sizeof written;
        EXPECT_EQ(GEST_EcrireContexte(num, session, written, &length), 0) << num;
        uint8_t read[1075] = {};
        length = sizeof read;
        EXPECT_EQ(GEST_LireContexte(num, session, read, &length), 0) << num;
        EXPECT_EQ(length, sizeof read);
        EXPECT_EQ(std::memcmp(read, written, sizeof read), 0) << num;
        uint8_t atr[32];
        uint16_t atrLength = sizeof atr;
        EXPECT_EQ(L_On(num, atr, &atrLength), 0) << num;
        EXPECT_EQ(GEST_FinExclu(num), 0) << num;
        EXPECT_EQ(GEST_FermerSession(num, session), 0) << num;
    }
    // Every session opened in the loop is closed again. The manager double saw a single
    // OuvrirSession, the explicit one, so no session was opened implicitly.
    EXPECT_EQ(sim::torvex::OpenSessionCount(), 0u);
    EXPECT_EQ(sim::torvex::CallCount(EntryPoint::OuvrirSession), 1u) << "no implicit session in mode 2";
}

TEST_F(ReaderChecksTest, RecupErreurReadsTheGlobalDetailUntilAReaderHasItsOwn)
{
    sim::torvex::AddResource({.alias = "LOG1", .name = "LOG1", .typeCanal = 3});
    sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
    uint16_t detail = 0x7777;
    // Before any failure nothing is stored, so the detail is left as it was.
    EXPECT_EQ(GEST_RecupErreur(0, &detail), 96) << "nothing stored yet";
    EXPECT_EQ(detail, 0x7777);

    // A failed registration keeps its detail in the global slot.
    sim::torvex::ForceCodes(EntryPoint::LireVersion, {0x0031});
    uint16_t num = 0;
    // The forced LireVersion code makes registration fail with 192. Reader 1 never gets
    // registered, so its detail is read from the global slot.
    EXPECT_EQ(L_Init("LOG1", 1, 100, 10, &num), 192);
    EXPECT_EQ(GEST_RecupErreur(1, &detail), 0);
    EXPECT_EQ(detail, 0x0031);
    EXPECT_TRUE(Contains(Brimsel(), catest::ReaderColumn(1, "Erreur Gestionnaire (ret = 0x0031) <= OUT")));

    // Once initialised: a number that fails the check still reads the global slot, which
    // holds the code of the last information call made without a reader (0 here).
    const uint16_t manager = Init("CPS1", 1, 10, 0);
    const uint16_t pcsc = Init("Lecteur A");
    detail = 0x7777;
    // Number 0 is still refused with 101, yet the global slot is written to the output: 0, from
    // the last call made without a reader.
    EXPECT_EQ(GEST_RecupErreur(0, &detail), 101);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(GEST_RecupErreur(9, &detail), 96);
    // A registered PC/SC reader with no failure recorded has no slot to read, so the call answers
    // 96.
    EXPECT_EQ(GEST_RecupErreur(pcsc, &detail), 96) << "no error kind yet";

    // A reader's failure: its own slot.
    sim::torvex::ForceCodes(EntryPoint::OuvrirSession, {0x0042});
    uint8_t state = 0;
    // The forced OuvrirSession code surfaces through L_Etat on the manager reader as 192. The
    // state read reaches the manager double's session opening.
    EXPECT_EQ(L_Etat(manager, &state), 192);
    EXPECT_EQ(GEST_RecupErreur(manager, &detail), 0);
    EXPECT_EQ(detail, 0x0042);
    uint16_t global = 0x7777;
    EXPECT_EQ(GEST_RecupErreur(0, &global), 101);
    // Reading with number 0 shows the manager reader's failure went only to its own slot.
    EXPECT_EQ(global, 0) << "the global slot is untouched";

    // A card function clears the reader's detail before it acts.
    EffaceDerniereErreur(manager);
    EXPECT_EQ(GEST_RecupErreur(manager, &detail), 0);
    EXPECT_EQ(detail, 0);
}

} // namespace
