// The CPS command set on the CPS simulator behind the fake PC/SC: PIN presentation and
// state, general information, the four records, the situation lists, the cache load and
// its check, in lenient and strict selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cps/cps_command_set.h"
#include "cardaccess/cps/cps_files.h"
#include "cardaccess/cps/cps_session.h"
#include "tests/cardaccess/component/pcsc_fixture.h"
#include "tests/sim/card_image.h"
#include "tests/sim/card_models.h"
#include "tests/sim/cps/cps_card.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Reader name used both to register the fake PC/SC reader and to open it with L_Init, so the two
// must stay identical.
const char kLecteur[] = "Lecteur CPS";
// Code accepted by the cps-r.card fixture; the tests expect it to verify and clear the wrong-try
// count.
const uint8_t kCodeJuste[4] = {'1', '2', '3', '4'};
// Code the fixtures refuse; each presentation counts one wrong try on the simulated card.
const uint8_t kCodeFaux[4] = {'9', '9', '9', '9'};

// Formats bytes as upper-case hex pairs separated by single spaces, e.g. {0xA0, 0x20} gives "A0
// 20", the form the APDU expectations are written in.
std::string Hex(const Bytes& bytes)
{
    std::string out;
    // Four chars hold a space, two hex digits and the terminating NUL written by snprintf.
    char digits[4];
    for (uint8_t b : bytes) {
        // Only the first byte is written without a leading space, so the result never starts or
        // ends with a space.
        std::snprintf(digits, sizeof digits, out.empty() ? "%02X" : " %02X", b);
        out += digits;
    }
    return out;
}

// Reads a fixed-width char field up to its first NUL; if the whole width holds no NUL it returns
// "<unterminated>", so an expectation fails instead of reading past the field.
std::string Field(const char* field, size_t width)
{
    const void* end = std::memchr(field, 0, width);
    return end ? std::string(field, static_cast<const char*>(end) - field) : "<unterminated>";
}
// Passes the member's array size as the width, so it only works on char array members, not
// pointers.
#define FIELD(record, member) Field((record).member, sizeof((record).member))

