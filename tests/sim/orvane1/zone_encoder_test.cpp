/*
 * Checks the zone encoder against the test decoder simtest::DecodeZone and against hand-worked
 * bits. Round trips cover every zone format at its alphabet edges, the invalid mark, the early
 * stop of '#' items and the refusal of bad characters and lengths. Table-of-contents words are
 * compared byte by byte, and LayOutZones is checked through simtest::DecodeTocWord.
 * ComposeZoneText is checked for field placement, defaults and the address zone.
 */
#include "tests/sim/orvane1/zone_encoder.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/sim/orvane1/test_zone_decoder.h"
#include "tests/sim/orvane1/zone_layout.h"

using sim::Bytes;

// Every zone format of the card, with texts that use each alphabet's edges; the words
// must decode back to the very text (and to the expected word count).
TEST(ZoneEncoder, EveryAlphabetDecodesBackToItsText)
{
    struct Case {
        const char* format;
        std::string text;
        std::size_t words;
    };
    // The word count is the format's bits divided by 30, rounded up. For example, "55B7N" has 55 +
    // 28 = 83 bits, giving 3 words, and "6B35N15A1A25A1A" has 356 bits, giving 12 words.
    const Case cases[] = {
        {"4N", "1000", 1},
        {"4N", "9?:>", 1},
        {"55B7N", std::string(27, '1') + std::string(28, '0') + "3240115", 3},
        {"6B35N15A1A25A1A",
         "100000?19750512"
         "10240101"
         "??????????????????"
         "PIERRE         "
         " "
         "D'ARTAGNAN               "
         " ",
         12},
        {"27A", "ABCDEFGHIJKLMNOPQRSTUVWXYZ[", 5},
        {"8A", "-' ^_[AZ", 2},
        {"13X8N", " !0?@AZ[_^]\\\"20200101", 4},
        {"9N24X", "209912311CARTE DE TEST           ", 6},
        {"30N61B2A", std::string(30, '7') + std::string(61, '1') + "AZ", 7},
        {"115X", std::string(115, '_'), 23},
    };
    for (const auto& c : cases) {
        const Bytes words = sim::EncodeZone(c.format, c.text);
        EXPECT_EQ(words.size(), 4 * c.words) << c.format;
        for (std::size_t w = 0; w < words.size(); w += 4)
            EXPECT_EQ(words[w] & 0xC0, 0) << c.format << " word " << w / 4;
        const auto decoded = simtest::DecodeZone(words, c.format);
        ASSERT_TRUE(decoded) << c.format;
        EXPECT_EQ(decoded->text, c.text) << c.format;
        EXPECT_TRUE(decoded->valid) << c.format;
    }
}

TEST(ZoneEncoder, ExactBitsOfASmallZoneAndTheInvalidMark)
{
    // "1000" in 4-bit digits: 0001 0000 0000 0000 after the control bits 00.
    EXPECT_EQ(sim::EncodeZone("4N", "1000"), (Bytes{0x04, 0x00, 0x00, 0x00}));
    // 'A' 00001 then the apostrophe 11101.
    EXPECT_EQ(sim::EncodeZone("2A", "A'"), (Bytes{0x03, 0xD0, 0x00, 0x00}));
    const Bytes invalid = sim::EncodeZone("4N", "1000", true);
    EXPECT_EQ(invalid[0], 0x84);
    EXPECT_FALSE(simtest::DecodeZone(invalid, "4N")->valid);
}

TEST(ZoneEncoder, AddressLinesStopAtTheirMarkers)
{
    const std::string address = "12 RUE DES LILAS[BATIMENT C[[75011 PARIS[FRANCE_";
    const Bytes words = sim::EncodeZone("#33X#33X#33X#33X#33X", address);
    // Marker items hold only what the text gives, so the size follows the text: 49 characters of 6
    // bits make 294 bits, which is 10 words.
    EXPECT_EQ(words.size(), 4 * ((address.size() * 6 + 29) / 30));
    EXPECT_EQ(simtest::DecodeZone(words, "#33X#33X#33X#33X#33X")->text, address);
    // An empty address: every line item holds only its marker.
    EXPECT_EQ(simtest::DecodeZone(sim::EncodeZone("#33X#33X#33X#33X#33X", "_"), "#33X#33X#33X#33X#33X")->text, "_____");
}

