/*
 * Checks the Orvane1 simulator end to end through its command interface, using the fixture cards
 * PoweredCard loads and small inline images. Read sends one BC B0 command and strips the status
 * word. ReadZones builds on it to walk the table of contents and decode each zone with the format
 * registered for its number. The tests cover the recognition answers, zones read back through the
 * table, blank and invalidated fixtures, status handling with the result register, and images the
 * constructor must refuse.
 */
#include "tests/sim/orvane1/orvane1_card.h"

#include <map>

#include <gtest/gtest.h>

#include "tests/sim/card_models.h"
#include "tests/sim/orvane1/test_zone_decoder.h"
#include "tests/sim/orvane1/zone_layout.h"
#include "tests/sim/pki/crypto.h"
#include "tests/sim/sim_test_support.h"

using sim::Bytes;
using simtest::Ok;
using simtest::PoweredCard;

namespace {

// BC B0 read of `count` bytes at nibble address `address`; the status must be 90 00.
Bytes Read(sim::CardSimulator& card, int address, int count)
{
    const auto answer = card.Transmit({0xBC, 0xB0, static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(count)});
    // A short or failing answer fails the expectation here. The caller then gets fewer bytes than
    // it asked for, which ReadZones uses to stop.
    EXPECT_TRUE(answer && answer->size() == static_cast<std::size_t>(count) + 2 && (*answer)[count] == 0x90);
    // Strips the two status bytes, so an error answer such as 6B00 becomes an empty vector.
    if (!answer || answer->size() < 2) return {};
    return Bytes(answer->begin(), answer->end() - 2);
}

// One table entry with its decoded zone; the end word is stored with an empty decoding.
struct ZoneOnCard {
    simtest::TocEntry entry;
    simtest::DecodedZone decoded;
};

// Walks the table of contents below the end address, as the reading side does, and
// decodes every zone with its format.
std::vector<ZoneOnCard> ReadZones(sim::CardSimulator& card, int end)
{
    std::vector<simtest::TocEntry> toc;
    // Reads at most 256 entries and stops early on a short answer or on the end word, which is
    // kept as the last entry.
    for (int i = 0; i < 256; ++i) {
        const Bytes word = Read(card, end - 8 * (i + 1), 4);
        if (word.size() != 4) break;
        toc.push_back(simtest::DecodeTocWord(word.data()));
        if (simtest::IsEndWord(toc.back())) break;
    }
    std::vector<ZoneOnCard> zones;
    for (std::size_t i = 0; i + 1 < toc.size(); ++i) {
        // A zone's length is the nibble distance to the next entry, halved into bytes, so the end
        // word's address marks where the last zone's data ends.
        const int bytes = (toc[i + 1].address - toc[i].address) / 2;
        const sim::ZoneLayout* layout = sim::FindZoneLayout(toc[i].zone);
        // An unknown zone number gets an empty format, which decodes to empty text and fails the
        // expectation below.
        const auto decoded = simtest::DecodeZone(Read(card, toc[i].address, bytes), layout ? layout->format : "");
        EXPECT_TRUE(layout && decoded) << "zone " << toc[i].zone;
        zones.push_back({toc[i], decoded.value_or(simtest::DecodedZone{})});
    }
    if (!toc.empty()) zones.push_back({toc.back(), {}});
    return zones;
}

} // namespace

