// The memory image of the generation-1 data area: complete and step-by-step loading,
// reads served from it, its bounds, and malformed tables of contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane1/zone_access.h"
#include "tests/cardaccess/component/orvane1_card_fixture.h"
#include "tests/sim/orvane1/test_zone_decoder.h"

namespace catest {
namespace {

// Builds the card's 5-byte read command: BC B0, the nibble address's high and low bytes, then a
// byte count. For example, Lecture(0x17B0, 40) gives BC B0 17 B0 28. The address counts nibbles,
// so one byte read covers two address units.
sim::Bytes Lecture(int adresse, int nombre)
{
    return sim::Bytes{0xBC, 0xB0, static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse),
                      static_cast<uint8_t>(nombre)};
}

class MemoryImageTest : public Orvane1CardTest {
protected:
    void Start(const std::string& image = Orvane1Image())
    {
        // Only the low byte of the start result is checked, because the high byte carries ATR
        // warnings.
        ASSERT_EQ(InsertAndStart(MakePatchedCard(image)) & 0xFF, 0);
    }
    // The address after the data: the end word's address field.
    int FinDonnees() const
    {
        // The loop has no upper bound, so it must only run on a table that holds an end word, as
        // the fixture's unpatched table does.
        for (int i = 0;; ++i) {
            const std::vector<uint8_t> mot = TocWord(i);
            const simtest::TocEntry entree = simtest::DecodeTocWord(mot.data());
            if (simtest::IsEndWord(entree)) return entree.address;
        }
    }
    // The reads a complete loading sends: the table blocks down to the end word, the
    // data in chunks of 248 bytes, then the serial block.
    std::vector<sim::Bytes> LecturesChargement(int blocs) const
    {
        std::vector<sim::Bytes> attendu;
        // Table blocks are 40 bytes (80 nibbles), read downward from the end address. With end_
        // 0x1800 and two blocks, the reads are at 0x17B0 and then 0x1760.
        for (int j = 0; j < blocs; ++j) attendu.push_back(Lecture(end_ - 80 * (j + 1), 40));
        // The data length in bytes is half the nibble span, and each chunk starts 2*fait nibbles
        // above the base. For example, 600 bytes give reads of 248, 248 and 104 bytes.
        const int longueur = (FinDonnees() - base_) / 2;
        for (int fait = 0; fait < longueur; fait += 248)
            attendu.push_back(Lecture(base_ + 2 * fait, std::min(248, longueur - fait)));
        // The serial block is 16 bytes at nibble 0x20F8 and is read last, whatever the base and
        // end.
        attendu.push_back(Lecture(0x2118 - 0x20, 16));
        return attendu;
    }
    // Type 2 runs the whole loading in one call, and type 1 takes one step per call, as the states
    // gathered by the tests below show.
    uint16_t Cache(uint16_t type, uint8_t* etat) { return usSCOT_Cache(num_, type, etat); }
};

TEST_F(MemoryImageTest, CompleteLoadingReadsTheTableTheDataAndTheSerialNumber)
{
    Start();
    uint8_t etat = 0;
    ASSERT_EQ(Cache(2, &etat), 0);
    // State 5 marks a finished image; the failure tests below get 255.
    EXPECT_EQ(etat, 5);
    // orvane1.card holds 16 zones and the end word: two 40-byte table blocks.
    EXPECT_EQ(Commands(), LecturesChargement(2));
}

TEST_F(MemoryImageTest, ALoadedImageServesEveryZoneWithoutACardCommand)
{
    Start();
    uint8_t etat = 0;
    ASSERT_EQ(Cache(2, &etat), 0);
    ClearLog();
    // Clearing both logs means the checks below see only what the zone walk does.
    traces_.Clear();
    EnregistrementZoneV1 enregistrement{0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    ASSERT_EQ(usV1_Premiere(num_, 0, &enregistrement), 0);
    int zones = 0;
    // Each pass reads the zone the search currently points at. The walk ends when usV1_Suivante
    // answers non-zero after the last zone.
    do {
        uint8_t sortie[512];
        EnregistrementZoneV1 lu{enregistrement.zone,
                                enregistrement.chainage,
                                enregistrement.rang,
                                0,
                                0,
                                2,
                                nullptr,
                                sortie,
                                sizeof sortie,
                                0};
        ASSERT_EQ(usV1_Lecture(num_, &lu), 0);
        ++zones;
    } while (usV1_Suivante(num_, 0, &enregistrement) == 0);
    EXPECT_EQ(zones, 16);
    EXPECT_TRUE(Commands().empty());
    // This trace shows that the first table block, at 0x17b0, was served from the image rather
    // than from the card.
    EXPECT_TRUE(ContainsInOrder(traces_.Messages("BRIMSEL"), {ReaderColumn(num_, "    (INFO = Lecture des donn\xE9"
                                                                                 "es en cache : 40 octets \xE0 "
                                                                                 "l'adresse 0x17b0 )")}));
}

TEST_F(MemoryImageTest, StepByStepLoadingGivesTheSameImage)
{
    Start();
    std::vector<uint8_t> etats;
    uint8_t etat = 0;
    // The 40-call bound keeps a loading that never finishes from looping forever; the loop stops
    // on the first final state.
    for (int appel = 0; appel < 40 && etat != 5 && etat != 255; ++appel) {
        ASSERT_EQ(Cache(1, &etat), 0);
        etats.push_back(etat);
    }
    // There is one state 3 per 248-byte chunk, rounded up. For example, 600 bytes give (600 + 247)
    // / 248 = 3 chunks and the states 2, 2, 3, 3, 3, 4, 5. That is one call more than there are
    // reads, because the first type-1 call only starts the scan.
    const int morceaux = ((FinDonnees() - base_) / 2 + 247) / 248;
    std::vector<uint8_t> attendu = {2, 2, 3};
    attendu.insert(attendu.end(), morceaux - 1, 3);
    attendu.push_back(4);
    attendu.push_back(5);
    EXPECT_EQ(etats, attendu);
    EXPECT_EQ(Commands(), LecturesChargement(2));
    ClearLog();
    uint8_t octets[200];
    // A 200-byte read at the base must match card memory byte for byte with no command sent, so
    // the step-by-step image equals the card's data.
    ASSERT_EQ(usSCOT_Lecture(num_, static_cast<uint16_t>(base_), sizeof octets, octets), 0);
    EXPECT_EQ(sim::Bytes(octets, octets + sizeof octets), card_->Bytes(base_ / 2, sizeof octets));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(MemoryImageTest, TheImageEndsAtTheEndAddress)
{
    Start();
    uint8_t etat = 0;
    ASSERT_EQ(Cache(2, &etat), 0);
    ClearLog();
    uint8_t octets[40];
    // end_ - 80 nibbles addresses the last 40 bytes below the end, which are byte offsets end_/2 -
    // 40 up to end_/2 - 1.
    ASSERT_EQ(usSCOT_Lecture(num_, static_cast<uint16_t>(end_ - 80), 40, octets), 0);
    EXPECT_TRUE(Commands().empty()) << "the image's last 40 bytes";
    EXPECT_EQ(sim::Bytes(octets, octets + 40), card_->Bytes(end_ / 2 - 40, 40));
    // Two nibbles higher, the read runs one byte past the image, and the whole read goes to the
    // card rather than being split.
    ASSERT_EQ(usSCOT_Lecture(num_, static_cast<uint16_t>(end_ - 78), 40, octets), 0);
    EXPECT_EQ(Commands(), std::vector<sim::Bytes>{Lecture(end_ - 78, 40)}) << "one byte further";
    ClearLog();
    // base_ - 2 starts one byte below the image, which also sends the whole read to the card.
    ASSERT_EQ(usSCOT_Lecture(num_, static_cast<uint16_t>(base_ - 2), 4, octets), 0);
    EXPECT_EQ(Commands(), std::vector<sim::Bytes>{Lecture(base_ - 2, 4)}) << "below the base";
}

// The complete loading sets the two image bytes after each data chunk back to 0xFF: past
// the data's end the image holds none of what the table scan copied there.
TEST_F(MemoryImageTest, CompleteLoadingClearsTheTwoBytesAfterTheData)
{
    // The end word moved down into the table's lowest block, over two bytes of 12 34.
    std::unique_ptr<PatchedOrvane1Card> card = MakePatchedCard(Orvane1Image());
    // fin lies 160 nibbles below the end (0x1760 for 0x1800), at the start of the lower of the
    // fixture's two table blocks. The table scan therefore reads the 12 34 into the image before
    // the data loading runs.
    const int fin = end_ - 160;
    // Entries are 4 bytes each and are stored downward from the end address, so entry 0 starts at
    // byte end_/2 - 4.
    const auto mot = [&](int index) { return card->Bytes(static_cast<size_t>(end_ / 2 - 4 * (index + 1)), 4); };
    int indexFin = 0;
    while (!simtest::IsEndWord(simtest::DecodeTocWord(mot(indexFin).data()))) ++indexFin;
    sim::Bytes motFin = mot(indexFin);
    // The address field is the low 6 bits of the third byte plus the whole fourth byte; the top
    // two bits are kept. For fin 0x1760, this writes 0x17 and 0x60.
    motFin[2] = static_cast<uint8_t>((motFin[2] & 0xC0) | (fin >> 8));
    motFin[3] = static_cast<uint8_t>(fin);
    card->Patch(static_cast<size_t>(end_ / 2 - 4 * (indexFin + 1)), motFin);
    card->Patch(static_cast<size_t>(fin / 2), {0x12, 0x34});
    ASSERT_EQ(InsertAndStart(std::move(card)) & 0xFF, 0);
    uint8_t etat = 0;
    ASSERT_EQ(Cache(2, &etat), 0);
    ASSERT_EQ(etat, 5);
    ClearLog();
    uint8_t octets[4] = {};
    ASSERT_EQ(usSCOT_Lecture(num_, static_cast<uint16_t>(fin), 4, octets), 0);
    EXPECT_TRUE(Commands().empty()) << "read from the image";
    EXPECT_EQ(sim::Bytes(octets, octets + 2), (sim::Bytes{0xFF, 0xFF}));
}

struct TableMalformee {
    // Used only to name the test instances.
    const char* nom;
    // Patches of the card's table (entry index, word).
    std::vector<std::pair<int, sim::Bytes>> mots;
};

// Each malformed table runs with both loading types, 1 and 2, giving six tests.
class MalformedTableTest : public MemoryImageTest,
                           public ::testing::WithParamInterface<std::tuple<TableMalformee, uint16_t>> {};

TEST_P(MalformedTableTest, LoadingAnswers34AndKeepsNothing)
{
    const auto& [table, type] = GetParam();
    std::unique_ptr<PatchedOrvane1Card> card = MakePatchedCard(Orvane1Image());
    // Entry index sits at byte end_/2 - 4*(index+1), so entry 3 starts at end_/2 - 16.
    for (const auto& [index, mot] : table.mots) card->Patch(static_cast<size_t>(end_ / 2 - 4 * (index + 1)), mot);
    ASSERT_EQ(InsertAndStart(std::move(card)) & 0xFF, 0);
    uint8_t etat = 0;
    uint16_t code = 0;
    // Calls stop on the first non-zero code or final state. Type 2 stops after one call, while
    // type 1 goes on until the scan meets the bad word.
    for (int appel = 0; appel < 40 && code == 0 && etat != 5 && etat != 255; ++appel) code = Cache(type, &etat);
    EXPECT_EQ(code, 34);
    EXPECT_EQ(etat, 255);
    ClearLog();
    uint8_t octets[4];
    ASSERT_EQ(usSCOT_Lecture(num_, static_cast<uint16_t>(base_), 4, octets), 0);
    // After the failure, a read at the base goes to the card exactly as requested, so nothing
    // already read into the image is served.
    EXPECT_EQ(Commands(), std::vector<sim::Bytes>{Lecture(base_, 4)}) << "nothing is served from a failed image";
}

const sim::Bytes kMotFF = {0xFF, 0xFF, 0xFF, 0xFF};
// Zone 52 visible, chaining FF, at the base; zone 53 in place of zone 52.
const sim::Bytes kMotZone52 = {0x2D, 0x3F, 0xC2, 0x00};
const sim::Bytes kMotZone53 = {0x2D, 0x7F, 0xC2, 0x00};

// The three tables are: four FF bytes at entry 3; a second zone 52 word at entry 2 beside the real
// one at entry 1; and entry 1 turned into zone 53, so that no zone 52 is left.
INSTANTIATE_TEST_SUITE_P(Tables, MalformedTableTest,
                         ::testing::Combine(::testing::Values(TableMalformee{"WordOfFourFF", {{3, kMotFF}}},
                                                              TableMalformee{"TwoZone52", {{2, kMotZone52}}},
                                                              TableMalformee{"NoZone52", {{1, kMotZone53}}}),
                                            ::testing::Values(uint16_t{1}, uint16_t{2})),
                         [](const ::testing::TestParamInfo<std::tuple<TableMalformee, uint16_t>>& info) {
                             // Names join the table name and the type, for example TwoZone52Type2.
                             return std::string(std::get<0>(info.param).nom) + "Type" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A card whose table has no end word: everything from the base to the table reads as
// words of zeros.
std::unique_ptr<PatchedOrvane1Card> CarteSansMotFin(int base, int end, int entreesGardees)
{
    std::unique_ptr<PatchedOrvane1Card> card = MakePatchedCard(Orvane1Image());
    // With base 0x0200, end 0x1800 and 16 kept entries, 0x1600 / 2 - 64 = 2752 bytes are zeroed.
    // The 16 zone words stay, while the end word and everything below it become zero.
    card->Patch(static_cast<size_t>(base / 2),
                sim::Bytes(static_cast<size_t>((end - base) / 2 - 4 * entreesGardees), 0));
    return card;
}

TEST_F(MemoryImageTest, ATableWithoutEndWordStopsAtTheBase)
{
    for (uint16_t type : {uint16_t{2}, uint16_t{1}}) {
        SCOPED_TRACE(type);
        // Ending the library and removing the card gives each type a fresh reader and no leftover
        // image.
        FinBrimsel();
        fakepcsc::RemoveCard("Lecteur A");
        ASSERT_EQ(InsertAndStart(CarteSansMotFin(base_, end_, 16)) & 0xFF, 0);
        uint8_t etat = 0;
        uint16_t code = 0;
        // The 200-call bound leaves room for the 70 table reads a step-by-step scan makes here.
        for (int appel = 0; appel < 200 && code == 0 && etat != 5 && etat != 255; ++appel) code = Cache(type, &etat);
        EXPECT_EQ(code, 34);
        EXPECT_EQ(etat, 255);
        const std::vector<sim::Bytes> commandes = Commands();
        // The scan reads every whole 80-nibble block from the end down toward the base: (0x1800 -
        // 0x0200) / 80 = 70 blocks, the last at 0x0220. The 32 nibbles below that block are never
        // read.
        ASSERT_EQ(commandes.size(), static_cast<size_t>((end_ - base_) / 80));
        for (const sim::Bytes& commande : commandes)
            EXPECT_GE(commande[2] << 8 | commande[3], base_) << "no read below the data area";
    }
}

TEST_F(MemoryImageTest, ASearchOverATableWithoutEndWordEndsAfter256Entries)
{
    ASSERT_EQ(InsertAndStart(CarteSansMotFin(base_, end_, 16)) & 0xFF, 0);
    EnregistrementZoneV1 enregistrement{99, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    // Zone 99 is not in the table, so the type-1 search scans 256 entries of 4 bytes, which is
    // 1024 bytes or 26 blocks of 40 bytes.
    EXPECT_EQ(usV1_Premiere(num_, 1, &enregistrement), 99);
    EXPECT_EQ(Commands().size(), 26u) << "256 entries in 40-byte blocks";
}

// The data area from nibble 0x0010 with its table ending at `fin`: zone 51, zone 52
// (the card's own data) and the end word after them.
std::unique_ptr<PatchedOrvane1Card> CarteEnHautDeMemoire(int fin)
{
    std::unique_ptr<PatchedOrvane1Card> card = MakePatchedCard(Orvane1Image());
    // Bytes 1-2 of this block are patched to 0x0010 and bytes 5-6 to fin, so the card reports a
    // data area from 0x0010 with its table ending at fin.
    const size_t fabrication = (0x2118 - 0x50) / 2;
    card->Patch(fabrication + 1, {0x00, 0x10});
    card->Patch(fabrication + 5, {static_cast<uint8_t>(fin >> 8), static_cast<uint8_t>(fin)});
    const sim::Bytes zone51 = card->Bytes(0x0200 / 2, 4);
    // Zone 51's 4 bytes and zone 52's 12 bytes are copied from the fixture so that their contents
    // stay valid at the new addresses.
    const sim::Bytes zone52 = card->Bytes(0x0208 / 2, 12);
    card->Patch(0x0010 / 2, zone51);
    card->Patch(0x0018 / 2, zone52);
    const size_t table = static_cast<size_t>(fin / 2);
    // Three words sit below fin: zone 51 at 0x0010, zone 52 eight nibbles later at 0x0018, and the
    // end word at 0x0030. That makes 16 data bytes.
    card->Patch(table - 4, {0x2C, 0xFF, 0xC0, 0x10});
    card->Patch(table - 8, {0x2D, 0x3F, 0xC0, 0x18});
    card->Patch(table - 12, {0x3F, 0xFF, 0xC0, 0x30});
    return card;
}

TEST_F(MemoryImageTest, TheTableMayEndAtTheImagesLastByte)
{
    // The fixture's base and end are set to follow the moved data area.
    base_ = 0x0010;
    end_ = 0x8010;
    ASSERT_EQ(InsertAndStart(CarteEnHautDeMemoire(end_)) & 0xFF, 0);
    uint8_t etat = 0;
    ASSERT_EQ(Cache(2, &etat), 0);
    EXPECT_EQ(etat, 5);
    // One table block is enough because the end word is entry 2; it is followed by the 16 data
    // bytes and the serial block.
    EXPECT_EQ(Commands(), (std::vector<sim::Bytes>{Lecture(0x7FC0, 40), Lecture(0x0010, 16), Lecture(0x20F8, 16)}));
    ClearLog();
    uint8_t octets[40];
    // 0x7FC0 is 80 nibbles below 0x8010, so these are the image's last 40 bytes; 0x7FC2 runs one
    // byte past and goes to the card.
    ASSERT_EQ(usSCOT_Lecture(num_, 0x7FC0, 40, octets), 0);
    EXPECT_TRUE(Commands().empty()) << "the image's last 40 bytes";
    EXPECT_EQ(sim::Bytes(octets, octets + 40), card_->Bytes(0x7FC0 / 2, 40));
    ASSERT_EQ(usSCOT_Lecture(num_, 0x7FC2, 40, octets), 0);
    EXPECT_EQ(Commands(), std::vector<sim::Bytes>{Lecture(0x7FC2, 40)});
}

TEST_F(MemoryImageTest, ATablePastTheImageIsRefusedBeforeAnyRead)
{
    base_ = 0x0010;
    // This end is two nibbles above the accepted 0x8010, which puts the table one byte past what
    // the image can hold.
    end_ = 0x8012;
    ASSERT_EQ(InsertAndStart(CarteEnHautDeMemoire(end_)) & 0xFF, 0);
    for (uint16_t type : {uint16_t{2}, uint16_t{1}, uint16_t{1}}) {
        uint8_t etat = 0;
        const uint16_t code = Cache(type, &etat);
        if (type == 1 && etat == 2) continue; // the first step only starts the scan
        EXPECT_EQ(code, 34);
        EXPECT_EQ(etat, 255);
    }
    // Neither type sent a read, because the end is refused before any table scan.
    EXPECT_TRUE(Commands().empty());
}

} // namespace
} // namespace catest
