// The card functions on the card simulators behind the fake PC/SC: C_Mst's cache and
// failures, M_Mst's session starts and power-offs, C_Off's card stop, and the family
// gates of every function family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/cartes_orvane.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/core/reader_tables.h"
#include "tests/cardaccess/component/pcsc_fixture.h"
#include "tests/sim/card_image.h"
#include "tests/sim/card_models.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Every test uses this fake reader. kCode is the PIN that cps-r.card accepts (CPS_Code answers 0),
// while "0000" is refused.
const char kLecteur[] = "Lecteur Carte";
const uint8_t kCode[4] = {'1', '2', '3', '4'};

// The whole image file as text, so a test can edit a line before parsing it.
std::string FixtureText(const std::string& name)
{
    std::ifstream in(std::string(CARDSIM_FIXTURE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CardFunctionsTest : public PcscLibraryTest {
protected:
    void SetUp() override
    {
        PcscLibraryTest::SetUp();
        fakepcsc::AddReader(kLecteur);
    }
    // Registers the fake reader and returns its number. A failed L_Init is reported, but the test
    // carries on with the number left at 0.
    uint16_t Register()
    {
        uint16_t num = 0;
        EXPECT_EQ(L_Init(kLecteur, 0, 0, 0, &num), 0);
        return num;
    }
    // Substring match over whole trace lines.
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : traces_.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// A registration grows every reader's tables: the new reader starts with no card state
// (its first C_Mst recognises the card), and the readers registered before keep theirs
// (their kept recognition still answers without a command). Numbers beyond the last
// registered reader, and 0, are refused.
TEST_F(CardFunctionsTest, RegistrationGrowsTablesWithInitialEntries)
{
    sim::CardSimulator* premiere = fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
    const uint16_t num = Register();
    uint8_t etat[4] = {};
    ASSERT_EQ(C_Mst(num, etat, nullptr), 0);

    const char kAutre[] = "Autre Lecteur";
    fakepcsc::AddReader(kAutre);
    sim::CardSimulator* seconde = fakepcsc::InsertCardImage(kAutre, "cps-t.card");
    uint16_t autre = 0;
    ASSERT_EQ(L_Init(kAutre, 0, 0, 0, &autre), 0);
    ASSERT_EQ(autre, num + 1);

    // The log is cleared so an empty log proves the next C_Mst answered from the kept recognition
    // without any command.
    premiere->ClearLog();
    uint8_t encore[4] = {};
    ASSERT_EQ(C_Mst(num, encore, nullptr), 0);
    EXPECT_TRUE(premiere->Log().empty()) << "the first reader keeps its recognised card";
    EXPECT_EQ(Bytes(encore, encore + 4), Bytes(etat, etat + 4));

    uint8_t nouvel[4] = {};
    ASSERT_EQ(C_Mst(autre, nouvel, nullptr), 0);
    EXPECT_FALSE(seconde->Log().empty()) << "the new reader recognises its card";
    uint8_t serie[21] = {};
    // Format 0 writes the serial number as 20 digits plus a terminator, hence 21 bytes.
    ASSERT_EQ(C_NumSerie(autre, serie, 0), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(serie), "00000000000002987654");

    uint8_t etatLecteur = 0;
    // Reader 0 answers 101, while a number past the last registered reader (autre + 1) answers 96.
    EXPECT_EQ(L_Etat(0, &etatLecteur), 101);
    EXPECT_EQ(L_Etat(static_cast<uint16_t>(autre + 1), &etatLecteur), 96);
}

TEST_F(CardFunctionsTest, CMstTwiceWithoutACardChangeAsksTheCardNothing)
{
    sim::CardSimulator* card = fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
    const uint16_t num = Register();
    uint8_t etat[4] = {9, 9, 9, 9};
    ASSERT_EQ(C_Mst(num, etat, nullptr), 0);
    EXPECT_EQ(Bytes(etat, etat + 4), (Bytes{12, 0x00, 0x00, 0x90})) << "historical bytes 9, 11, 10";
    card->ClearLog();
    // Cleared so the Transmit count below covers only the second C_Mst.
    fakepcsc::ClearCalls();
    uint8_t encore[4] = {};
    ASSERT_EQ(C_Mst(num, encore, nullptr), 0);
    EXPECT_EQ(Bytes(encore, encore + 4), Bytes(etat, etat + 4));
    EXPECT_TRUE(card->Log().empty()) << "no command reaches the card";
    EXPECT_EQ(CountCalls(fakepcsc::Fn::Transmit), 0u);

    // Another card in its place moves the counter: recognised again.
    fakepcsc::RemoveCard(kLecteur);
    sim::CardSimulator* autre = fakepcsc::InsertCardImage(kLecteur, "cps-t.card");
    uint8_t nouvel[4] = {};
    EXPECT_EQ(C_Mst(num, nouvel, nullptr), 0);
    EXPECT_FALSE(autre->Log().empty());
    uint8_t serie[21] = {};
    ASSERT_EQ(C_NumSerie(num, serie, 0), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(serie), "00000000000002987654");
    // The trace prints the record as a 32-bit hexadecimal value next to the return code.
    EXPECT_TRUE(Logged("C_Mst *etat=0x0000000C (ret = 0x0000)"));
}

TEST_F(CardFunctionsTest, CMstOnAnEmptyReaderGivesTheNoFamilyRecord)
{
    const uint16_t num = Register();
    uint8_t etat[4] = {1, 2, 3, 4};
    // On an empty reader C_Mst answers 66. It writes FF 00 00 00 and sets the reader's family to
    // 0xFF. The trace shows the record as 0x000000FF and 66 as 0x0042.
    EXPECT_EQ(C_Mst(num, etat, nullptr), 66);
    EXPECT_EQ(Bytes(etat, etat + 4), (Bytes{0xFF, 0, 0, 0}));
    EXPECT_EQ(DonneesDuLecteur(num)->familleCarte, 0xFF);
    EXPECT_TRUE(Logged("C_Mst *etat=0x000000FF (ret = 0x0042)"));
}

TEST_F(CardFunctionsTest, CMstChecksItsRecordAndReader)
{
    fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
    const uint16_t num = Register();
    // A null record and reader 0 both answer 101, while an unregistered reader number answers 96.
    EXPECT_EQ(C_Mst(num, nullptr, nullptr), 101);
    EXPECT_TRUE(Logged("C_Mst etat=NULL (ret = 0x0065)"));
    uint8_t etat[4] = {};
    EXPECT_EQ(C_Mst(0, etat, nullptr), 101);
    EXPECT_EQ(C_Mst(static_cast<uint16_t>(num + 1), etat, nullptr), 96);
}

// arret is true when the trace shows M_Mst ran C_Off; sessionCps is true when CPS_Lecture_IdentPS
// passes its gate afterwards.
struct CasMst {
    const char* nom;
    const char* fixture;
    uint16_t resultat;
    bool arret;      // C_Off is run
    bool sessionCps; // the CPS functions pass their gate afterwards
};

class MMstTable : public CardFunctionsTest, public testing::WithParamInterface<CasMst> {};

TEST_P(MMstTable, StartsTheFamilySessionOrPowersTheCardOff)
{
    const CasMst& cas = GetParam();
    fakepcsc::InsertCardImage(kLecteur, cas.fixture);
    const uint16_t num = Register();
    // Cleared after registration, so an "API = C_Off" line can only come from M_Mst.
    traces_.Clear();
    EXPECT_EQ(M_Mst(num, nullptr), cas.resultat);
    EXPECT_EQ(Logged("API = C_Off"), cas.arret);
    IdentPS ident{};
    EXPECT_EQ(CPS_Lecture_IdentPS(num, &ident) == 0, cas.sessionCps);
}

// An unknown card answers 35 and is stopped through C_Off. A mute card answers 68 without C_Off.
// An Orvane2 card starts with 0, but the CPS gate still refuses it.
INSTANTIATE_TEST_SUITE_P(Table, MMstTable,
                         testing::Values(CasMst{"Cps", "cps-r.card", 0, false, true},
                                         CasMst{"TestCpsKeepsItsMark", "cps-t.card", 0, false, true},
                                         CasMst{"Unknown", "unknown.card", 35, true, false},
                                         CasMst{"Mute", "mute.card", 68, false, false},
                                         CasMst{"Orvane2", "orvane2-r.card", 0, false, false}),
                         [](const testing::TestParamInfo<CasMst>& info) { return std::string(info.param.nom); });

// A failed start on a card of no family powers it off and lets the reader go (C_Off,
// having no family to stop, answers 35 and leaves it alone), so another application
// can take the reader's transaction; the failure's code stays 35.
TEST_F(CardFunctionsTest, AFailedStartOnACardOfNoFamilyPowersItOffAndReleasesTheReader)
{
    fakepcsc::InsertCardImage(kLecteur, "unknown.card");
    const uint16_t num = Register();
    // Cleared so CallNames lists only the calls made by this M_Mst, among them the SCardDisconnect
    // that lets the reader go.
    fakepcsc::ClearCalls();
    EXPECT_EQ(M_Mst(num, nullptr), 35);
    uint8_t etat = 0;
    // State 1: a card is present but powered off.
    EXPECT_EQ(L_Etat(num, &etat), 0);
    EXPECT_EQ(etat, 1) << "present, powered off";
    const std::vector<std::string> appels = fakepcsc::CallNames();
    EXPECT_NE(std::find(appels.begin(), appels.end(), "SCardDisconnect"), appels.end());

    // Another application's transaction on the reader goes through at once.
    const PcscApi& pcsc = fakepcsc::Api();
    // Acts as another application with its own context and shared connection. Its transaction
    // begins at once only because the library released the reader. Every handle is closed, so the
    // later M_Mst is unaffected.
    SCARDCONTEXT contexte = 0;
    ASSERT_EQ(pcsc.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte), SCARD_S_SUCCESS);
    SCARDHANDLE carte = 0;
    DWORD protocole = 0;
    ASSERT_EQ(pcsc.SCardConnect(contexte, kLecteur, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &carte,
                                &protocole),
              SCARD_S_SUCCESS);
    EXPECT_EQ(pcsc.SCardBeginTransaction(carte), SCARD_S_SUCCESS);
    pcsc.SCardEndTransaction(carte, SCARD_LEAVE_CARD);
    pcsc.SCardDisconnect(carte, SCARD_LEAVE_CARD);
    pcsc.SCardReleaseContext(contexte);

    // The next start recognises the card afresh, with the same answer.
    EXPECT_EQ(M_Mst(num, nullptr), 35);
}

TEST_F(CardFunctionsTest, COffStopsTheCardStartAndPowersItOff)
{
    fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
    const uint16_t num = Register();
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    traces_.Clear();
    // C_Off stops the CPS card start, so ControleDebutCps and C_NumSerie then answer 96, and a
    // second C_Off finds nothing to stop.
    EXPECT_EQ(C_Off(num), 0);
    EXPECT_EQ(ControleDebutCps(num), 96);
    EXPECT_TRUE(Logged("PCSC CPS off usRet = 0x0000"));
    uint8_t serie[21];
    EXPECT_EQ(C_NumSerie(num, serie, 0), 96) << "no card start any more";
    EXPECT_EQ(C_Off(num), 96) << "nothing started to stop";
}

TEST_F(CardFunctionsTest, MOffEndsTheSessionBeforeThePowerOff)
{
    fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
    const uint16_t num = Register();
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    // M_Off ends the session, so the CPS read is refused with 96. Reader 0 answers 96 here,
    // whereas C_Mst(0) answers 101.
    EXPECT_EQ(M_Off(num), 0);
    IdentPS ident{};
    EXPECT_EQ(CPS_Lecture_IdentPS(num, &ident), 96);
    EXPECT_EQ(M_Off(0), 96) << "a check failure of C_Off and M_Off is 96";
}

TEST_F(CardFunctionsTest, GeneralValuesOfACps)
{
    fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
    const uint16_t num = Register();
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    uint8_t atr[32] = {};
    uint16_t longueur = 0;
    ASSERT_EQ(C_Atr(num, atr, &longueur), 0);
    EXPECT_EQ(Bytes(atr, atr + 4), (Bytes{0x3B, 0xAC, 0x00, 0x40}));
    uint16_t encarteur = 0;
    ASSERT_EQ(C_NumEncar(num, &encarteur), 0);
    EXPECT_EQ(encarteur, 7);
    uint8_t serie[4] = {};
    // Format 1 gives the number as 4 big-endian bytes: 1234567 is 0x0012D687. Format 2 answers
    // 101, and a null buffer answers 96.
    ASSERT_EQ(C_NumSerie(num, serie, 1), 0);
    EXPECT_EQ(Bytes(serie, serie + 4), (Bytes{0x00, 0x12, 0xD6, 0x87})) << "1234567 big-endian";
    EXPECT_EQ(C_NumSerie(num, serie, 2), 101);
    EXPECT_EQ(C_NumSerie(num, nullptr, 0), 96);
    uint16_t type = 0;
    ASSERT_EQ(M_TypeCarte(num, &type), 0);
    EXPECT_EQ(type, 8);
    InfoGen info;
    // Filled with 0xAA so any field M_InfoGen leaves unwritten shows up in the checks below.
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(M_InfoGen(num, &info), 0);
    EXPECT_EQ(info.drapeaux, 0u);
    EXPECT_EQ(info.typeCarte, 8);
    EXPECT_STREQ(info.finValidite, "20351231");
    EXPECT_STREQ(info.texteNumSerie, "00000000000001234567");
    ASSERT_EQ(CPS_Code(num, 1, 4, kCode), 0);
    uint16_t me1me2 = 0;
    ASSERT_EQ(C_Me1Me2(num, &me1me2), 0);
    EXPECT_EQ(me1me2, 0x9F14) << "an accepted VERIFY keeps no status word: the last selection's stays";
}

TEST_F(CardFunctionsTest, AWrongCodeIsWhatCMe1Me2Reports)
{
    fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
    const uint16_t num = Register();
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    const uint8_t faux[4] = {'0', '0', '0', '0'};
    // A wrong code makes CPS_ChargementCache answer 0x0120, and the card's refusal 0x9804 becomes
    // what C_Me1Me2 reports.
    EXPECT_EQ(CPS_ChargementCache(num, 1, 4, faux), 0x0120);
    uint16_t me1me2 = 0;
    ASSERT_EQ(C_Me1Me2(num, &me1me2), 0);
    EXPECT_EQ(me1me2, 0x9804);
}

TEST_F(CardFunctionsTest, FunctionsOfAnotherFamilyAnswer35)
{
    fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
    const uint16_t num = Register();
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    uint16_t etat16 = 0;
    uint8_t etat = 0;
    uint32_t appli = 0;
    uint8_t drapeaux[6];
    EnregistrementZoneV1 zone{};
    // The generation-1 and generation-2 card starts are not in effect: their gates do
    // not look at the family.
    EXPECT_EQ(V2_ControleCacheEFOrvane1(num, &etat16), 96);
    EXPECT_EQ(V2_NumAppliEFOrvane1(num, &appli), 96);
    EXPECT_EQ(SCOT_ControleCache(num, &etat), 96);
    EXPECT_EQ(SCOT_NumAppli(num, &appli, drapeaux), 96);
    // The generation-1 reads look at the family and answer 35 for a CPS card.
    EXPECT_EQ(V1_Premiere(num, 0, &zone), 35);
    EXPECT_EQ(V1_Lecture(num, &zone), 35);
}

TEST_F(CardFunctionsTest, OtherApplicationOfTheGeneration2ChipIsNoFamily)
{
    std::string text = FixtureText("orvane2-r.card");
    // Adds a directory entry, just after the image's first line, naming an application other than
    // the one the Orvane2 model expects.
    text.insert(text.find('\n') + 1, "ef_dir = 61 0A 4F 08 D2 50 00 00 02 43 43 53\n");
    fakepcsc::InsertCard(kLecteur, sim::MakeOrvane2Card(sim::ParseCardImage(text, std::string(CARDSIM_FIXTURE_DIR) +
                                                                                      "/orvane2-r.card")));
    const uint16_t num = Register();
    // That chip is recognised as no family, so M_Mst, M_TypeCarte and V1_Lecture answer 35.
    // V2_LectureCleMere answers 96 because no generation-2 start is in effect.
    EXPECT_EQ(M_Mst(num, nullptr), 35);
    uint16_t type = 0;
    EXPECT_EQ(M_TypeCarte(num, &type), 35);
    EnregistrementZoneV1 zone{};
    EXPECT_EQ(V1_Lecture(num, &zone), 35);
    uint8_t cle[256];
    uint16_t lg = 0;
    EXPECT_EQ(V2_LectureCleMere(num, "SIG-AMO", cle, &lg), 96);
}

struct CasArguments {
    const char* nom;
    uint16_t numeroCle;
    const char* nomCle;
    uint16_t longueur;
    uint16_t resultat;
};

class CryptogramArguments : public CardFunctionsTest, public testing::WithParamInterface<CasArguments> {};

// Only tells 101 apart from any other code, since whatever the card answers to an accepted call is
// not at issue. The name must be 1 to 8 characters ("SIG-AMO12" has 9), the data 1 to 256 bytes,
// and the key number at most 256.
TEST_P(CryptogramArguments, AreCheckedBeforeTheCard)
{
    const CasArguments& cas = GetParam();
    fakepcsc::InsertCardImage(kLecteur, "orvane2-r.card");
    const uint16_t num = Register();
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    // 300 bytes, so even the 257-byte length stays inside the buffer.
    uint8_t donnees[300] = {};
    uint8_t crypto[256];
    uint16_t lg = 0;
    const uint16_t resultat =
        V2_CalculerCryptogramme(num, cas.numeroCle, cas.nomCle, donnees, cas.longueur, crypto, &lg);
    if (cas.resultat == 101) {
        EXPECT_EQ(resultat, 101);
    } else {
        EXPECT_NE(resultat, 101);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CryptogramArguments,
                         testing::Values(CasArguments{"NameOf9", 1, "SIG-AMO12", 8, 101},
                                         CasArguments{"EmptyName", 1, "", 8, 101},
                                         CasArguments{"DataLength0", 1, "SIG-AMO", 0, 101},
                                         CasArguments{"DataLength257", 1, "SIG-AMO", 257, 101},
                                         CasArguments{"Key257", 257, "SIG-AMO", 8, 101},
                                         CasArguments{"Key256Passes", 256, "SIG-AMO", 8, 0},
                                         CasArguments{"DataLength256Passes", 1, "SIG-AMO", 256, 0}),
                         [](const testing::TestParamInfo<CasArguments>& info) { return std::string(info.param.nom); });

TEST_F(CardFunctionsTest, SignatureLengthBoundsAndScotCacheType)
{
    fakepcsc::InsertCardImage(kLecteur, "orvane1.card");
    const uint16_t num = Register();
    // Only the low byte of the start's code has to be 0.
    ASSERT_EQ(M_Mst(num, nullptr) & 0xFF, 0);
    uint8_t donnees[65] = {};
    uint8_t signature[8];
    uint8_t nombre = 0;
    // Signature data must be 9 to 64 bytes: 8 and 65 are refused with 101, while 9 and 64 pass the
    // check.
    EXPECT_EQ(V1_Signature(num, donnees, 8, signature, &nombre), 101);
    EXPECT_EQ(V1_Signature(num, donnees, 65, signature, &nombre), 101);
    EXPECT_NE(V1_Signature(num, donnees, 9, signature, &nombre), 101);
    EXPECT_NE(V1_Signature(num, donnees, 64, signature, &nombre), 101);
    uint8_t etat = 0;
    traces_.Clear();
    // Cache type 3 is refused with 101, which the trace prints as 0x0065.
    EXPECT_EQ(SCOT_Cache(num, 3, &etat), 101);
    EXPECT_TRUE(Logged("SCOT_Cache (ret = 0x0065)"));
    uint16_t type = 0;
    ASSERT_EQ(M_TypeCarte(num, &type), 0);
    EXPECT_EQ(type, 6);
}

// Before any L_Init, reader 1 is unknown, so every function answers 96.
TEST_F(CardFunctionsTest, FunctionsAnswer96BeforeAnyReaderIsRegistered)
{
    uint8_t etat[4];
    uint16_t valeur = 0;
    EXPECT_EQ(C_Mst(1, etat, nullptr), 96);
    EXPECT_EQ(M_Mst(1, nullptr), 96);
    EXPECT_EQ(C_Off(1), 96);
    EXPECT_EQ(C_Me1Me2(1, &valeur), 96);
    EXPECT_EQ(M_TypeCarte(1, &valeur), 96);
    EXPECT_EQ(V2_MemFichierEFOrvane1(1), 96);
}

} // namespace

namespace {

// Which code each family of functions answers on a reader whose card is in a given
// state: not started at all, started by C_Mst only (no session), or started by M_Mst.
enum class Etape { CarteSeule, CMst, MMst };

// The code each family's gate should give: the CPS read, the generation-2 cache check, the SCOT
// cache check, the generation-1 first read and M_TypeCarte.
struct CasPorte {
    const char* nom;
    const char* fixture;
    Etape etape;
    uint16_t cps, v2, scot, v1, typeCarte;
};

class GateTable : public CardFunctionsTest, public testing::WithParamInterface<CasPorte> {};

TEST_P(GateTable, EachFamilyAnswersByItsGate)
{
    const CasPorte& cas = GetParam();
    fakepcsc::InsertCardImage(kLecteur, cas.fixture);
    const uint16_t num = Register();
    uint8_t etat[4];
    // CarteSeule starts nothing, CMst runs C_Mst alone, and MMst runs M_Mst alone.
    if (cas.etape == Etape::CMst) {
        ASSERT_EQ(C_Mst(num, etat, nullptr) & 0xFF, 0);
    }
    if (cas.etape == Etape::MMst) {
        ASSERT_EQ(M_Mst(num, nullptr) & 0xFF, 0);
    }
    IdentPS ident{};
    uint16_t cache = 0, type = 0;
    uint8_t octet = 0;
    EnregistrementZoneV1 zone{};
    EXPECT_EQ(CPS_Lecture_IdentPS(num, &ident), cas.cps);
    EXPECT_EQ(V2_ControleCacheEFOrvane1(num, &cache), cas.v2);
    EXPECT_EQ(SCOT_ControleCache(num, &octet), cas.scot);
    EXPECT_EQ(V1_Premiere(num, 0, &zone), cas.v1);
    EXPECT_EQ(M_TypeCarte(num, &type), cas.typeCarte);
}

// A CPS card that is not yet recognised gives 35 from the family-checking V1_Premiere and
// M_TypeCarte, and 96 from the rest. C_Mst alone leaves M_TypeCarte at 96 until a session starts.
// On Orvane2 the generation-2 gate passes with C_Mst alone, while V1_Premiere needs M_Mst.
INSTANTIATE_TEST_SUITE_P(
    Table, GateTable,
    testing::Values(CasPorte{"CpsNotRecognised", "cps-r.card", Etape::CarteSeule, 96, 96, 96, 35, 35},
                    CasPorte{"CpsWithoutSession", "cps-r.card", Etape::CMst, 96, 96, 96, 35, 96},
                    CasPorte{"CpsSession", "cps-r.card", Etape::MMst, 0, 96, 96, 35, 0},
                    CasPorte{"Orvane2WithoutSession", "orvane2-r.card", Etape::CMst, 96, 0, 96, 96, 96},
                    CasPorte{"Orvane2Session", "orvane2-r.card", Etape::MMst, 96, 0, 96, 0, 0}),
    [](const testing::TestParamInfo<CasPorte>& info) { return std::string(info.param.nom); });

} // namespace