// Loads a fixture's whole text from CARDSIM_FIXTURE_DIR; a missing file yields an empty string
// rather than an error.
std::string FixtureText(const std::string& name)
{
    std::ifstream in(std::string(CARDSIM_FIXTURE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CpsCommandSetTest : public PcscLibraryTest {
protected:
    // The base setup runs first, then the reader is added, so every test starts with one empty
    // reader named kLecteur.
    void SetUp() override
    {
        PcscLibraryTest::SetUp();
        fakepcsc::AddReader(kLecteur);
    }

    // Inserts the named fixture unchanged; the cast assumes the image builds a CPS card, which
    // holds for the cps-*.card fixtures used here.
    sim::CpsCard* Insert(const std::string& fixture)
    {
        return static_cast<sim::CpsCard*>(fakepcsc::InsertCardImage(kLecteur, fixture));
    }
    // A card built from a fixture's text with `edit` applied (a key or a file replaced).
    sim::CpsCard* InsertEdited(const std::string& fixture, const std::string& from, const std::string& to)
    {
        // Only the first occurrence of `from` is replaced, so the search text must be unique
        // enough to hit the intended line.
        std::string text = FixtureText(fixture);
        const size_t at = text.find(from);
        // A missing search text is reported as a failure, and the card is then built from the
        // unedited text.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return static_cast<sim::CpsCard*>(fakepcsc::InsertCard(kLecteur, sim::MakeCpsCard(sim::ParseCardImage(text))));
    }

    // Registers the reader, powers the card and starts its CPS session.
    uint16_t Start(sim::CpsCard* card)
    {
        // The session number filled by L_Init is what every CPS_ call below takes as its first
        // argument.
        uint16_t num = 0;
        EXPECT_EQ(L_Init(kLecteur, 0, 0, 0, &num), 0);
        uint8_t atr[32];
        uint16_t longueur = sizeof atr;
        EXPECT_EQ(L_On(num, atr, &longueur), 0);
        EXPECT_EQ(OnCPS(num, 12, 0), 0);
        // Log and traces are cleared after power-on and session start, so tests only see the
        // commands and trace lines their own calls cause.
        card->ClearLog();
        traces_.Clear();
        return num;
    }

    // Lists each APDU sent to the card since the last ClearLog, in order, as Hex strings.
    static std::vector<std::string> Commands(const sim::CardSimulator* card)
    {
        std::vector<std::string> out;
        for (const sim::ApduExchange& exchange : card->Log()) out.push_back(Hex(exchange.command));
        return out;
    }

    // Reader state word after the last exchange, compared in the tests against the card's refusal
    // status.
    static uint16_t Me1Me2(uint16_t num) { return MotEtatLecteur(num); }
};

// Each row starts from a freshly inserted card, so wrong tries from one row never carry into the
// next.
TEST_F(CpsCommandSetTest, WrongCodesCountDownToBlockedAndTheRightOneResetsTheState)
{
    // Each wrong presentation answers 32 OR the state the card now records, with the
    // refusal's status word kept; the right code clears it until the card is blocked.
    struct Cas {
        // Number of wrong presentations before the right code.
        int faux;
        // Expected return of the last wrong presentation: the count in the high byte OR 32, e.g.
        // two wrong tries give 0x0200 | 0x20 = 0x0220; with no wrong tries it stays 0.
        uint16_t dernierFaux;
        uint16_t motEtatFaux;
        // Expected return of the right code: 0 unless the card is already blocked, when it repeats
        // the blocked answer 0x0320.
        uint16_t juste;
        uint16_t motEtatJuste;
    };
    const Cas cas[] = {
        {0, 0, 0, 0, 0},
        {1, 0x0120, 0x9804, 0, 0},
        {2, 0x0220, 0x9804, 0, 0},
        {3, 0x0320, 0x9840, 0x0320, 0x9840},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.faux);
        // The session is ended and the card removed before each row so Start works on a new card
        // with its full try count.
        FinBrimsel();
        fakepcsc::RemoveCard(kLecteur);
        sim::CpsCard* card = Insert("cps-r.card");
        const uint16_t num = Start(card);
        uint16_t resultat = 0;
        // Only the last wrong answer is kept and checked.
        for (int i = 0; i < c.faux; ++i) resultat = CPS_Code(num, 1, 4, kCodeFaux);
        EXPECT_EQ(resultat, c.dernierFaux);
        if (c.faux > 0) {
            EXPECT_EQ(Me1Me2(num), c.motEtatFaux);
        }
        EXPECT_EQ(CPS_Code(num, 1, 4, kCodeJuste), c.juste);
        if (c.juste != 0) {
            EXPECT_EQ(Me1Me2(num), c.motEtatJuste);
        }
        // The card counts as verified exactly when the right code was accepted.
        EXPECT_EQ(card->IsPinVerified(), c.juste == 0);
    }
}

// Wrong code type, zero length and a null code are each answered 101 by the library without
// sending any APDU.
TEST_F(CpsCommandSetTest, CodeOfAnotherTypeOrLengthIsRefusedBeforeTheCard)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    EXPECT_EQ(CPS_Code(num, 2, 4, kCodeJuste), 101);
    EXPECT_EQ(CPS_Code(num, 1, 0, kCodeJuste), 101);
    EXPECT_EQ(CPS_Code(num, 1, 4, nullptr), 101);
    EXPECT_TRUE(card->Log().empty());
}

// The right code is sent as one VERIFY carrying the four ASCII digits 31 32 33 34 padded with FF
// to eight bytes.
TEST_F(CpsCommandSetTest, VerifyCarriesThePaddedCodeAndTracesOnlyItsLength)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    ASSERT_EQ(CPS_Code(num, 1, 4, kCodeJuste), 0);
    ASSERT_EQ(Commands(card), std::vector<std::string>{"A0 20 00 01 08 31 32 33 34 FF FF FF FF"});
    const std::vector<std::string> messages = traces_.Messages("BRIMSEL");
    EXPECT_TRUE(catest::ContainsInOrder(
        messages, {catest::ReaderColumn(num, "type_code = 1"), catest::ReaderColumn(num, "lg_code = 4")}));
    // No trace line may hold the code as text, as spaced hex or as packed hex; only its type and
    // length are traced.
    for (const std::string& line : traces_.Lines()) {
        EXPECT_EQ(line.find("1234"), std::string::npos) << line;
        EXPECT_EQ(line.find("31 32 33 34"), std::string::npos) << line;
        EXPECT_EQ(line.find("31323334"), std::string::npos) << line;
    }
}

