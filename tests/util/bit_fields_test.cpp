#include "util/bit_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// Lays fields out as a card zone: 32-bit words, each opening with two control bits
// (the first set for the words listed in `invalidWords`), then the fields' bits,
// most significant first, straddling words as needed; the last word is padded.
class ZoneBuilder {
public:
    explicit ZoneBuilder(std::vector<size_t> invalidWords = {}) : invalidWords_(std::move(invalidWords)) {}

    ZoneBuilder& Field(uint32_t value, uint32_t width)
    {
        for (uint32_t i = width; i > 0; --i) DataBit((value >> (i - 1)) & 1);
        return *this;
    }
    ZoneBuilder& Fields(const std::vector<uint32_t>& values, uint32_t width)
    {
        for (uint32_t v : values) Field(v, width);
        return *this;
    }
    ZoneBuilder& Letters(const std::string& text)
    { // "A" alphabet: blank 0, "-" 28, "'" 29, else c - 64
        for (char c : text) Field(c == ' ' ? 0 : c == '-' ? 28 : c == '\'' ? 29 : static_cast<uint32_t>(c - 64), 5);
        return *this;
    }
    Bytes Build() const
    {
        std::vector<bool> bits = bits_;
        while (bits.size() % 32 != 0) bits.push_back(false);
        Bytes bytes(bits.size() / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return bytes;
    }

private:
    void DataBit(bool bit)
    {
        if (bits_.size() % 32 == 0) {
            const size_t word = bits_.size() / 32;
            bool invalid = false;
            for (size_t w : invalidWords_) invalid = invalid || w == word;
            bits_.push_back(invalid);
            bits_.push_back(false);
        }
        bits_.push_back(bit);
    }
    std::vector<size_t> invalidWords_;
    std::vector<bool> bits_;
};

struct Decoded {
    uint16_t code;
    std::string text;
    uint8_t valid;
};

Decoded Decode(const Bytes& data, const char* format, uint16_t capacity = 64, uint8_t keepBlanks = 0)
{
    std::string out(capacity + 4u, '#');
    uint16_t length = 0xEEEE;
    uint8_t valid = 0xEE;
    const uint16_t code = DecodeBitFields(data.data(), static_cast<uint16_t>(data.size()), &valid, format, out.data(),
                                          &length, capacity, keepBlanks);
    EXPECT_EQ(out.substr(capacity), "####") << "wrote past the capacity";
    if (code != 0) {
        EXPECT_EQ(length, 0xEEEE) << "length changed on error";
        EXPECT_EQ(valid, 0xEE) << "valid flag changed on error";
        return {code, "", valid};
    }
    EXPECT_EQ(out[length], '\0');
    return {code, out.substr(0, length), valid};
}

} // namespace

// Each alphabet, in either case of the type letter.
TEST(DecodeBitFields, Alphabets)
{
    const struct {
        const char* format;
        Bytes data;
        std::string expected;
    } cases[] = {
        {"8A", ZoneBuilder().Fields({0, 1, 26, 27, 28, 29, 30, 31}, 5).Build(), " AZ[-'^_"},
        {"4x", ZoneBuilder().Fields({0, 33, 59, 63}, 6).Build(), " A[_"},
        {"5N", ZoneBuilder().Fields({0, 9, 1, 10, 15}, 4).Build(), "091:?"},
        {"3b", ZoneBuilder().Fields({1, 0, 1}, 1).Build(), "101"},
        {"2O", ZoneBuilder().Fields({0x41, 0xE9}, 8).Build(), "A\xE9"},
        {"2N1A2O", ZoneBuilder().Fields({4, 2}, 4).Field(3, 5).Fields({0x30, 0x31}, 8).Build(), "42C01"},
        {"14A", ZoneBuilder().Letters("D'JEAN-PIERRE ").Build(), "D'JEAN-PIERRE "},
    };
    for (const auto& c : cases) {
        const Decoded decoded = Decode(c.data, c.format);
        EXPECT_EQ(decoded.code, 0) << c.format;
        EXPECT_EQ(decoded.text, c.expected) << c.format;
        EXPECT_EQ(decoded.valid, 1) << c.format;
    }
}

