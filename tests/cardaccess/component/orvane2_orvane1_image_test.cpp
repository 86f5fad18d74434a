// The image of the generation-1-compatible file "ORVANE 1": its load, reads served from
// it or from the card, and the cache control's states.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "cardaccess/cards/card_data.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "cardaccess/orvane2/orvane2_operations.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "tests/cardaccess/component/orvane2_card_fixture.h"
#include "tests/sim/orvane2/orvane2_card.h"

namespace {

using sim::Bytes;

// Starts the R card and copies the simulator's content of EF 2002, the file that
// MemFichierEFOrvane1V2 selects with 00 A4 02 0C 02 20 02, so each test can compare reads with the
// real bytes.
class Orvane1ImageTest : public Orvane2CardTest {
protected:
    void SetUp() override
    {
        Orvane2CardTest::SetUp();
        ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
        file_ = static_cast<sim::Orvane2Card*>(card_)->FileContent(0x2002);
        // The offsets in these tests (3956 - 44, 3957 and others) assume exactly this size.
        ASSERT_EQ(file_.size(), 3956u);
    }
    Bytes file_;
};

// After the load the image must equal the file's first longueurDonneesOrvane1 bytes. The image
// also records the card's serial number, 10 20 ... 80, which later cache checks compare.
TEST_F(Orvane1ImageTest, LoadsTheTableOfContentsAndTheDataArea)
{
    ASSERT_EQ(MemFichierEFOrvane1V2(num_), 0);
    EXPECT_EQ(Context().imageChargee, 1);
    EXPECT_GT(Context().longueurDonneesOrvane1, 0);
    const size_t data = Context().longueurDonneesOrvane1;
    EXPECT_EQ(Bytes(Context().imageOrvane1, Context().imageOrvane1 + data), Bytes(file_.begin(), file_.begin() + data));
    EXPECT_EQ(Bytes(Context().numSerieImage, Context().numSerieImage + 8),
              (Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}));
    const std::vector<std::string> commands = Commands();
    // The table's first block ends at 3,956 - 44 = 3,912 (0F48): 248 bytes from 0E50.
    const auto firstRead =
        std::find_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("00 B0", 0) == 0; });
    // The existing block comment gives the arithmetic: 3912 - 248 = 3664 = 0x0E50, so the table is
    // read backwards from its end in 248-byte blocks.
    ASSERT_NE(firstRead, commands.end());
    EXPECT_EQ(*firstRead, "00 B0 0E 50 F8");
    EXPECT_EQ(commands.front(), "00 A4 02 0C 02 20 02") << "the Orvane DF is kept, only the EF is selected";
    EXPECT_TRUE(TracedInOrder({"INFO = Lecture du fichier ORVANE 1", "INFO = Lecture de la table des matieres"}));
}

// Reads inside the loaded area send no command, but the last 44 bytes of the file are always read
// from the card, which costs one READ BINARY.
TEST_F(Orvane1ImageTest, ReadsComeFromTheImageExceptTheFilesLast44Bytes)
{
    ASSERT_EQ(MemFichierEFOrvane1V2(num_), 0);
    card_->ClearLog();
    uint8_t buffer[300];
    ASSERT_EQ(V2_LectureFichierEFOrvane1(num_, 10, 100, buffer), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 100), Bytes(file_.begin() + 10, file_.begin() + 110));
    EXPECT_EQ(CountIns(0xB0), 0u);

    ASSERT_EQ(V2_LectureFichierEFOrvane1(num_, 3956 - 44, 44, buffer), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 44), Bytes(file_.end() - 44, file_.end()));
    EXPECT_EQ(CountIns(0xB0), 1u);

    // Offset 3946 with length 11 ends at 3957, one byte past the 3956-byte file, so it is refused.
    // A start past the end is refused even with length 0.
    EXPECT_EQ(V2_LectureFichierEFOrvane1(num_, 3956 - 10, 11, buffer), BRIM_ERR_PARAMETRE);
    EXPECT_EQ(V2_LectureFichierEFOrvane1(num_, 3957, 0, buffer), BRIM_ERR_PARAMETRE);
    // Either trace form is accepted, with or without the "<= OUT" suffix.
    EXPECT_TRUE(Traced("V2_LectureFichierEFOrvane1 (ret = 0x0065) <= OUT") ||
                Traced("V2_LectureFichierEFOrvane1 (ret = 0x0065)"));
}