TEST_F(CpsCommandSetTest, AccessIsGrantedAfterTheRightCodeAndLostAfterAReset)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    // Nine is a value neither answer uses, so the test sees that the access byte was written.
    uint8_t acces = 9;
    // Before the code the situation file cannot be read, giving 32 and access byte 1.
    EXPECT_EQ(CPS_ControleAccess(num, &acces), 32) << "the situation file refuses reading";
    EXPECT_EQ(acces, 1);
    ASSERT_EQ(CPS_Code(num, 1, 4, kCodeJuste), 0);
    EXPECT_EQ(CPS_ControleAccess(num, &acces), 0);
    EXPECT_EQ(acces, 0);
    EXPECT_TRUE(catest::ContainsInOrder(traces_.Messages("BRIMSEL"), {catest::ReaderColumn(num, "SELECT ID_MF")}));
    // A card reset drops the verified code, so access is refused again with the same 32 and 1.
    card->Reset();
    EXPECT_EQ(CPS_ControleAccess(num, &acces), 32);
    EXPECT_EQ(acces, 1);
}

TEST_F(CpsCommandSetTest, CardInformationHoldsTheIdentificationAndUpdateFields)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    // Value-initialized so every field starts as an empty, terminated string.
    InfoCarte info{};
    ASSERT_EQ(CPS_Lecture_InfoCarte(num, &info), 0);
    EXPECT_EQ(FIELD(info, donneeE380), "8025000001");
    EXPECT_EQ(FIELD(info, donneeE380Suite), "0");
    EXPECT_EQ(FIELD(info, numeroSerie), "0100234567");
    EXPECT_EQ(FIELD(info, statutCarte), "00");
    EXPECT_EQ(FIELD(info, donneeE383), "20150601");
    EXPECT_EQ(FIELD(info, finValidite), "20351231");
    EXPECT_EQ(FIELD(info, premiereMiseAJour), "20240115");
    EXPECT_EQ(FIELD(info, secondeMiseAJour), "20240630");
}

// Renaming the section header removes file 4002 from the card while keeping its data elsewhere in
// the text.
TEST_F(CpsCommandSetTest, MissingUpdateFileLeavesTheCallersUpdateFields)
{
    sim::CpsCard* card = InsertEdited("cps-r.card", "[file 4002]", "[file 4F02]");
    const uint16_t num = Start(card);
    InfoCarte info{};
    // Caller's own values in the update fields show that a missing update file leaves them as they
    // were.
    std::strcpy(info.premiereMiseAJour, "APPELANT");
    std::strcpy(info.secondeMiseAJour, "APPELANT");
    ASSERT_EQ(CPS_Lecture_InfoCarte(num, &info), 0);
    EXPECT_EQ(FIELD(info, premiereMiseAJour), "APPELANT");
    EXPECT_EQ(FIELD(info, secondeMiseAJour), "APPELANT");
    // The end of validity still comes from the card, so only the update fields depend on file
    // 4002.
    EXPECT_EQ(FIELD(info, finValidite), "20351231");
}

TEST_F(CpsCommandSetTest, FileLargerThanTheWorkBufferIsReadNoFurtherThanTheBuffer)
{
    // 586 extra zero bytes after the 14-byte record announce a 600-byte file, larger than the work
    // buffer.
    std::string remplissage;
    for (int i = 0; i < 586; ++i) remplissage += " 00";
    sim::CpsCard* card = InsertEdited("cps-r.card", "data = EC 0C 81 04 20 24 01 15 82 04 20 24 06 30",
                                      "data = EC 0C 81 04 20 24 01 15 82 04 20 24 06 30\ndata =" + remplissage);
    const uint16_t num = Start(card);
    InfoCarte info{};
    ASSERT_EQ(CPS_Lecture_InfoCarte(num, &info), 0);
    EXPECT_EQ(FIELD(info, secondeMiseAJour), "20240630");
    std::vector<std::string> lectures;
    bool apresActua = false;
    // Collects READ BINARY commands issued after selecting 40 02 and before any other SELECT,
    // which are the reads of the update file.
    for (const std::string& commande : Commands(card)) {
        if (commande == "A0 A4 00 00 02 40 02")
            apresActua = true;
        else if (commande.rfind("A0 A4", 0) == 0)
            apresActua = false;
        if (apresActua && commande.rfind("A0 B0", 0) == 0) lectures.push_back(commande);
    }
    // Reads of 255 bytes at offset 0, 255 at 0x00FF and 2 at 0x01FE add up to 512 bytes, stopping
    // at the buffer's size.
    EXPECT_EQ(lectures, (std::vector<std::string>{"A0 B0 00 00 FF", "A0 B0 00 FF FF", "A0 B0 01 FE 02"}))
        << "600 bytes announced, 512 read";
}