// What recognition reads: the ATR, the mask-type answer, the manufacturing zone and
// the serial block, which is the same memory as zone bytes 24-39.
TEST(Orvane1Card, RecognitionAnswers)
{
    auto card = PoweredCard("orvane1.card");
    EXPECT_EQ(card->Atr(), (Bytes{0x3B, 0x65, 0x00, 0x00, 0xA4, 0x09, 0x69, 0x90, 0x00}));
    // The answer 21 20 is mask 2118 plus 8, and 13 is the mask version.
    EXPECT_EQ(card->Transmit({0xBC, 0xC0, 0x00, 0x00, 0x08}), Ok({0x00, 0x00, 0x21, 0x20, 0x00, 0x00, 13, 0x00}));

    const Bytes zone = Read(*card, 0x2118 - 0x50, 0x2C);
    ASSERT_EQ(zone.size(), 44u);
    // Bytes 0, 4, 24, 32 and 36 start words 0, 1, 6, 8 and 9, whose two control bits must be 00.
    for (int at : {0, 4, 24, 32, 36}) EXPECT_EQ(zone[at] & 0xC0, 0) << at;
    EXPECT_EQ((Bytes{zone[1], zone[2], zone[5], zone[6]}), (Bytes{0x02, 0x00, 0x18, 0x00}));
    EXPECT_EQ(zone[24] << 8 | zone[25], 0x3F85);
    EXPECT_EQ((zone[34] << 8 | zone[35]) >> 5, 310);
    // serial 42066496: bits 0-22 from word bits 5-27, bits 23-26 from byte 25's low nibble
    const std::uint32_t w = static_cast<std::uint32_t>(zone[36] << 24 | zone[37] << 16 | zone[38] << 8 | zone[39]);
    // Serial bits 27-28 come from word bits 28-29.
    const std::uint32_t serial =
        (w >> 5 & 0x7FFFFF) | static_cast<std::uint32_t>(zone[25] & 0xF) << 23 | (w >> 28 & 3) << 27;
    EXPECT_EQ(serial, 42066496u);
    // The serial block at 2118 - 20 lies 0x30 nibbles (24 bytes) past the zone's start, so its 16
    // bytes are zone bytes 24-39.
    EXPECT_EQ(Read(*card, 0x2118 - 0x20, 0x10), Bytes(zone.begin() + 24, zone.begin() + 40));
    // A header word that is not all FF marks a personalised card; the blank fixture below has FF.
    EXPECT_NE(Read(*card, 0x0200 - 8, 4), Bytes(4, 0xFF));
}

