// The check of a loaded memory image against the card in the reader.
#include <gtest/gtest.h>

#include "cardaccess/orvane1/memory_access.h"
#include "tests/cardaccess/component/orvane1_card_fixture.h"

namespace catest {
namespace {

// A read of 0x10 bytes at address 0x20F8. It is the only command a control of the same card sends.
const sim::Bytes kLectureBlocSerie = HexBytes("BC B0 20 F8 10");
// Image offsets given to Byte and Patch are half the address carried in P1-P2: 0x20F8 gives
// 0x107C, and 0x0208 gives 0x104.
constexpr size_t kBlocSerie = 0x20F8 / 2;
constexpr size_t kZone52 = 0x0208 / 2; // orvane1.card: zone 52 right after zone 51
const std::string kTraceControleSerie = "INFO = Controle du num\xE9ro de s\xE9rie";
const std::string kTraceControleSop = "INFO = Controle de la date de mise \xE0 jour de la zone SOP";

class CacheControlTest : public Orvane1CardTest {
protected:
    void SetUp() override
    {
        Orvane1CardTest::SetUp();
        ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    }
    void Load()
    {
        uint8_t etat = 0;
        // Mode 2 must yield state 5. Logs and traces are then cleared so later checks see only the
        // control's own exchanges.
        ASSERT_EQ(usSCOT_Cache(num_, 2, &etat), 0);
        ASSERT_EQ(etat, 5);
        ClearLog();
        traces_.Clear();
    }
    struct Controle {
        uint16_t code;
        uint8_t etat;
    };
    Controle Control()
    {
        // 0x77 makes an unwritten state visible.
        uint8_t etat = 0x77;
        const uint16_t code = usSCOT_ControleCache(num_, &etat);
        return {code, etat};
    }
    // Whether a read of the data area is served from the image.
    bool ServedFromImage()
    {
        // A read at base_ that adds nothing to the card's log was answered without an APDU, that
        // is, from the image.
        const size_t avant = card_->Log().size();
        uint8_t octets[8];
        EXPECT_EQ(usSCOT_Lecture(num_, static_cast<uint16_t>(base_), sizeof octets, octets), 0);
        return card_->Log().size() == avant;
    }
    std::vector<std::string> Messages() { return traces_.Messages("BRIMSEL"); }
};

TEST_F(CacheControlTest, WithoutImageTheStateIs1AndNothingIsSent)
{
    // With no image loaded, the control returns code 0 and state 1 without talking to the card.
    EXPECT_EQ(Control().code, 0);
    EXPECT_EQ(Control().etat, 1);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(CacheControlTest, TheSameCardKeepsItsImageAfterOneSerialRead)
{
    Load();
    const Controle controle = Control();
    EXPECT_EQ(controle.code, 0);
    EXPECT_EQ(controle.etat, 0);
    EXPECT_EQ(Commands(), std::vector<sim::Bytes>{kLectureBlocSerie});
    EXPECT_TRUE(ContainsInOrder(Messages(), {ReaderColumn(num_, kTraceControleSerie)}));
    EXPECT_TRUE(ServedFromImage());
}

TEST_F(CacheControlTest, ControlBitsOfTheSerialBlockDropTheImageAndTheSession)
{
    struct Cas {
        size_t octet;
        uint8_t valeur;
    };
    for (const Cas& c : {Cas{0, 0x40}, Cas{12, 0x80}}) {
        card_->ClearPatches();
        // The previous pass ended the session, so each pass clears the patches and opens it again
        // before loading.
        ASSERT_EQ(ONOrvane1(num_, etat_[0], etat_[1], etat_[2], etat_[3]) & 0xFF, 0);
        Load();
        // Setting bit 0x40 of byte 0 or bit 0x80 of byte 12 gives state 255 with code 0. It traces
        // ERR_BIT_SYSTEME, ends the session with 96, and drops the image.
        card_->Patch(kBlocSerie + c.octet, {static_cast<uint8_t>(card_->Byte(kBlocSerie + c.octet) | c.valeur)});
        const Controle controle = Control();
        EXPECT_EQ(controle.code, 0) << "byte " << c.octet;
        EXPECT_EQ(controle.etat, 255) << "byte " << c.octet;
        EXPECT_TRUE(ContainsInOrder(Messages(), {ReaderColumn(num_, "ERR_BIT_SYSTEME")}));
        EXPECT_EQ(ControleSessionV1(num_), 96);
        EXPECT_FALSE(ServedFromImage());
    }
}

TEST_F(CacheControlTest, AnotherSerialNumberDropsTheImage)
{
    Load();
    // Flipping bit 0x20 of serial byte 15 gives state 2. The session is kept and the image
    // dropped, so the next control reports 1.
    card_->Patch(kBlocSerie + 15, {static_cast<uint8_t>(card_->Byte(kBlocSerie + 15) ^ 0x20)});
    const Controle controle = Control();
    EXPECT_EQ(controle.code, 0);
    EXPECT_EQ(controle.etat, 2);
    EXPECT_EQ(Commands(), std::vector<sim::Bytes>{kLectureBlocSerie});
    EXPECT_EQ(ControleSessionV1(num_), 0) << "a changed card keeps its session";
    EXPECT_FALSE(ServedFromImage());
    EXPECT_EQ(Control().etat, 1);
}

// The card is taken out and put back: the reader's counter moves.
class CardBackTest : public CacheControlTest {
protected:
    void TakeOutAndBack()
    {
        // Removal and reinsertion move the reader's counter, which makes the control compare the
        // SOP zone as well.
        fakepcsc::RemoveCard("Lecteur A");
        fakepcsc::ReinsertCard("Lecteur A");
    }
};

TEST_F(CardBackTest, SameSopZoneKeepsTheImageAndTheNewCounter)
{
    Load();
    TakeOutAndBack();
    Controle controle = Control();
    EXPECT_EQ(controle.code, 0);
    EXPECT_EQ(controle.etat, 0);
    const std::vector<sim::Bytes> commandes = Commands();
    ASSERT_FALSE(commandes.empty());
    // The SOP check reads 12 bytes at 0x0208, the zone at kZone52.
    EXPECT_EQ(commandes.back(), HexBytes("BC B0 02 08 0C"));
    EXPECT_TRUE(ContainsInOrder(Messages(), {ReaderColumn(num_, kTraceControleSop)}));
    EXPECT_TRUE(ServedFromImage());
    ClearLog();
    controle = Control();
    EXPECT_EQ(controle.etat, 0);
    // A second control sends only the serial read, which shows the moved counter was stored.
    EXPECT_EQ(Commands(), std::vector<sim::Bytes>{kLectureBlocSerie}) << "the counter was kept";
}

TEST_F(CardBackTest, ChangedSopZoneDropsTheImage)
{
    Load();
    TakeOutAndBack();
    // Flipping one bit of byte 11 in zone 52 makes the SOP comparison fail.
    card_->Patch(kZone52 + 11, {static_cast<uint8_t>(card_->Byte(kZone52 + 11) ^ 0x01)});
    const Controle controle = Control();
    EXPECT_EQ(controle.code, 0);
    EXPECT_NE(controle.etat, 0);
    EXPECT_FALSE(ServedFromImage());
}

TEST_F(CacheControlTest, ACardThatNoLongerAnswersEndsTheImageAndTheSession)
{
    // The reader's error is answered (only a mute card's 68 and the control bits' 129
    // are answered as 0).
    Load();
    // A mute card makes the reader fail with 192, which is returned along with state 255. The
    // session is ended and, as the next control shows, the image is dropped.
    card_->SetMute(true);
    const Controle controle = Control();
    EXPECT_EQ(controle.code, 192);
    EXPECT_EQ(controle.etat, 255);
    EXPECT_EQ(ControleSessionV1(num_), 96);
    card_->SetMute(false);
    EXPECT_EQ(Control().etat, 1) << "the image was dropped";
}

} // namespace
} // namespace catest