TEST_F(CpsCommandSetTest, InconsistentUpdateFileGives213)
{
    struct Cas {
        const char* nom;
        const char* donnees;
    };
    // One row per inconsistency: a zero first byte, the second date earlier than the first, and an
    // empty first date.
    const Cas cas[] = {
        {"FirstByteZero", "data = 00 0C 81 04 20 24 01 15 82 04 20 24 06 30"},
        {"SecondBeforeFirst", "data = EC 0C 81 04 20 24 06 30 82 04 20 24 01 15"},
        {"EmptyFirstDate", "data = EC 08 81 00 82 04 20 24 06 30"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        FinBrimsel();
        // The presence check avoids removing when no card is inserted.
        if (fakepcsc::Card(kLecteur)) fakepcsc::RemoveCard(kLecteur);
        sim::CpsCard* card = InsertEdited("cps-r.card", "data = EC 0C 81 04 20 24 01 15 82 04 20 24 06 30", c.donnees);
        const uint16_t num = Start(card);
        InfoCarte info{};
        // Each inconsistent update file makes the card information read fail with 213.
        EXPECT_EQ(CPS_Lecture_InfoCarte(num, &info), 213);
    }
}

TEST_F(CpsCommandSetTest, IdentityHoldsTheNationalAndNameParts)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    IdentPS ident{};
    ASSERT_EQ(CPS_Lecture_IdentPS(num, &ident), 0);
    EXPECT_EQ(FIELD(ident, typeCarte), "00");
    EXPECT_EQ(FIELD(ident, typeIdNational), "8");
    EXPECT_EQ(FIELD(ident, idNational), "10001234567");
    EXPECT_EQ(FIELD(ident, donneeE682), "10");
    EXPECT_EQ(FIELD(ident, donneeE683), "01");
    EXPECT_EQ(FIELD(ident, donneeE684), "00");
    EXPECT_EQ(FIELD(ident, donneeE685), "DR JEAN MARTIN");
    EXPECT_EQ(FIELD(ident, donneeE480), "02");
    EXPECT_EQ(FIELD(ident, nomPatronymique), "MARTIN");
    EXPECT_EQ(FIELD(ident, nomUsage), "DURAND");
    EXPECT_EQ(FIELD(ident, prenoms[0]), "JEAN");
    EXPECT_EQ(FIELD(ident, prenoms[1]), "PIERRE");
    EXPECT_EQ(FIELD(ident, prenoms[2]), "MARIE");
    EXPECT_EQ(FIELD(ident, donneeE484), "DOCTEUR");
    // The card type is read through a separate call from the identity record.
    uint16_t type = 0;
    EXPECT_EQ(TypeCarteCps(num, &type), 0);
    EXPECT_EQ(type, 8);
}

TEST_F(CpsCommandSetTest, ExerciseSituationsFollowTheListAndTheCallerFreesThem)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    // Reading the exercise situations needs the right code first; the log is then cleared so only
    // the reading's commands are checked.
    ASSERT_EQ(CPS_Code(num, 1, 4, kCodeJuste), 0);
    card->ClearLog();
    uint16_t nombre = 0;
    SitExe* situations = nullptr;
    ASSERT_EQ(CPS_Lecture_SitExe(num, &nombre, &situations), 0);
    // The count and the array are both written; the array holds nombre entries.
    ASSERT_EQ(nombre, 2);
    ASSERT_NE(situations, nullptr);
    EXPECT_EQ(FIELD(situations[0], donneeE880[0]), "01");
    EXPECT_EQ(FIELD(situations[0], donneeE880[1]), "02");
    EXPECT_EQ(FIELD(situations[0], typeIdentifiant), "001");
    EXPECT_EQ(FIELD(situations[0], donneeE881), "49");
    EXPECT_EQ(FIELD(situations[0], identifiantCle), "7");
    // The stored identifier drops the filler F that the card holds, so only the digits remain.
    EXPECT_EQ(FIELD(situations[0], identifiant), "50123456") << "filler F dropped";
    EXPECT_EQ(FIELD(situations[0], donneeE884), "001");
    EXPECT_EQ(FIELD(situations[0], raisonSociale), "CABINET MARTIN");
    EXPECT_EQ(FIELD(situations[1], raisonSociale), "CENTRE DE SANTE");
    EXPECT_EQ(FIELD(situations[1], donneeE884), "002");
    const std::vector<std::string> commandes = Commands(card);
    ASSERT_GE(commandes.size(), 3u);
    EXPECT_EQ(commandes[0], "A0 A4 00 00 02 3F 00");
    // The second command is four bytes with no length or data byte.
    EXPECT_EQ(commandes[1], "80 A8 00 00") << "sent as a command without data";
    // The array is released with std::free, so it must come from a malloc-compatible allocation.
    std::free(situations);
}