// The size is forced before any load. Above the image's capacity the load fails with the
// EF-INFOTECH code, marks nothing loaded and sends no READ BINARY.
TEST_F(Orvane1ImageTest, ASizeAboveTheImageIsRefused)
{
    Context().tailleFichierOrvane1 = 7959;
    EXPECT_EQ(MemFichierEFOrvane1V2(num_), BRIM_ERR_EF_INFOTECH);
    EXPECT_EQ(Context().imageChargee, 0);
    EXPECT_EQ(CountIns(0xB0), 0u);
}

// The control reports 1 when no image is loaded, 0 when the image is still valid, and 2 when it
// drops the image. A valid image costs only the serial-number read 00 CA 02 5A 08.
TEST_F(Orvane1ImageTest, CacheControlStates)
{
    uint16_t state = 99;
    ASSERT_EQ(ControleCacheEFOrvane1V2(num_, &state), 0);
    EXPECT_EQ(state, 1) << "no image loaded";

    ASSERT_EQ(MemFichierEFOrvane1V2(num_), 0);
    card_->ClearLog();
    ASSERT_EQ(ControleCacheEFOrvane1V2(num_, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"00 CA 02 5A 08"}));

    // The counter moved but EF-INFOTECH kept its date: still valid.
    Context().compteurEfInfotech ^= 0x55;
    ASSERT_EQ(ControleCacheEFOrvane1V2(num_, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Context().imageChargee, 1);

    // Another date: the image is dropped.
    Context().dateMajEfInfotech[3] ^= 0x01;
    ASSERT_EQ(ControleCacheEFOrvane1V2(num_, &state), 0);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(Context().imageChargee, 0);
    // A dropped image is filled with 0xFF, checked here at the first and last byte of
    // kTailleImageOrvane1.
    EXPECT_EQ(Context().imageOrvane1[0], 0xFF);
    EXPECT_EQ(Context().imageOrvane1[kTailleImageOrvane1 - 1], 0xFF);
}

// Flipping the stored serial makes it differ from the card's. The control then drops the image and
// rewrites the serial from the card, so byte 7 goes from 0x81 back to 0x80.
TEST_F(Orvane1ImageTest, AnotherCardDropsTheImageAndKeepsItsSerial)
{
    ASSERT_EQ(MemFichierEFOrvane1V2(num_), 0);
    Context().numSerieImage[7] ^= 0x01;
    uint16_t state = 99;
    ASSERT_EQ(ControleCacheEFOrvane1V2(num_, &state), 0);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(Context().imageChargee, 0);
    EXPECT_EQ(Context().numSerieImage[7], 0x80);
}

TEST_F(Orvane1ImageTest, ASerialReadAfterPowerOnAgainKeepsTheImageAndTheNewCounter)
{
    ASSERT_EQ(MemFichierEFOrvane1V2(num_), 0);
    Context().compteurEfInfotech = 0x4242;
    card_->ClearLog();
    // The first serial read fails with 6A88, so the count of two 0xCA commands shows that the read
    // was retried after the card was powered again.
    card_->ForceStatusWordOnce(0x6A88); // the first serial read fails; the card is powered again
    uint16_t state = 99;
    EXPECT_EQ(ControleCacheEFOrvane1V2(num_, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(CountIns(0xCA), 2u);
    EXPECT_EQ(Context().imageChargee, 1);
    // The stored counter is replaced by the card state's dernierCompteur, and the image stays
    // loaded.
    EXPECT_NE(Context().compteurEfInfotech, 0x4242);
    EXPECT_EQ(Context().compteurEfInfotech, CarteV2(num_)->dernierCompteur);
    // The selections were forgotten with the power-on: the date check selects anew.
    const std::vector<std::string> commands = Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "00 A4 04 0C 0B D2 50 00 00 02 4F 52 56 41 4E 45"),
              commands.end());
}