TEST(ZoneEncoder, RefusesWhatTheAlphabetsCannotHold)
{
    EXPECT_THROW(sim::EncodeZone("4N", "10a0"), std::runtime_error);
    EXPECT_THROW(sim::EncodeZone("2A", "a'"), std::runtime_error);
    // Under the plain rule (code minus 64), '\\' would take code 28, but that code belongs to '-'.
    EXPECT_THROW(sim::EncodeZone("2A", "A\\"), std::runtime_error); // 28 is '-', not '\'
    EXPECT_THROW(sim::EncodeZone("3B", "102"), std::runtime_error);
    EXPECT_THROW(sim::EncodeZone("2X", "a"), std::runtime_error);
    // One character short of the format's four fails, and so does one too many on the next line.
    EXPECT_THROW(sim::EncodeZone("4N", "100"), std::runtime_error);
    EXPECT_THROW(sim::EncodeZone("4N", "10000"), std::runtime_error);
}

TEST(ZoneEncoder, TableOfContentsWords)
{
    // zone 2, chaining 5, address 0x0234, visible and valid
    EXPECT_EQ(sim::MakeTocWord(2, 5, 0x0234), (sim::TocWord{0x20, 0x81, 0x42, 0x34}));
    // Zone 127 fills the low 5 bits of byte 0 (0x3F) and byte 1. Chaining FF leaves its low bits
    // 11 at the top of byte 2: 0xC0 | 0x03 = 0xC3.
    EXPECT_EQ(sim::EndTocWord(0x0300), (sim::TocWord{0x3F, 0xFF, 0xC3, 0x00}));
    // 51 >> 2 is 12, so byte 0 is 0x80 | 0x0C. The visible bit is clear because `visible` is
    // false.
    EXPECT_EQ(sim::MakeTocWord(51, 0xFF, 0x3FFF, false, false), (sim::TocWord{0x8C, 0xFF, 0xFF, 0xFF}));

    const auto area = sim::LayOutZones({{51, 0xFF, Bytes(4, 0)}, {2, 0, Bytes(48, 0)}, {2, 1, Bytes(48, 0)}}, 0x200);
    ASSERT_EQ(area.toc.size(), 4u);
    // Each nibble address is the previous one plus twice the previous zone's bytes: 0x200, then
    // 0x200 + 8, then 0x208 + 96 = 0x268, then 0x268 + 96 = 0x2C8.
    const int expected[][3] = {{51, 0xFF, 0x200}, {2, 0, 0x208}, {2, 1, 0x268}, {127, 0xFF, 0x2C8}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto entry = simtest::DecodeTocWord(area.toc[i].data());
        EXPECT_EQ(entry.zone, expected[i][0]);
        EXPECT_EQ(entry.chaining, expected[i][1]);
        EXPECT_EQ(entry.address, expected[i][2]);
    }
    EXPECT_EQ(area.data.size(), 100u);
}

TEST(ZoneLayout, FieldsLandAtTheirPositions)
{
    const sim::ZoneLayout* identity = sim::FindZoneLayout(2);
    ASSERT_NE(identity, nullptr);
    const std::string text = sim::ComposeZoneText(*identity, {{"nom", "D'ARTAGNAN"}, {"dateNaissance", "20100203"}});
    // The identity text holds one character per item repetition: 6 + 35 + 15 + 1 + 25 + 1 = 83.
    ASSERT_EQ(text.size(), 83u);
    EXPECT_EQ(text.substr(57, 25), "D'ARTAGNAN               ");
    EXPECT_EQ(text.substr(7, 8), "20100203");
    // The six indicator bits default to '0'. codeEtmBeneficiaire, the first of the 35 digits,
    // defaults to '?'.
    EXPECT_EQ(text.substr(0, 7), "000000?");
    // "nom" holds 25 characters, so 26 are refused.
    EXPECT_THROW(sim::ComposeZoneText(*identity, {{"nom", std::string(26, 'A')}}), std::runtime_error);
    EXPECT_THROW(sim::ComposeZoneText(*identity, {{"surnom", "X"}}), std::runtime_error);
    // Unset lines stay empty, so only their '[' markers remain between "A" and "B".
    EXPECT_EQ(sim::ComposeZoneText(*sim::FindZoneLayout(8), {{"ligne1", "A"}, {"ligne5", "B"}}), "A[[[[B_");
}