// The simulator gives one situation per chained answer, and the list names 40 10, 50 00 and 40 11.
TEST_F(CpsCommandSetTest, SituationListIsFollowedAcrossItsChainedAnswersWithinItsRange)
{
    // One identifier per answer, and 50 00 listed among the situation files.
    sim::CpsCard* card = InsertEdited("cps-r.card", "pin_tries = 3\n",
                                      "pin_tries = 3\nsituations_per_answer = 1\nsituation_list = 40 10 50 00 40 11\n");
    const uint16_t num = Start(card);
    ASSERT_EQ(CPS_Code(num, 1, 4, kCodeJuste), 0);
    card->ClearLog();
    uint16_t nombre = 0;
    SitExe* situations = nullptr;
    ASSERT_EQ(CPS_Lecture_SitExe(num, &nombre, &situations), 0);
    ASSERT_EQ(nombre, 2);
    EXPECT_EQ(FIELD(situations[1], raisonSociale), "CENTRE DE SANTE");
    std::free(situations);
    const std::vector<std::string> commandes = Commands(card);
    size_t getResponse = 0;
    for (const std::string& commande : commandes) {
        // Only identifiers from 40 10 to 40 1F are selected; 50 00 is skipped even though it is
        // listed.
        EXPECT_NE(commande, "A0 A4 00 00 02 50 00") << "an identifier outside 40 10 .. 40 1F is not read";
        getResponse += commande.rfind("A0 C0 00 00 06", 0) == 0;
    }
    // Three answers are fetched, one per listed identifier, while only two situations come back.
    EXPECT_EQ(getResponse, 3u) << "one answer per listed identifier";
}

TEST_F(CpsCommandSetTest, InvoicingSituationsAreTheObjectsOfTheFirstDataObject)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    uint16_t nombre = 0;
    SitFact* situations = nullptr;
    // Unlike the exercise situations, these are read here without presenting the code.
    ASSERT_EQ(CPS_Lecture_SitFact(num, &nombre, &situations), 0);
    ASSERT_EQ(nombre, 2);
    EXPECT_EQ(FIELD(situations[0], donneeA080), "001");
    EXPECT_EQ(FIELD(situations[0], donneeA081Cle), "0");
    EXPECT_EQ(FIELD(situations[0], donneeA081), "175012345");
    EXPECT_EQ(FIELD(situations[0], donneeA082Debut), "10");
    EXPECT_EQ(FIELD(situations[0], donneeA082Cle1), "2");
    EXPECT_EQ(FIELD(situations[0], donneeA082Milieu), "03");
    EXPECT_EQ(FIELD(situations[0], donneeA082Cle2), "0");
    EXPECT_EQ(FIELD(situations[0], donneeA083[0]), "01");
    EXPECT_EQ(FIELD(situations[0], donneeA083[1]), "02");
    EXPECT_EQ(FIELD(situations[0], donneeA084[0]), "2");
    EXPECT_EQ(FIELD(situations[0], donneeA084[1]), "1");
    EXPECT_EQ(FIELD(situations[1], donneeA080), "002");
    // An absent key yields an empty field, since Field stops at the leading NUL.
    EXPECT_EQ(FIELD(situations[1], donneeA081Cle), "");
    EXPECT_EQ(FIELD(situations[1], donneeA082Debut), "40");
    std::free(situations);
}

TEST_F(CpsCommandSetTest, StrictSelectionStillGivesInvoicingSituations)
{
    sim::CpsCard* card = Insert("cps-r.card");
    // In strict mode the simulator applies stricter selection rules, and the reading must still
    // succeed.
    card->SetStrictSelection(true);
    const uint16_t num = Start(card);
    uint16_t nombre = 0;
    SitFact* situations = nullptr;
    ASSERT_EQ(CPS_Lecture_SitFact(num, &nombre, &situations), 0);
    EXPECT_EQ(nombre, 2);
    std::free(situations);
}