TEST(Orvane1Card, ZonesReadBackThroughTheTableOfContents)
{
    auto card = PoweredCard("orvane1.card");
    const auto zones = ReadZones(*card, 0x1800);
    ASSERT_GE(zones.size(), 2u);
    EXPECT_EQ(zones.front().entry.zone, 51);
    // Card-level zones carry chaining FF, and the first entry points at base 0200.
    EXPECT_EQ(zones.front().entry.chaining, 0xFF);
    EXPECT_EQ(zones.front().entry.address, 0x0200);
    EXPECT_EQ(zones.front().decoded.text, "1000");
    EXPECT_TRUE(simtest::IsEndWord(zones.back().entry));

    int zone52 = 0;
    std::vector<int> identityChaining;
    std::map<int, std::string> names;
    for (const auto& zone : zones) {
        EXPECT_TRUE(zone.entry.valid && zone.entry.visible);
        if (zone.entry.zone == 52) ++zone52;
        if (zone.entry.zone == 2) {
            identityChaining.push_back(zone.entry.chaining);
            // Decoded identity text bytes 57-81 hold a blank-padded name, keyed by the
            // beneficiary's chaining value.
            names[zone.entry.chaining] = zone.decoded.text.substr(57, 25);
        }
        if (zone.entry.zone == 8) {
            // Marked text fields stop at '[' or '_', so these separators remain in the decoded
            // text.
            EXPECT_EQ(zone.decoded.text, "12 RUE DES LILAS[BATIMENT C[[75011 PARIS[FRANCE_");
        }
        if (zone.entry.zone == 53) {
            EXPECT_EQ(zone.decoded.text.substr(0, 8), "20991231");
        }
    }
    EXPECT_EQ(zone52, 1);
    EXPECT_EQ(identityChaining, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(names[1], "D'ARTAGNAN               ");
    EXPECT_EQ(names[2], "MARTIN-DUVAL             ");
}

TEST(Orvane1Card, BlankAndInvalidatedCards)
{
    auto blank = PoweredCard("orvane1-blank.card");
    // ATR byte 6 is 29 here, against 69 on the personalised fixture.
    EXPECT_EQ(blank->Atr()[6], 0x29);
    const auto zones = ReadZones(*blank, 0x1800);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_TRUE(simtest::IsEndWord(zones[0].entry));
    EXPECT_EQ(Read(*blank, 0x0200 - 8, 4), Bytes(4, 0xFF));

    auto invalidated = PoweredCard("orvane1-invalidated.card");
    // Invalidation shows in ATR byte 6 bits 40 and 10, yet the zones still read back.
    EXPECT_EQ(invalidated->Atr()[6] & 0x50, 0x50);
    EXPECT_EQ(ReadZones(*invalidated, 0x1800).front().decoded.text, "1000");
}

// Class BC only; the signature changes the result register until the next reset.
TEST(Orvane1Card, CommandsSignatureAndStatusWords)
{
    auto card = PoweredCard("orvane1.card");
    const Bytes maskBlock = Ok({0x00, 0x00, 0x21, 0x20, 0x00, 0x00, 13, 0x00});
    // Classes 00 and A0 get 6E00 and an unknown BC instruction gets 6D00. Le 10 on the result
    // command gets 6700, and a read at FFFE runs past memory.
    const std::vector<std::pair<Bytes, Bytes>> cases = {
        {{0x00, 0xA4, 0x02, 0x04, 0x02, 0x2F, 0x00}, {0x6E, 0x00}},
        {{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00}, {0x6E, 0x00}},
        {{0xBC, 0xCA, 0x00, 0x00, 0x08}, {0x6D, 0x00}},
        {{0xBC, 0xC0, 0x00, 0x00, 0x10}, {0x67, 0x00}},
        {{0xBC, 0xB0, 0xFF, 0xFE, 0x10}, {0x6B, 0x00}},
        {{0xBC, 0x80, 0x00, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, {0x67, 0x00}}, // IGEA signs 9 to 64 bytes
    };
    for (const auto& [command, answer] : cases) EXPECT_EQ(card->Transmit(command), answer) << sim::ToHex(command);

    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes command = data;
    const std::uint8_t header[] = {0xBC, 0x80, 0x00, 0x00, 0x09};
    command.insert(command.begin(), std::begin(header), std::end(header));
    // A nine-byte signature, the smallest IGEA accepts, answers only 90 00; the MAC must be
    // fetched with the result command.
    EXPECT_EQ(card->Transmit(command), (Bytes{0x90, 0x00}));
    Bytes mac = sim::HmacSha256(sim::Hex("4F 52 56 31 2D 54 45 53 54 2D 4B 45 59 2D 30 31"), data);
    mac.resize(8);
    EXPECT_EQ(card->Transmit({0xBC, 0xC0, 0x00, 0x00, 0x08}), Ok(mac));
    // The reset puts the mask-type block back into the result register.
    card->Reset();
    EXPECT_EQ(card->Transmit({0xBC, 0xC0, 0x00, 0x00, 0x08}), maskBlock);

    auto forced = sim::MakeOrvane1Card(sim::ParseCardImage("family = orvane1\natr = 3B\nstatus_all = 6A81\n"));
    forced->PowerOn();
    // Even a valid result request gets only the forced 6A81.
    EXPECT_EQ(forced->Transmit({0xBC, 0xC0, 0x00, 0x00, 0x08}), (Bytes{0x6A, 0x81}));
}

TEST(Orvane1Card, BadFixturesAreRefused)
{
    // Each image must throw runtime_error during parsing or construction. The cases are: serial
    // bits 23-26 are 0 against nibble 5, base lies above end, and zone or beneficiary sections the
    // encoder refuses.
    const char* bad[] = {
        "family = orvane1\natr = 3B\napplication = 3F85\nserial = 1\n", // serial bits 23-26 not 5
        "family = orvane1\natr = 3B\nbase = 1800\nend = 0200\n",
        "family = orvane1\natr = 3B\n[zone 51]\nversionMapping = 10000\n",
        "family = orvane1\natr = 3B\n[zone 99]\n",
        "family = orvane1\natr = 3B\n[zone 7]\nbeneficiary = 4\n",
        "family = orvane1\natr = 3B\n[beneficiary 0]\nnom = \"dupont\"\n",
    };
    for (const char* text : bad)
        EXPECT_THROW(sim::MakeOrvane1Card(sim::ParseCardImage(text)), std::runtime_error) << text;
}
