// The derived values of the token: NIR keys, the internal serial number, hexadecimal
// text, and the challenge conversion with its trace lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardservice/token/token_values.h"
#include "tests/cardservice/token/forwarded_lines.h"

namespace {

TEST(TokenValues, NirKeyFollowsTheNirRule)
{
    const struct {
        const char* nir;
        const char* key;
    } cases[] = {
        {"1850512345678", "33"},  {"2850199123456", "87"},
        {"1850512345614", "97"},  // a NIR that is a multiple of 97 keys 97, never 00
        {"185052A123456", "33"},  // Corsica: 2A counts as 19
        {"285052B123456", "10"},  // 2B counts as 18
        {"18505123456789", "33"}, // only 13 characters count
    };
    for (const auto& c : cases) {
        // Two digits and the terminator; the zero fill shows a key left unwritten.
        char key[3] = {};
        CalculerCleNir(c.nir, key);
        EXPECT_STREQ(key, c.key) << c.nir;
    }
}

TEST(TokenValues, InternalSerialIsRepackedExceptForTheOtherApplication)
{
    const struct {
        std::uint32_t application;
        std::uint8_t serial[4];
        const char* expected;
    } cases[] = {
        {0x0001, {0x9A, 0xBC, 0x12, 0x34}, "01BC1234"},
        {0x3F95, {0x08, 0xFF, 0x00, 0xA0}, "00FF00A0"}, // bit 3 of s0 above the low 7 bits of s1
        {0x3F95, {0xF7, 0x80, 0x01, 0x02}, "07000102"},
        {0x3FB9, {0x9A, 0xBC, 0x12, 0x34}, "9ABC1234"}, // written as the card gives it
    };
    for (const auto& c : cases) {
        char out[9];
        // The 'Z' fill shows a missing terminator; eight hexadecimal digits and a NUL fill the
        // nine bytes.
        std::memset(out, 'Z', sizeof out);
        ReconditionnerNumSerie(c.application, c.serial, out);
        EXPECT_STREQ(out, c.expected) << c.expected;
    }
}

TEST(TokenValues, HexadecimalTextOfARange)
{
    const std::uint8_t bytes[] = {0x00, 0x1F, 0xA0, 0xFF};
    char out[16];
    // The arguments read as a first and last index: bytes 1 to 3 give "1FA0FF". The expected
    // returns are the index past the last (3+1 = 4, and 1+1 = 2 for the empty range).
    EXPECT_EQ(ConvertirHexa(bytes, out, 1, 3), 4);
    EXPECT_STREQ(out, "1FA0FF");
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(ConvertirHexa(bytes, out, 2, 1), 2);
    EXPECT_STREQ(out, "");
}

TEST(TokenValues, ChallengeConversion)
{
    const struct {
        const char* name;
        std::string challenge;
        LibKarvoErrorCode result;
        std::vector<std::uint8_t> bytes;
        std::vector<ForwardedLine> lines;
    } cases[] = {
        {"mixed case", "0aFf", 0, {0x0A, 0xFF}, {{700, "LIBKARVO", "<== PreparerSignatureAlea (0000)"}}},
        {"letters past f", "0g", 0, {0x10}, {{700, "LIBKARVO", "<== PreparerSignatureAlea (0000)"}}},
        {"kept to 8 bits", "zZ", 0, {0x53}, {{700, "LIBKARVO", "<== PreparerSignatureAlea (0000)"}}},
        {"empty", "", 0, {}, {{700, "LIBKARVO", "<== PreparerSignatureAlea (0000)"}}},
        {"a sign",
         "0-",
         263,
         {},
         {{300, "LIBKARVO", "Le contenu de l'alea n'est pas correct !! '-'"},
          {700, "LIBKARVO", "<== PreparerSignatureAlea (0107)"}}},
        {"the first bad one of the pair",
         "12\xE9-",
         263,
         {0x12},
         {{300, "LIBKARVO", "Le contenu de l'alea n'est pas correct !! '\xE9'"},
          {700, "LIBKARVO", "<== PreparerSignatureAlea (0107)"}}},
        {"odd length",
         "abc",
         263,
         {},
         {{300, "LIBKARVO", "Erreur : la longueur de l alea n est pas paire !!!!"},
          {700, "LIBKARVO", "<== PreparerSignatureAlea (0107)"}}},
        {"longer than 264 characters",
         std::string(266, '0'),
         263,
         {},
         {{300, "LIBKARVO", "Erreur : l alea depasse 264 caracteres !!!!"},
          {700, "LIBKARVO", "<== PreparerSignatureAlea (0107)"}}},
    };
    for (const auto& c : cases) {
        const auto context = RecordingContext();
        // out starts zeroed, and expected is padded with zeros to 256 bytes, so the check also
        // covers every byte that must stay unwritten.
        std::uint8_t out[256] = {};
        EXPECT_EQ(PreparerSignatureAlea(context.get(), c.challenge.c_str(), out), c.result) << c.name;
        std::vector<std::uint8_t> expected(256, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin());
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 256), expected) << c.name;
        EXPECT_EQ(ForwardedLines(), c.lines) << c.name;
    }
}

TEST(TokenValues, TheLongestChallengeFillsHalfItsLength)
{
    std::string challenge;
    // 132 pairs make 264 characters, the longest challenge accepted. They fill out[0] to out[131]
    // and leave out[132] at zero.
    for (int i = 0; i < 132; ++i) challenge += "A5";
    std::uint8_t out[256] = {};
    EXPECT_EQ(PreparerSignatureAlea(nullptr, challenge.c_str(), out), 0);
    EXPECT_EQ(out[131], 0xA5);
    EXPECT_EQ(out[132], 0x00);
}

} // namespace