TEST_F(CpsCommandSetTest, CacheLoadsWithTheRightCodeAfterAWrongOneWasRecorded)
{
    sim::CpsCard* card = Insert("cps-r.card");
    card->SetStrictSelection(true);
    const uint16_t num = Start(card);
    // The wrong code is recorded first (one try, 0x0120) so the cache load must cope with a card
    // that already counts a failure.
    ASSERT_EQ(CPS_Code(num, 1, 4, kCodeFaux), 0x0120);
    ASSERT_EQ(CPS_ChargementCache(num, 1, 4, kCodeJuste), 0);
    // Nine is a value neither answer uses, so the test sees that the state was written.
    uint8_t etat = 9;
    EXPECT_EQ(CPS_ControleCache(num, &etat), 0);
    EXPECT_EQ(etat, 0);
    // The kept situations answer without the card.
    card->ClearLog();
    uint16_t nombre = 0;
    SitFact* fact = nullptr;
    SitExe* exe = nullptr;
    ASSERT_EQ(CPS_Lecture_SitExe(num, &nombre, &exe), 0);
    EXPECT_EQ(nombre, 2);
    // The same count variable is reused, so each call's count is checked right after it.
    ASSERT_EQ(CPS_Lecture_SitFact(num, &nombre, &fact), 0);
    EXPECT_EQ(nombre, 2);
    std::free(exe);
    std::free(fact);
}

// Without the protected data the cache loads the card information, the identity and the
// insurance directory: no code is presented even when one is handed in, and the
// situations, which need the code, are left to be read from the card later.
TEST_F(CpsCommandSetTest, CacheWithoutTheProtectedDataPresentsNoCode)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    // The first flag of zero asks for the cache without protected data, while a right code is
    // still passed.
    ASSERT_EQ(CPS_ChargementCache(num, 0, 4, kCodeJuste), 0);
    // No APDU may start with A0 20, the VERIFY prefix seen in the padded-code test.
    for (const std::string& commande : Commands(card)) EXPECT_NE(commande.rfind("A0 20", 0), 0u) << commande;
    uint8_t etat = 9;
    EXPECT_EQ(CPS_ControleCache(num, &etat), 0);
    EXPECT_EQ(etat, 0);

    card->ClearLog();
    IdentPS ident{};
    ASSERT_EQ(CPS_Lecture_IdentPS(num, &ident), 0);
    EXPECT_STREQ(ident.nomPatronymique, "MARTIN");
    // An empty log shows the identity came from the cache.
    EXPECT_TRUE(card->Log().empty()) << "the identity was kept";
    uint16_t nombre = 0;
    SitExe* exe = nullptr;
    // Its return value is ignored; only whether the card was asked matters.
    CPS_Lecture_SitExe(num, &nombre, &exe);
    std::free(exe);
    EXPECT_FALSE(card->Log().empty()) << "the situations were not read with the cache";
}

// Without a load the check answers 0 with state 1 and never talks to the card.
TEST_F(CpsCommandSetTest, CacheNotLoadedAnswersOne)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    uint8_t etat = 9;
    EXPECT_EQ(CPS_ControleCache(num, &etat), 0);
    EXPECT_EQ(etat, 1);
    EXPECT_TRUE(card->Log().empty());
}

TEST_F(CpsCommandSetTest, CacheCheckSeesAnotherCardAfterRemovalAndInsertion)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    ASSERT_EQ(CPS_ChargementCache(num, 1, 4, kCodeJuste), 0);
    fakepcsc::RemoveCard(kLecteur);
    // A different fixture in the same reader, so the check must notice a card change.
    Insert("cps-t.card");
    uint8_t etat = 9;
    CPS_ControleCache(num, &etat);
    // State 2 marks another card, unlike 1, which marks a cache that is not loaded.
    EXPECT_EQ(etat, 2);
    InfoCarte info{};
    // The kept records were dropped: nothing is answered from the first card.
    const SessionCps* session = SessionCpsDuLecteur(num);
    ASSERT_NE(session, nullptr);
    // The session's loaded flag and the kept serial number are both cleared once the change is
    // seen.
    EXPECT_EQ(session->cacheCharge, 0);
    EXPECT_EQ(FIELD(session->infoCarte, numeroSerie), "");
    (void)info;
}

TEST_F(CpsCommandSetTest, SameCardAfterRemovalKeepsItsCache)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    ASSERT_EQ(CPS_ChargementCache(num, 1, 4, kCodeJuste), 0);
    fakepcsc::RemoveCard(kLecteur);
    // The same card image goes back in, so its serial and update data match the cache.
    fakepcsc::ReinsertCard(kLecteur);
    uint8_t etat = 9;
    EXPECT_EQ(CPS_ControleCache(num, &etat), 0);
    EXPECT_EQ(etat, 0);
    // The trace shows the update file was compared, with ctrl:0 meaning it matched the cache.
    EXPECT_TRUE(catest::ContainsInOrder(traces_.Messages("BRIMSEL"),
                                        {catest::ReaderColumn(num, "<Chargement EF_Actuab ret= 0x0000, ctrl:0")}))
        << "the counter moved: the update file is looked at";
}

