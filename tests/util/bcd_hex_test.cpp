/*
 * Checks the byte and text conversion helpers against tables of cases: BCD to integers, decimal
 * text to big-endian words, big-endian reads and writes, hex and fixed-width decimal writers, and
 * byte compare and copy. Output buffers are pre-filled with '#' or 0xEE, so each case shows which
 * bytes a writer touches and whether it adds a terminator. Out-of-range digits are included to pin
 * down results that are computed, not validated.
 */
#include "util/bcd_hex.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

TEST(Bcd, BcdToByteTakesNibblesAsTheyAre)
{
    // Each value is the high nibble times 10 plus the low nibble, with no range check: 0xA0 gives
    // 10*10+0 = 100 and 0xFF gives 15*10+15 = 165.
    const std::pair<uint8_t, uint8_t> cases[] = {{0x00, 0},  {0x09, 9},  {0x10, 10},  {0x99, 99},
                                                 {0x42, 42}, {0x0A, 10}, {0xA0, 100}, {0xFF, 165}};
    for (const auto& [bcd, value] : cases) EXPECT_EQ(BcdToByte(bcd), value) << int(bcd);
}

TEST(Bcd, Bcd4ToIntWeighsEachByteByAHundred)
{
    const struct {
        std::array<uint8_t, 4> bcd;
        uint32_t value;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0},   {{0x12, 0x34, 0x56, 0x78}, 12345678}, {{0x99, 0x99, 0x99, 0x99}, 99999999},
        {{0x00, 0x00, 0x01, 0x00}, 100}, {{0x0F, 0x00, 0x00, 0x00}, 15000000}, // a nibble above 9 counts as it is
    };
    // Bytes are weighted 10^6, 10^4, 100 and 1 from first to last, so {0x00,0x00,0x01,0x00} gives
    // 1*100 = 100.
    for (const auto& c : cases) EXPECT_EQ(Bcd4ToInt(c.bcd.data()), c.value);
}

// The last ten characters are read as decimal digits, whatever they are.
TEST(DecimalText, DecimalTextToU32BeReadsTheLastTenCharacters)
{
    // Each character adds its code minus '0', so 'A' is 17 and 'F' is 22; "1A" gives 1*10+17 = 27.
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"", 0},
        {"7", 7},
        {"0000000123", 123},
        {"4294967295", 4294967295u},
        {"99994294967295", 4294967295u}, // characters before the last ten are ignored
        {"4294967296", 0},               // wraps modulo 2^32
        {"1A", 27},                      // 'A' counts as 17
        {"00003A1F", 3 * 1000 + 17 * 100 + 1 * 10 + 22},
    };
    for (const auto& c : cases) {
        // The 0xEE fill shows that all four bytes are overwritten, even for the empty text that
        // yields 0.
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        DecimalTextToU32Be(c.text, out);
        EXPECT_EQ(ReadU32Be(out), c.value) << c.text;
    }
}

TEST(BigEndian, WriteAndReadU32)
{
    uint8_t bytes[4];
    WriteU32Be(0x01020A0Bu, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x01, 0x02, 0x0A, 0x0B}));
    EXPECT_EQ(ReadU32Be(bytes), 0x01020A0Bu);
    const uint8_t high[] = {0xFF, 0x00, 0x00, 0x80};
    EXPECT_EQ(ReadU32Be(high), 0xFF000080u);
}

TEST(StatusWord, CombinesSw1AndSw2)
{
    EXPECT_EQ(GetStatusWord(0x90, 0x00), 0x9000);
    EXPECT_EQ(GetStatusWord(0x6A, 0x82), 0x6A82);
    EXPECT_EQ(GetStatusWord(0x00, 0xFF), 0x00FF);
}