// debut and typeCarteLu are set first so the test can see that removing the card resets them. Then
// the control fails with state 255 and clears the image to 0xFF.
TEST_F(Orvane1ImageTest, ACardGoneDropsTheImageAndTheCardState)
{
    ASSERT_EQ(MemFichierEFOrvane1V2(num_), 0);
    DonneesCarteV2& v2 = *CarteV2(num_);
    v2.debut = num_;
    uint8_t type = 0;
    ASSERT_EQ(LectureTypeCarteV2(num_, &type), 0);
    fakepcsc::RemoveCard(kReader);
    uint16_t state = 99;
    EXPECT_NE(ControleCacheEFOrvane1V2(num_, &state), 0);
    EXPECT_EQ(state, 255);
    EXPECT_EQ(v2.debut, 0);
    EXPECT_EQ(v2.typeCarteLu, 0);
    EXPECT_EQ(Context().imageChargee, 0);
    EXPECT_EQ(Context().imageOrvane1[0], 0xFF);
}

// The image's scan of the table of contents takes each word's zone number alone: a
// zone-51 or end word that is hidden, or whose control bits are set, still bounds the
// data area (the generation-1 zone access, in contrast, numbers hidden zones above 0x80).
struct HiddenZoneCase {
    const char* name;
    const char* zone; // the section that gets the flag
    const char* flag;
};

// Each case loads the R card twice, once plain and once with one zone flagged, and compares the
// two data areas.
class Orvane1ImageHiddenZoneTest : public Orvane2CardTest, public ::testing::WithParamInterface<HiddenZoneCase> {
protected:
    // Inserts the flag as a line right after the "[section]" header of the R fixture, or returns
    // the text unchanged when section is null. An empty result means the header was not found,
    // which the test asserts against. A non-null section also needs a non-null flag.
    static std::string CardText(const char* section, const char* flag)
    {
        std::ifstream in(std::string(CARDSIM_FIXTURE_DIR) + "/orvane2-r.card");
        std::stringstream text;
        text << in.rdbuf();
        std::string card = text.str();
        if (section) {
            const std::string header = std::string("[") + section + "]\n";
            const size_t at = card.find(header);
            if (at == std::string::npos) return "";
            card.insert(at + header.size(), std::string(flag) + "\n");
        }
        return card;
    }
};

// The first load of the unmodified card gives the data length the flagged card must reproduce.
TEST_P(Orvane1ImageHiddenZoneTest, TheDataAreaIsBoundedWhateverTheWordsFlags)
{
    ASSERT_EQ(StartCard(CardText(nullptr, nullptr)) & 0xFF, 0);
    ASSERT_EQ(MemFichierEFOrvane1V2(num_), 0);
    const uint16_t plain = Context().longueurDonneesOrvane1;
    ASSERT_GT(plain, 0);

    const std::string text = CardText(GetParam().zone, GetParam().flag);
    ASSERT_FALSE(text.empty());
    // The library is ended and the card removed before the flagged card is inserted, so the image,
    // the session and the selections of the first card cannot carry over.
    FinBrimsel();
    fakepcsc::RemoveCard(kReader);
    ASSERT_EQ(StartCard(text) & 0xFF, 0);
    // The file is fetched again because the flag can change the file's bytes; the comparison must
    // use the flagged card's own content.
    const Bytes file = static_cast<sim::Orvane2Card*>(card_)->FileContent(0x2002);
    ASSERT_EQ(MemFichierEFOrvane1V2(num_), 0);
    EXPECT_EQ(Context().imageChargee, 1);
    EXPECT_EQ(Context().longueurDonneesOrvane1, plain);
    EXPECT_EQ(Bytes(Context().imageOrvane1, Context().imageOrvane1 + plain), Bytes(file.begin(), file.begin() + plain));
}

INSTANTIATE_TEST_SUITE_P(Words, Orvane1ImageHiddenZoneTest,
                         ::testing::Values(HiddenZoneCase{"Zone51Hidden", "zone 51", "hidden = yes"},
                                           HiddenZoneCase{"Zone51EntryInvalid", "zone 51", "entry_invalid = yes"},
                                           HiddenZoneCase{"Zone53Hidden", "zone 53", "hidden = yes"}),
                         [](const ::testing::TestParamInfo<HiddenZoneCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