// "#10A" on a name shorter than ten letters, blanks and "[": the name and "[", and the
// item's remaining repetitions are not read (the next item follows the marker at once).
TEST(DecodeBitFields, HashItemEndsAtTheMarker)
{
    const Bytes data = ZoneBuilder().Letters("DUPONT  [").Fields({4, 2}, 4).Build();
    EXPECT_EQ(Decode(data, "#10A2N").text, "DUPONT[42");
    EXPECT_EQ(Decode(data, "#10A2N", 64, 1).text, "DUPONT  [42"); // keep blanks
    // Only the blanks just before the marker go; a blank inside the name stays.
    EXPECT_EQ(Decode(ZoneBuilder().Letters("LE BON [").Build(), "#8A").text, "LE BON[");
    // "_" ends an X item too.
    const Bytes x = ZoneBuilder().Fields({33, 0, 0, 63, 1}, 6).Build();
    EXPECT_EQ(Decode(x, "#5X").text, "A_");
    // Without "#" the markers are ordinary characters.
    EXPECT_EQ(Decode(data, "9A").text, "DUPONT  [");
    // "#" is only for its item: the next item does not stop at "[".
    EXPECT_EQ(Decode(ZoneBuilder().Letters("A[B[C").Build(), "#2A3A").text, "A[B[C");
}

// The two control bits open every 32-bit word; the first one set clears the valid flag.
TEST(DecodeBitFields, ControlBits)
{
    const std::vector<uint32_t> digits(10, 5); // 40 bits: two words
    EXPECT_EQ(Decode(ZoneBuilder().Fields(digits, 4).Build(), "10N").valid, 1);
    const Decoded second = Decode(ZoneBuilder({1}).Fields(digits, 4).Build(), "10N");
    EXPECT_EQ(second.text, "5555555555");
    EXPECT_EQ(second.valid, 0);
    EXPECT_EQ(Decode(ZoneBuilder({0}).Fields(digits, 4).Build(), "7N").valid, 0);
    // A word that is not read does not count.
    EXPECT_EQ(Decode(ZoneBuilder({1}).Fields(digits, 4).Build(), "7N").valid, 1);
    // The second control bit does not matter.
    Bytes secondBitSet = ZoneBuilder().Fields(digits, 4).Build();
    secondBitSet[0] |= 0x40;
    EXPECT_EQ(Decode(secondBitSet, "10N").valid, 1);
}

// A field straddling two words skips the next word's control bits (bytes written by hand).
TEST(DecodeBitFields, FieldStraddlingTwoWords)
{
    // Word 1: control 00, seven 4-bit zeros (28 bits), then the first two bits of 0xFF.
    // Word 2: control 10 (invalid), the last six bits of 0xFF, then padding.
    const Bytes data = {0x00, 0x00, 0x00, 0x03, 0xBF, 0x00, 0x00, 0x00};
    const Decoded decoded = Decode(data, "7N1O");
    EXPECT_EQ(decoded.code, 0);
    EXPECT_EQ(decoded.text, std::string("0000000\xFF"));
    EXPECT_EQ(decoded.valid, 0);
}

// Bad items, exhausted data and a full output are errors with the outputs left alone.
TEST(DecodeBitFields, Errors)
{
    const Bytes data = ZoneBuilder().Fields({1, 2, 3, 4}, 4).Build(); // one word: 30 data bits
    const char* badFormats[] = {"A", "0A", "3Q", "#", "3", "3A 2N", "#0N", "99999999999N", "7N1O"};
    for (const char* format : badFormats) EXPECT_EQ(Decode(data, format).code, UTIL_ERR_BITFIELD) << format;
    EXPECT_EQ(Decode({0x00}, "1N").code, 0);                 // control bits and one digit fit in a byte
    EXPECT_EQ(Decode({0x00}, "2N").code, UTIL_ERR_BITFIELD); // the second digit does not
    EXPECT_EQ(Decode({}, "1B").code, UTIL_ERR_BITFIELD);
    EXPECT_EQ(Decode(data, "7N").code, 0); // 28 bits fit in the 30

    // Capacity counts the terminator: four digits need five bytes.
    EXPECT_EQ(Decode(data, "4N", 5).text, "1234");
    EXPECT_EQ(Decode(data, "4N", 4).code, UTIL_ERR_BITFIELD);
    EXPECT_EQ(Decode(data, "1N", 1).code, UTIL_ERR_BITFIELD);
}