TEST_F(CpsCommandSetTest, SameCardWithANewUpdateDateAsksForAReload)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    ASSERT_EQ(CPS_ChargementCache(num, 1, 4, kCodeJuste), 0);
    // The same card (same serial number) taken out, updated and put back.
    fakepcsc::RemoveCard(kLecteur);
    // Only the second update date changes, so the serial number matches but the update data do
    // not.
    InsertEdited("cps-r.card", "82 04 20 24 06 30", "82 04 20 25 02 28");
    uint8_t etat = 9;
    // The check itself succeeds and reports state 1, asking for a reload.
    EXPECT_EQ(CPS_ControleCache(num, &etat), 0);
    EXPECT_EQ(etat, 1);
    EXPECT_TRUE(catest::ContainsInOrder(traces_.Messages("BRIMSEL"),
                                        {catest::ReaderColumn(num, "<Chargement EF_Actuab ret= 0x0000, ctrl:1")}));
    EXPECT_EQ(SessionCpsDuLecteur(num)->cacheCharge, 0) << "the kept data were dropped";
}

TEST_F(CpsCommandSetTest, GeneralInformationCarriesPinStateAndTestCardMarks)
{
    // Rows differ by fixture and wrong-try count; type 0 marks a row whose type, serial and
    // validity are not checked.
    struct Cas {
        const char* fixture;
        int faux;
        // Expected return: the wrong-try count in the high byte, e.g. two wrong tries give 0x0200,
        // and 0x2000 for the cps-t card.
        uint16_t resultat;
        uint16_t type;
        const char* serie;
    };
    const Cas cas[] = {
        {"cps-r.card", 0, 0, 8, "00000000000001234567"},
        {"cps-r.card", 1, 0x0100, 8, "00000000000001234567"},
        {"cps-r.card", 2, 0x0200, 8, "00000000000001234567"},
        {"cps-r.card", 3, 0x0300, 8, "00000000000001234567"},
        {"cps-t.card", 0, 0x2000, 0, ""},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.faux));
        FinBrimsel();
        if (fakepcsc::Card(kLecteur)) fakepcsc::RemoveCard(kLecteur);
        sim::CpsCard* card = Insert(c.fixture);
        const uint16_t num = Start(card);
        for (int i = 0; i < c.faux; ++i) CPS_Code(num, 1, 4, kCodeFaux);
        uint8_t infoGen[kTailleInfoGen];
        // Zeroed first so the flag and text fields hold only what InfoGenCps wrote.
        std::memset(infoGen, 0, sizeof infoGen);
        EXPECT_EQ(InfoGenCps(num, infoGen), c.resultat);
        uint32_t drapeaux = 1;
        // memcpy reads the flags in native byte order at their fixed offset without alignment
        // needs.
        std::memcpy(&drapeaux, infoGen + kInfoGenDrapeaux, 4);
        EXPECT_EQ(drapeaux, 0u);
        if (c.type != 0) {
            uint16_t type = 0;
            std::memcpy(&type, infoGen + kInfoGenTypeCarte, 2);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(infoGen + kInfoGenTexteSerie)), c.serie);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(infoGen + kInfoGenFinValidite)), "20351231");
        }
    }
}

TEST_F(CpsCommandSetTest, EndOfValidityOnTodayOrBeforeIsTracedOnly)
{
    // The clock is fixed at the stated day, on or after the expired card's end of validity.
    platform::SetClockForTests([] { return int64_t{1580428800000}; }); // 2020-01-31
    sim::CpsCard* card = Insert("cps-expired.card");
    const uint16_t num = Start(card);
    uint8_t infoGen[kTailleInfoGen] = {};
    const uint16_t resultat = InfoGenCps(num, infoGen);
    // The clock is restored before any check, so a failed expectation cannot leave it fixed for
    // later tests.
    platform::SetClockForTests({});
    // Only the low byte is checked: expiry adds no error there and shows only in the trace.
    EXPECT_EQ(resultat & 0xFF, 0);
    EXPECT_TRUE(catest::ContainsInOrder(traces_.Messages("BRIMSEL"), {catest::ReaderColumn(num, "carte PS Perime")}));
}