// Upper-case digits and a terminator after exactly 2 x count characters.
TEST(Hex, BytesToHexWritesUpperCaseAndATerminator)
{
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x9B};
    char out[12];
    std::fill(std::begin(out), std::end(out), '#');
    BytesToHex(bytes, out, 2);
    // With count 2 the terminator lands at index 4 and index 5 keeps its '#', so nothing past 2 x
    // count + 1 is written.
    EXPECT_EQ(std::string(out, 6), std::string("0AFF\0#", 6));
    BytesToHex(bytes, out, 4);
    EXPECT_STREQ(out, "0AFF009B");
    BytesToHex(bytes, out, 0);
    EXPECT_STREQ(out, "");

    char two[3] = {'#', '#', '#'};
    ByteToHex(0xC3, two);
    EXPECT_EQ(std::string(two, 3), "C3#"); // no terminator
}

TEST(Bytes, CompareAndCopy)
{
    const uint8_t a[] = {1, 2, 3, 4};
    const uint8_t b[] = {1, 2, 9, 4};
    EXPECT_EQ(CompareBytes(a, b, 2), 0);
    EXPECT_EQ(CompareBytes(a, b, 3), 1);
    EXPECT_EQ(CompareBytes(a, b, 0), 0);
    uint8_t overlap[] = {1, 2, 3, 4, 5};
    // The source comes first and the destination second; the expected 1,1,2,3,4 is an
    // overlap-aware copy, where a plain forward byte loop would give 1,1,1,1,1.
    CopyBytes(overlap, overlap + 1, 4);
    EXPECT_EQ(std::vector<uint8_t>(overlap, overlap + 5), (std::vector<uint8_t>{1, 1, 2, 3, 4}));
}

// Fixed-width decimal: zero-filled on the left, higher digits dropped; only the 32-bit form terminates.
TEST(DecimalText, FixedWidthWriters)
{
    char out[24];
    std::fill(std::begin(out), std::end(out), '#');
    ByteToDecimalText(7, out, 3);
    EXPECT_EQ(std::string(out, 4), "007#");
    ByteToDecimalText(255, out, 2);
    // Index 2 still holds the '7' of the earlier "007", so 255 in two digits is written as "55"
    // with no terminator.
    EXPECT_EQ(std::string(out, 3), "557");
    UShortToDecimalText(65535, out, 7);
    EXPECT_EQ(std::string(out, 8), "0065535#");
    UShortToDecimalText(1234, out, 2);
    EXPECT_EQ(std::string(out, 2), "34");
    UIntToDecimalText(4294967295u, out, 20);
    EXPECT_STREQ(out, "00000000004294967295");
    UIntToDecimalText(123456, out, 4);
    EXPECT_STREQ(out, "3456");
}

// Big-endian binary into digits: the first digit is always "0", the rest is the value
// modulo 10^(digits - 1).
TEST(BinaryToDecimal, ConvertsOverAllButTheFirstDigit)
{
    const struct {
        std::vector<uint8_t> bytes;
        uint16_t digits;
        const char* expected;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, 20, "00000000004294967295"},
        {{0x00, 0x00, 0x00, 0x00}, 20, "00000000000000000000"},
        {{0x00, 0x01, 0xE2, 0x40}, 20, "00000000000000123456"},
        {{0x00, 0x01, 0xE2, 0x40}, 5, "03456"}, // modulo 10^4
        {{0x00, 0x00, 0x00, 0x09}, 2, "09"},
        {{0x00, 0x00, 0x00, 0x0A}, 2, "00"},
        {{0x05}, 1, "0"},
        {{0x01, 0x00}, 4, "0256"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 21, "018446744073709551615"},
    };
    for (const auto& c : cases) {
        // The four spare '#' bytes let the check see the terminator after the digits and an
        // untouched byte after it.
        std::string out(c.digits + 4u, '#');
        // 0x0001E240 is 123456; with 5 digits the lead digit is '0' and the rest is 123456 mod
        // 10^4 = 3456.
        BinaryToDecimal(c.bytes.data(), out.data(), static_cast<uint16_t>(c.bytes.size()), c.digits);
        EXPECT_EQ(out.substr(0, c.digits + 2u), std::string(c.expected) + std::string(1, '\0') + "#") << c.expected;
    }
}
