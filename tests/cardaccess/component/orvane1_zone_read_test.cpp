// The zone read on a generation-1 card: every zone of the card as its words hold it,
// the three decode modes, the output's capacity, and the 512-byte bound.
#include <gtest/gtest.h>

#include "cardaccess/orvane1/zone_access.h"
#include "tests/cardaccess/component/orvane1_card_fixture.h"
#include "tests/sim/orvane1/test_zone_decoder.h"
#include "tests/sim/orvane1/zone_layout.h"

namespace catest {
namespace {

class ZoneReadTest : public Orvane1CardTest {
protected:
    // The data words of table entry `index`, as the card holds them.
    sim::Bytes DonneesEntree(int index) const
    {
        // An entry's data runs from its own table word's address up to the next entry's address;
        // halving turns these addresses into byte offsets, so addresses 0x40 and 0x48 give 4 bytes
        // from byte 0x20.
        const std::vector<uint8_t> mot = TocWord(index);
        const std::vector<uint8_t> suivant = TocWord(index + 1);
        const int adresse = simtest::DecodeTocWord(mot.data()).address;
        const int fin = simtest::DecodeTocWord(suivant.data()).address;
        return card_->Bytes(static_cast<size_t>(adresse / 2), static_cast<size_t>((fin - adresse) / 2));
    }
    uint16_t Lire(EnregistrementZoneV1& enregistrement) { return usV1_Lecture(num_, &enregistrement); }
    void Cherche(uint16_t zone)
    {
        // Mode 1 searches by zone alone; a read needs a search in progress, as the search tests
        // show with code 96.
        EnregistrementZoneV1 enregistrement{zone, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
        ASSERT_EQ(usV1_Premiere(num_, 1, &enregistrement), 0);
    }
};

// Walks the table with mode 0, which yields each entry in table order, so the running index is the
// entry just found and DonneesEntree(index) gives its raw words.
TEST_F(ZoneReadTest, EveryZoneReadsAsItsWordsHoldIt)
{
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    EnregistrementZoneV1 trouve{0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    ASSERT_EQ(usV1_Premiere(num_, 0, &trouve), 0);
    int index = 0;
    do {
        // The expected text comes from the simulator's own layout and the test decoder run on the
        // raw words, not from the code under test.
        const sim::ZoneLayout* layout = sim::FindZoneLayout(trouve.zone);
        ASSERT_NE(layout, nullptr) << trouve.zone;
        const std::string format(layout->format);
        const auto attendu = simtest::DecodeZone(DonneesEntree(index), format);
        ASSERT_TRUE(attendu.has_value()) << trouve.zone;
        char sortie[256];
        // Zone, chaining and rank come from the search; mode 1 asks for decoded text in the
        // layout's format, with a 256-byte output and a length of 0 to be filled in.
        EnregistrementZoneV1 lu{trouve.zone,
                                trouve.chainage,
                                trouve.rang,
                                9,
                                9,
                                1,
                                format.c_str(),
                                reinterpret_cast<uint8_t*>(sortie),
                                sizeof sortie,
                                0};
        ASSERT_EQ(Lire(lu), 0) << trouve.zone;
        EXPECT_EQ(std::string(sortie, lu.longueurSortie), attendu->text) << "zone " << trouve.zone;
        EXPECT_EQ(lu.donneesValides, attendu->valid ? 1 : 0);
        EXPECT_EQ(lu.entreeValide, 1);
        ++index;
    } while (usV1_Suivante(num_, 0, &trouve) == 0);
    // The default image holds 16 entries, so the walk must stop after exactly that many.
    EXPECT_EQ(index, 16);
}

TEST_F(ZoneReadTest, RawModeGivesTheZoneBytesAndCopyModeItsDataBits)
{
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    Cherche(53);
    uint8_t sortie[64] = {};
    // Mode 2 with no format gives the raw bytes; zone 53 is the third entry, index 2, in the
    // default image.
    EnregistrementZoneV1 brut{53, 0xFF, 0, 9, 9, 2, nullptr, sortie, sizeof sortie, 0};
    ASSERT_EQ(Lire(brut), 0);
    EXPECT_EQ(sim::Bytes(sortie, sortie + brut.longueurSortie), DonneesEntree(2));

    // 30 data bits per word, the two control bits dropped: zone 51 "1000" begins 10 00.
    Cherche(51);
    uint8_t bits[8] = {};
    EnregistrementZoneV1 copie{51, 0xFF, 0, 9, 9, 0, nullptr, bits, sizeof bits, 0};
    ASSERT_EQ(Lire(copie), 0);
    // Four digits of "1000" fill 2 output bytes, yet the length reported is 4.
    EXPECT_EQ(copie.longueurSortie, 4);
    EXPECT_EQ(bits[0], 0x10);
    EXPECT_EQ(bits[1], 0x00);
    EXPECT_EQ(copie.donneesValides, 1);
}

TEST_F(ZoneReadTest, AnOutputTooSmallIsADecodingError)
{
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    Cherche(51);
    struct Cas {
        uint16_t mode;
        uint16_t capacite;
        uint16_t code;
    };
    // "4N" needs 4 characters and the terminator; the raw zone 4 bytes.
    const Cas cas[] = {{1, 4, 128}, {1, 5, 0}, {2, 3, 100}, {2, 4, 0}};
    for (const Cas& c : cas) {
        char sortie[8] = {};
        // The output length is seeded with 77 so a failed read that still writes a length is
        // caught.
        EnregistrementZoneV1 lu{51, 0xFF, 0, 9, 9, c.mode, "4N", reinterpret_cast<uint8_t*>(sortie), c.capacite, 77};
        EXPECT_EQ(Lire(lu), c.code) << c.mode << "/" << c.capacite;
        if (c.code != 0) {
            EXPECT_EQ(lu.longueurSortie, 77) << "nothing written on failure";
        }
    }
}

// Zone 51 made `mots` words long by moving entry 1's address.
std::unique_ptr<PatchedOrvane1Card> CarteZone51Longue(int base, int end, int mots)
{
    std::unique_ptr<PatchedOrvane1Card> card = MakePatchedCard(Orvane1Image());
    const size_t entree1 = static_cast<size_t>(end / 2 - 8);
    const int adresse = base + 8 * mots;
    sim::Bytes mot = card->Bytes(entree1, 4);
    mot[2] = static_cast<uint8_t>((mot[2] & 0xC0) | (adresse >> 8));
    mot[3] = static_cast<uint8_t>(adresse);
    card->Patch(entree1, mot);
    return card;
}

TEST_F(ZoneReadTest, A512ByteZoneIsReadIn248ByteChunksAndALongerOneRefused)
{
    ASSERT_EQ(InsertAndStart(CarteZone51Longue(base_, end_, 128)) & 0xFF, 0);
    Cherche(51);
    ClearLog();
    uint8_t sortie[512];
    EnregistrementZoneV1 lu{51, 0xFF, 0, 9, 9, 2, nullptr, sortie, sizeof sortie, 0};
    ASSERT_EQ(Lire(lu), 0);
    EXPECT_EQ(lu.longueurSortie, 512);
    // 512 bytes go as 248, 248 and 16 (F8, F8, 10); the offset steps by 0x1F0, 496, twice 248, so
    // offsets use the same halved units as the table: 0x200, 0x3F0, 0x5E0.
    EXPECT_EQ(Commands(), (std::vector<sim::Bytes>{HexBytes("BC B0 02 00 F8"), HexBytes("BC B0 03 F0 F8"),
                                                   HexBytes("BC B0 05 E0 10")}));
    EXPECT_EQ(sim::Bytes(sortie, sortie + 512), card_->Bytes(base_ / 2, 512));

    // The session is ended and the card removed before a second card goes into the same reader.
    FinBrimsel();
    fakepcsc::RemoveCard("Lecteur A");
    ASSERT_EQ(InsertAndStart(CarteZone51Longue(base_, end_, 129)) & 0xFF, 0);
    Cherche(51);
    ClearLog();
    // 129 words is 516 bytes, over both the 512-byte bound and the 512-byte output; the read fails
    // with 100 before sending any command.
    EXPECT_EQ(Lire(lu), 100);
    EXPECT_TRUE(Commands().empty());
}

} // namespace
} // namespace catest