TEST_F(CpsCommandSetTest, UnknownCardTypeAndNonInsuranceDirectorySetTheirFlags)
{
    // One changed byte in the card type record makes the type unknown.
    sim::CpsCard* card = InsertEdited("cps-r.card", "data = E6 2B 80 02 00 00", "data = E6 2B 80 02 04 00");
    const uint16_t num = Start(card);
    uint8_t infoGen[kTailleInfoGen] = {};
    // Both the unknown type and the unexpected directory give 0x1000, and the flags tell them
    // apart.
    EXPECT_EQ(InfoGenCps(num, infoGen), 0x1000);
    uint32_t drapeaux = 0;
    std::memcpy(&drapeaux, infoGen + kInfoGenDrapeaux, 4);
    EXPECT_EQ(drapeaux, INFOGEN_CPS_TYPE_INCONNU);
    uint16_t type = 0;
    std::memcpy(&type, infoGen + kInfoGenTypeCarte, 2);
    // An unknown type is reported as 255.
    EXPECT_EQ(type, 255);

    // The session is ended and the card swapped so the second part starts a fresh session on an
    // edited card.
    FinBrimsel();
    fakepcsc::RemoveCard(kLecteur);
    // One changed byte in the directory record makes it not the expected insurance directory.
    card = InsertEdited("cps-r.card", "data = 79 0A 4F 08 A0 00 00 00 22 01 00 01",
                        "data = 79 0A 4F 08 A0 00 00 00 23 01 00 01");
    const uint16_t num2 = Start(card);
    std::memset(infoGen, 0, sizeof infoGen);
    EXPECT_EQ(InfoGenCps(num2, infoGen), 0x1000);
    std::memcpy(&drapeaux, infoGen + kInfoGenDrapeaux, 4);
    EXPECT_EQ(drapeaux, INFOGEN_CPS_DIR_AMO_INATTENDU);
}

// Only L_Init is called: the card is never powered and no CPS session is started.
TEST_F(CpsCommandSetTest, FunctionsAnswer96BeforeTheSessionIsStarted)
{
    Insert("cps-r.card");
    uint16_t num = 0;
    ASSERT_EQ(L_Init(kLecteur, 0, 0, 0, &num), 0);
    IdentPS ident{};
    InfoCarte info{};
    uint8_t octet = 0;
    uint16_t nombre = 0;
    SitExe* exe = nullptr;
    SitFact* fact = nullptr;
    EXPECT_EQ(CPS_Lecture_IdentPS(num, &ident), 96);
    EXPECT_EQ(CPS_Lecture_InfoCarte(num, &info), 96);
    EXPECT_EQ(CPS_ControleCache(num, &octet), 96);
    EXPECT_EQ(CPS_ControleAccess(num, &octet), 96);
    EXPECT_EQ(CPS_Lecture_SitExe(num, &nombre, &exe), 96);
    EXPECT_EQ(CPS_Lecture_SitFact(num, &nombre, &fact), 96);
    EXPECT_EQ(CPS_ChargementCache(num, 1, 4, kCodeJuste), 96);
    EXPECT_EQ(CPS_Code(num, 1, 4, kCodeJuste), 96);
    // A null output is rejected with 101 before the missing session is noticed.
    EXPECT_EQ(CPS_Lecture_IdentPS(num, nullptr), 101) << "the output is checked before the session";
    // Reader number 0 is rejected with 101, while an unknown reader number gets 96 like a reader
    // without a session.
    EXPECT_EQ(CPS_Lecture_IdentPS(0, &ident), 101);
    EXPECT_EQ(CPS_Lecture_IdentPS(static_cast<uint16_t>(num + 1), &ident), 96);
}

TEST_F(CpsCommandSetTest, ControleAccessExitLineShowsTheAccessByte)
{
    sim::CpsCard* card = Insert("cps-r.card");
    const uint16_t num = Start(card);
    ASSERT_EQ(CPS_Code(num, 1, 4, kCodeJuste), 0);
    // Traces from the code presentation are dropped so the last BRIMSEL message belongs to
    // CPS_ControleAccess.
    traces_.Clear();
    uint8_t acces = 9;
    ASSERT_EQ(CPS_ControleAccess(num, &acces), 0);
    const std::vector<std::string> messages = traces_.Messages("BRIMSEL");
    ASSERT_FALSE(messages.empty());
    // The exit line shows both the access byte and the return in hex, followed by the OUT marker.
    EXPECT_EQ(messages.back(),
              catest::ReaderColumn(num, "usRet CPS_ControleAccess access=0 (ret = 0x0000)") + " <= OUT");
}

} // namespace
