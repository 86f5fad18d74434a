// The generation-2 session start (ONOrvane2) and card information (InfoGenV2), and the
// generation-1 zone reading of the card's file "ORVANE 1".
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "cardaccess/api/info_gen.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/orvane1/signature.h"
#include "cardaccess/orvane1/zone_access.h"
#include "cardaccess/orvane2/orvane2_session.h"
#include "tests/cardaccess/component/orvane1_card_fixture.h"
#include "tests/sim/card_models.h"
#include "tests/sim/orvane1/zone_layout.h"
#include "tests/sim/orvane2/orvane2_card.h"
#include "util/bcd_hex.h"

namespace catest {
namespace {

// Reads a whole fixture file into a string; a missing file gives an empty string.
std::string Fixture(const std::string& nom)
{
    std::ifstream file(std::string(CARDSIM_FIXTURE_DIR "/") + nom);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The fixture with its update date replaced.
std::string AvecDate(std::string image, const std::string& date)
{
    // Replaces everything from the key to the end of that line, so the key must be present in the
    // image.
    const size_t debut = image.find("infotech_date = ");
    const size_t fin = image.find('\n', debut);
    return image.replace(debut, fin - debut, "infotech_date = " + date);
}

// The exact warning line expected for a zero update date on reader num, including level, source
// and reader column.
std::string Warning(uint16_t num)
{
    return BasicLine("WARN", "BRIMSEL",
                     ReaderColumn(num, "WARNING =  Date de mise \xE0 jour \xE0 00000000 dans le fichier EF_INFOTECH"));
}

// Both session generations are released before and after each test, so session state cannot leak
// between tests that share the library.
class Orvane2SessionTest : public PcscLibraryTest {
protected:
    void SetUp() override
    {
        PcscLibraryTest::SetUp();
        LibereSessionV1();
        LibereSessionV2();
        fakepcsc::AddReader("Lecteur A");
    }
    void TearDown() override
    {
        LibereSessionV1();
        LibereSessionV2();
        PcscLibraryTest::TearDown();
    }
    // Inserts and recognises the card; the session is not started yet.
    void Insert(const std::string& image)
    {
        // Recognition must report type 20 in etat_[0]. The log and traces are then cleared so each
        // test sees only what happens after the start.
        card_ = fakepcsc::InsertCard("Lecteur A", sim::MakeOrvane2Card(sim::ParseCardImage(image)));
        ASSERT_EQ(L_Init("Lecteur A", 0, 100, 3, &num_), 0);
        ASSERT_EQ(C_Mst(num_, etat_, nullptr) & 0xFF, 0);
        ASSERT_EQ(etat_[0], 20);
        card_->ClearLog();
        traces_.Clear();
    }
    // Passes the first three state bytes from C_Mst to the session start.
    uint16_t Start() { return ONOrvane2(num_, etat_[0], etat_[1], etat_[2]); }
    // Counts READ BINARY commands (INS 0xB0) in the card log.
    size_t ReadBinaryCount() const
    {
        size_t n = 0;
        for (const sim::ApduExchange& exchange : card_->Log()) n += exchange.command[1] == 0xB0;
        return n;
    }
    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> lignes;
        for (const std::string& ligne : traces_.Lines())
            if (ligne.rfind("WARN", 0) == 0) lignes.push_back(ligne);
        return lignes;
    }

    sim::CardSimulator* card_ = nullptr;
    uint16_t num_ = 0;
    uint8_t etat_[4] = {};
};

// The first start reads EF-INFOTECH and traces the card type before the table init; a second start
// for the same card sends no command at all.
TEST_F(Orvane2SessionTest, TheStartReadsEfInfotechOnceForTheSameCard)
{
    Insert(Fixture("orvane2-r.card"));
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(ControleSessionV2(num_), 0);
    EXPECT_GT(ReadBinaryCount(), 0u);
    EXPECT_TRUE(ContainsInOrder(traces_.Messages("BRIMSEL"),
                                {ReaderColumn(num_, "type Carte Orvane2 = CARTE_ORVANE2 "),
                                 ReaderColumn(num_, "INFO = Initialisation de la table des matieres")}));
    card_->ClearLog();
    EXPECT_EQ(Start(), 0);
    EXPECT_TRUE(card_->Log().empty()) << "EF-INFOTECH kept for the same card";
}

// A zero update date makes each start return 0x8000 and warn once. The warning repeats on the
// second start even though no READ BINARY is sent then.
TEST_F(Orvane2SessionTest, AZeroUpdateDateWarnsAtEveryStart)
{
    Insert(AvecDate(Fixture("orvane2-r.card"), "00 00 00 00"));
    EXPECT_EQ(Start(), 0x8000);
    EXPECT_EQ(ControleSessionV2(num_), 0);
    EXPECT_EQ(Warnings(), std::vector<std::string>{Warning(num_)});
    card_->ClearLog();
    traces_.Clear();
    EXPECT_EQ(Start(), 0x8000);
    EXPECT_EQ(ReadBinaryCount(), 0u);
    EXPECT_EQ(Warnings(), std::vector<std::string>{Warning(num_)});
    const std::vector<std::string> messages = traces_.Messages("BRIMSEL");
    ASSERT_GE(messages.size(), 2u);
    // The trace is bracketed by the API entry line and the exit line that carries the 0x8000
    // result.
    EXPECT_EQ(messages.front(), ReaderColumn(num_, "API = ONOrvane2") + " => IN");
    EXPECT_EQ(messages.back(), ReaderColumn(num_, "OnORVANE2 (ret = 0x8000)") + " <= OUT");
}

TEST_F(Orvane2SessionTest, AnotherCardIsReadAgain)
{
    Insert(Fixture("orvane2-r.card"));
    ASSERT_EQ(Start(), 0);
    fakepcsc::RemoveCard("Lecteur A");
    // Swapping the card and recognising it again must make the next start read EF-INFOTECH again.
    card_ = fakepcsc::InsertCard("Lecteur A", sim::MakeOrvane2Card(sim::ParseCardImage(Fixture("orvane2-t.card"))));
    ASSERT_EQ(C_Mst(num_, etat_, nullptr) & 0xFF, 0);
    card_->ClearLog();
    EXPECT_EQ(Start(), 0);
    EXPECT_GT(ReadBinaryCount(), 0u);
}

// After a stop, the session check returns 96 and a second stop returns 100.
TEST_F(Orvane2SessionTest, TheSessionStopEndsTheSession)
{
    Insert(Fixture("orvane2-r.card"));
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(FinSessionV2(num_), 0);
    EXPECT_EQ(ControleSessionV2(num_), 96);
    EXPECT_EQ(FinSessionV2(num_), 100);
}

struct LigneInfoGenV2 {
    const char* nom;
    const char* fixture;
    uint16_t code;
    const char* texte;
};

class InfoGenV2Test : public Orvane2SessionTest, public ::testing::WithParamInterface<LigneInfoGenV2> {};

// info is zeroed so the checked fields can only come from InfoGenV2. Both cards report no flags
// and card type 7, and the return code differs per card (0 for real, 0x2000 for test). numSerie
// must equal DecimalTextToU32Be applied to the 20-digit text.
TEST_P(InfoGenV2Test, TypeByteSerialNumberAndCardType)
{
    Insert(Fixture(GetParam().fixture));
    ASSERT_EQ(Start(), 0);
    InfoGen info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(InfoGenV2(num_, &info), GetParam().code);
    EXPECT_EQ(uint32_t{info.drapeaux}, 0u);
    EXPECT_EQ(uint16_t{info.typeCarte}, 7);
    EXPECT_STREQ(info.texteNumSerie, GetParam().texte);
    uint8_t attendu[4];
    DecimalTextToU32Be(GetParam().texte, attendu);
    EXPECT_EQ(memcmp(info.numSerie, attendu, 4), 0);
}

INSTANTIATE_TEST_SUITE_P(Cards, InfoGenV2Test,
                         ::testing::Values(LigneInfoGenV2{"Real", "orvane2-r.card", 0, "00001020304050607080"},
                                           LigneInfoGenV2{"Test", "orvane2-t.card", 0x2000, "00000000000000123456"}),
                         [](const ::testing::TestParamInfo<LigneInfoGenV2>& info) {
                             return std::string(info.param.nom);
                         });

TEST_F(Orvane2SessionTest, CardTypeByteE1MarksTheCard)
{
    std::string image = Fixture("orvane2-r.card");
    // 14 is the length of "card_type = F0", so only that value changes.
    image.replace(image.find("card_type = F0"), 14, "card_type = E1");
    Insert(image);
    ASSERT_EQ(Start(), 0);
    InfoGen info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(InfoGenV2(num_, &info), 0x4000);
}

// The default simulator answers 6E00 to class BC, and every case must give code 32 with nombre
// reset from 0xEE to 0. A forced 9001 on the signature command ends after one command. A forced
// 9000 or 9010 leads to a GET RESPONSE (BC C0 00 00 08), which the chip answers with 6E00. The
// last BRIMPCSC trace shows the final status judged.
TEST_F(Orvane2SessionTest, TheSignatureGoesToTheChipAndItsStatusesAreJudged)
{
    Insert(Fixture("orvane2-r.card"));
    ASSERT_EQ(Start(), 0);
    const sim::Bytes donnees = HexBytes("01 02 03 04 05 06 07 08 09 0A");
    // Expected signature command: header BC 80 00 00, length 0x0A, then the 10 data bytes.
    sim::Bytes signature = HexBytes("BC 80 00 00 0A");
    signature.insert(signature.end(), donnees.begin(), donnees.end());
    struct Cas {
        uint16_t forceSignature; // 0: the chip answers itself (6E 00 to class BC)
        uint16_t code;
        size_t commandes;
        const char* trace;
    };
    const Cas cas[] = {{0, 32, 1, "\t\tEtat = 6E00H"},
                       {0x9001, 32, 1, "\t\tEtat = 9001H"},
                       {0x9010, 32, 2, "\t\tEtat = 6E00H"},
                       {0x9000, 32, 2, "\t\tEtat = 6E00H"}};
    for (const Cas& c : cas) {
        card_->ClearLog();
        traces_.Clear();
        if (c.forceSignature) card_->ForceStatusWordOnce(c.forceSignature);
        uint8_t resultat[8] = {};
        uint8_t nombre = 0xEE;
        EXPECT_EQ(usV1_Signature(num_, donnees.data(), static_cast<uint8_t>(donnees.size()), resultat, &nombre),
                  c.code);
        EXPECT_EQ(nombre, 0);
        ASSERT_EQ(card_->Log().size(), c.commandes) << std::hex << c.forceSignature;
        EXPECT_EQ(card_->Log()[0].command, signature);
        if (c.commandes == 2) {
            EXPECT_EQ(card_->Log()[1].command, HexBytes("BC C0 00 00 08"));
        }
        EXPECT_EQ(traces_.Messages("BRIMPCSC").back(), c.trace);
    }
}

// A generation-2 chip that also takes the class-BC signature: it keeps the data signed
// and gives their first 8 bytes, inverted, as the result.
class SigningOrvane2Card : public sim::Orvane2Card {
public:
    using sim::Orvane2Card::Orvane2Card;

protected:
    // Commands of other classes go to the base simulator. BC 80 stores the bytes after the 5-byte
    // header and answers 9000. Any other BC instruction returns the first 8 stored bytes inverted,
    // plus 9000, and at() throws if fewer than 8 bytes were stored.
    sim::Bytes Process(const sim::Bytes& command) override
    {
        if (command[0] != 0xBC) return sim::Orvane2Card::Process(command);
        if (command[1] == 0x80) {
            dernier_.assign(command.begin() + 5, command.end());
            return StatusWord(0x9000);
        }
        sim::Bytes reponse;
        for (size_t i = 0; i < 8; ++i) reponse.push_back(static_cast<uint8_t>(~dernier_.at(i)));
        reponse.push_back(0x90);
        reponse.push_back(0x00);
        return reponse;
    }

private:
    sim::Bytes dernier_;
};

// Data 01..08 inverted give FE..F7; the result holds 8 bytes and the second command is the GET
// RESPONSE.
TEST_F(Orvane2SessionTest, TheChipsResultIsTheSignature)
{
    card_ = fakepcsc::InsertCard("Lecteur A",
                                 std::make_unique<SigningOrvane2Card>(sim::ParseCardImage(Fixture("orvane2-r.card"))));
    ASSERT_EQ(L_Init("Lecteur A", 0, 100, 3, &num_), 0);
    ASSERT_EQ(C_Mst(num_, etat_, nullptr) & 0xFF, 0);
    ASSERT_EQ(Start(), 0);
    card_->ClearLog();
    const sim::Bytes donnees = HexBytes("01 02 03 04 05 06 07 08 09 0A");
    uint8_t resultat[8] = {};
    uint8_t nombre = 0;
    ASSERT_EQ(usV1_Signature(num_, donnees.data(), static_cast<uint8_t>(donnees.size()), resultat, &nombre), 0);
    EXPECT_EQ(nombre, 8);
    EXPECT_EQ(sim::Bytes(resultat, resultat + 8), HexBytes("FE FD FC FB FA F9 F8 F7"));
    ASSERT_EQ(card_->Log().size(), 2u);
    EXPECT_EQ(card_->Log()[1].command, HexBytes("BC C0 00 00 08"));
}

// Every zone found by a walk over all zones, with its decoded text.
struct ZoneLue {
    // operator== is defaulted, so two zone lists compare equal only when every field and text
    // match.
    uint16_t zone, chainage, rang;
    std::string texte;
    bool operator==(const ZoneLue&) const = default;
};

// Walks the zones with usV1_Premiere and then usV1_Suivante until a nonzero code, which must be 99
// at the end. Each zone is read with its layout's format, or "1O" when no layout is known, and the
// text is cut to longueurSortie.
std::vector<ZoneLue> LitToutesLesZones(uint16_t num)
{
    std::vector<ZoneLue> zones;
    EnregistrementZoneV1 trouve{0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    uint16_t code = usV1_Premiere(num, 0, &trouve);
    while (code == 0) {
        const sim::ZoneLayout* layout = sim::FindZoneLayout(trouve.zone);
        char sortie[256] = {};
        EnregistrementZoneV1 lu{trouve.zone,
                                trouve.chainage,
                                trouve.rang,
                                0,
                                0,
                                1,
                                layout ? layout->format.data() : "1O",
                                reinterpret_cast<uint8_t*>(sortie),
                                sizeof sortie,
                                0};
        EXPECT_EQ(usV1_Lecture(num, &lu), 0) << trouve.zone;
        zones.push_back({trouve.zone, trouve.chainage, trouve.rang, std::string(sortie, lu.longueurSortie)});
        code = usV1_Suivante(num, 0, &trouve);
    }
    EXPECT_EQ(code, 99);
    return zones;
}

TEST_F(Orvane2SessionTest, ZonesReadTheSameOnBothGenerations)
{
    const std::string image = Fixture("orvane2-r.card");
    // The zone sections of the generation-2 fixture, from "[zone 51]" to the end, seed a
    // generation-1 image so both cards hold the same zones.
    const std::string zones = image.substr(image.find("[zone 51]"));
    Insert(image);
    ASSERT_EQ(Start(), 0);
    const std::vector<ZoneLue> generation2 = LitToutesLesZones(num_);
    ASSERT_GE(generation2.size(), 6u);

    // The library and the V1 session are ended before the generation-1 card is inserted, so the
    // second walk starts fresh.
    FinBrimsel();
    LibereSessionV1();
    fakepcsc::RemoveCard("Lecteur A");
    auto card = MakePatchedCard(Orvane1Image({}, zones));
    fakepcsc::InsertCard("Lecteur A", std::move(card));
    ASSERT_EQ(L_Init("Lecteur A", 0, 100, 3, &num_), 0);
    ASSERT_EQ(C_Mst(num_, etat_, nullptr) & 0xFF, 0);
    ASSERT_EQ(ONOrvane1(num_, etat_[0], etat_[1], etat_[2], etat_[3]), 0);
    EXPECT_EQ(LitToutesLesZones(num_), generation2);
}

} // namespace
} // namespace catest