TEST(DecodeBitFields, EmptyFormat)
{
    uint16_t length = 7;
    uint8_t valid = 0;
    char out[1] = {'#'};
    EXPECT_EQ(DecodeBitFields(nullptr, 0, &valid, "", out, &length, 0, 0), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(valid, 1);
}

TEST(Bits, GetAndSetFromTheMostSignificantBit)
{
    uint8_t bytes[] = {0x80, 0x01, 0x00};
    EXPECT_EQ(GetBit(0, bytes), 1);
    EXPECT_EQ(GetBit(1, bytes), 0);
    EXPECT_EQ(GetBit(15, bytes), 1);
    EXPECT_EQ(GetBit(14, bytes), 0);
    EXPECT_EQ(SetBit(17, 1, bytes), 0);
    EXPECT_EQ(bytes[2], 0x40);
    SetBit(0, 0, bytes);
    SetBit(8, 7, bytes); // any nonzero value sets
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x81);
}

namespace {

struct Copied {
    uint16_t code;
    Bytes out;
    uint8_t valid;
};

Copied Copy(const Bytes& data, uint16_t capacity)
{
    Bytes out(capacity + 2u, 0x5A);
    uint8_t valid = 0xEE;
    uint16_t length = 0xEEEE;
    const uint16_t code =
        CopyBitStream(data.data(), static_cast<uint16_t>(data.size()), &valid, out.data(), &length, capacity);
    EXPECT_EQ(out[capacity], 0x5A) << "wrote past the capacity";
    return {code, Bytes(out.begin(), out.begin() + length), valid};
}

} // namespace

// The control bits are dropped; bits past the data stay 1 in the last byte begun.
TEST(CopyBitStream, DropsControlBits)
{
    const Bytes zeros = {0x00, 0x00, 0x00, 0x00};
    Copied copied = Copy(zeros, 8);
    EXPECT_EQ(copied.code, 0);
    EXPECT_EQ(copied.out, (Bytes{0x00, 0x00, 0x00, 0x03})); // 30 data bits, 2 left at 1
    EXPECT_EQ(copied.valid, 1);

    // Two words: 60 data bits, 8 bytes begun; the second word's data follow the first's at bit 30.
    const Bytes two =
        ZoneBuilder().Fields({0xAB, 0xCD, 0xEF}, 8).Field(0, 6).Fields({0x12, 0x34, 0x56}, 8).Field(0, 6).Build();
    copied = Copy(two, 8);
    EXPECT_EQ(copied.out, (Bytes{0xAB, 0xCD, 0xEF, 0x00, 0x48, 0xD1, 0x58, 0x0F}));
}

// A word whose first control bit is set is still valid when its bytes 1 and 2 are 0xFF.
TEST(CopyBitStream, ValidityOfMarkedWords)
{
    EXPECT_EQ(Copy({0x80, 0xFF, 0xFF, 0x00}, 8).valid, 1);
    EXPECT_EQ(Copy({0x80, 0xFF, 0x00, 0x00}, 8).valid, 0);
    EXPECT_EQ(Copy({0x80, 0x00, 0xFF, 0x00}, 8).valid, 0);
    EXPECT_EQ(Copy({0x80, 0xFF}, 8).valid, 0); // the bytes to check are missing
    EXPECT_EQ(Copy({0x40, 0x00, 0x00, 0x00}, 8).valid, 1);
}

TEST(CopyBitStream, StopsWhenTheOutputIsFull)
{
    const Copied copied = Copy({0x00, 0x00, 0x00, 0x00}, 3);
    EXPECT_EQ(copied.code, UTIL_ERR_BITCOPY_FULL);
    EXPECT_EQ(copied.out, (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(Copy({0x00, 0x00, 0x00, 0x00}, 4).code, 0);
    EXPECT_EQ(Copy({0x00}, 0).code, UTIL_ERR_BITCOPY_FULL);
}
