/*
 * Decodes the bit-packed words of a card zone into text (DecodeBitFields), reads and writes single
 * bits (GetBit, SetBit), and copies the data bits into a packed stream (CopyBitStream).
 * DecodeBitFields parses the format one item at a time with ParseItem. Each field's bits come
 * through a BitReader, which skips the two control bits at every 32-bit word start, and
 * FieldCharacter turns each value into a character. CopyBitStream walks the same word layout
 * itself but judges validity by a different rule.
 */
#include "util/bit_fields.h"

#include <cctype>
#include <cstddef>

namespace {

constexpr uint32_t kWordBits = 32;
constexpr uint32_t kControlBits = 2;
// A repeat count larger than this cannot be satisfied by any card zone.
constexpr uint32_t kMaxRepeatCount = 0xFFFF;

// Reads data bits across the 32-bit words, skipping each word's control bits.
class BitReader {
public:
    BitReader(const uint8_t* data, uint16_t byteCount) : data_(data), bits_(uint32_t{byteCount} * 8) {}

    bool Read(uint32_t width, uint32_t& value)
    {
        value = 0;
        for (uint32_t i = 0; i < width; ++i) {
            // Control bits are checked only when a read reaches a word start, so valid_ reflects
            // only the words entered so far. Example: a 5-bit read from position 0 skips bits 0
            // and 1 and takes bits 2 to 6, the first bit read being the most significant.
            if (position_ % kWordBits == 0) {
                // This also stops a read that reaches the end of the data exactly at a word start.
                if (position_ + kControlBits > bits_) return false;
                if (GetBit(position_, data_)) valid_ = 0;
                position_ += kControlBits;
            }
            if (position_ >= bits_) return false;
            value = value << 1 | GetBit(position_++, data_);
        }
        return true;
    }

    uint8_t valid() const { return valid_; }

private:
    const uint8_t* data_;
    uint32_t bits_;
    uint32_t position_ = 0;
    uint8_t valid_ = 1;
};

struct FieldType {
    char letter;
    uint32_t width;
};

constexpr FieldType kFieldTypes[] = {{'A', 5}, {'B', 1}, {'N', 4}, {'O', 8}, {'X', 6}};

// An unknown letter, including the format's terminating zero, gives width 0, which ParseItem
// refuses.
uint32_t FieldWidth(char letter)
{
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto& type : kFieldTypes)
        if (type.letter == upper) return type.width;
    return 0;
}

// For A, values above 29 follow 64 + v, so 27 gives '[' and 31 gives '_', the two marker
// characters; for X the same markers come from 59 and 63.
char FieldCharacter(char type, uint32_t value)
{
    switch (type) {
    case 'A':
        if (value == 0) return ' ';
        if (value == 28) return '-';
        if (value == 29) return '\'';
        return static_cast<char>(64 + value);
    case 'X': return static_cast<char>(32 + value);
    case 'O': return static_cast<char>(value);
    default: // 'B' and 'N'
        return static_cast<char>('0' + value);
    }
}

struct FormatItem {
    bool endsAtMarker = false; // "#"
    uint32_t count = 0;
    char type = 0; // upper case
    uint32_t width = 0;
};

// Parses the item at `format`, advancing it; false for a bad item.
bool ParseItem(const char*& format, FormatItem& item)
{
    // Example: "#20A" sets endsAtMarker, count 20, type 'A' and width 5, and leaves format at the
    // next item.
    if (*format == '#') {
        item.endsAtMarker = true;
        ++format;
    }
    while (std::isdigit(static_cast<unsigned char>(*format))) {
        item.count = item.count * 10 + static_cast<uint32_t>(*format++ - '0');
        if (item.count > kMaxRepeatCount) return false;
    }
    item.width = FieldWidth(*format);
    // A missing count, as in "A", or an unknown letter is refused; the letter is consumed only on
    // success.
    if (item.count == 0 || item.width == 0) return false;
    item.type = static_cast<char>(std::toupper(static_cast<unsigned char>(*format++)));
    return true;
}

} // namespace

extern "C" {

uint8_t GetBit(uint32_t bit, const uint8_t* bytes)
{
    // Example: bit 9 is bit 6 from the right of byte 1.
    return (bytes[bit / 8] >> (7 - bit % 8)) & 1;
}

uint8_t SetBit(uint32_t bit, uint8_t value, uint8_t* bytes)
{
    const auto mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    if (value)
        bytes[bit / 8] |= mask;
    else
        bytes[bit / 8] &= static_cast<uint8_t>(~mask);
    return 0;
}

uint16_t DecodeBitFields(const uint8_t* data, uint16_t byteCount, uint8_t* valid, const char* format, char* out,
                         uint16_t* outLength, uint16_t capacity, uint8_t keepBlanks)
{
    if (format == nullptr || valid == nullptr || outLength == nullptr) return UTIL_ERR_BITFIELD;
    // An empty format succeeds before `out` is checked, so `out` may then be null and is never
    // written.
    if (*format == '\0') {
        *outLength = 0;
        *valid = 1;
        return UTIL_OK;
    }
    if (out == nullptr || capacity == 0 || (data == nullptr && byteCount > 0)) return UTIL_ERR_BITFIELD;

    BitReader reader(data, byteCount);
    uint16_t count = 0;
    out[0] = '\0';
    while (*format != '\0') {
        FormatItem item;
        if (!ParseItem(format, item)) return UTIL_ERR_BITFIELD;
        // blanks counts only the spaces just written by this item; spaces left by earlier items
        // are never removed.
        uint16_t blanks = 0;
        for (uint32_t repeat = 0; repeat < item.count; ++repeat) {
            uint32_t value = 0;
            if (!reader.Read(item.width, value)) return UTIL_ERR_BITFIELD;
            const char character = FieldCharacter(item.type, value);
            const bool marker =
                item.endsAtMarker && (item.type == 'A' || item.type == 'X') && (character == '[' || character == '_');
            // Stepping back by blanks lets the marker overwrite the trailing spaces; the marker
            // itself is still stored, then the item ends and the next item reads on from there.
            if (marker && !keepBlanks) count = static_cast<uint16_t>(count - blanks);
            // The text and its terminator must stay inside the capacity.
            if (count + 1u >= capacity) return UTIL_ERR_BITFIELD;
            out[count++] = character;
            out[count] = '\0';
            if (marker) break;
            blanks = character == ' ' ? static_cast<uint16_t>(blanks + 1) : 0;
        }
    }
    *outLength = count;
    *valid = reader.valid();
    return UTIL_OK;
}

uint16_t CopyBitStream(const uint8_t* data, uint16_t byteCount, uint8_t* valid, uint8_t* out, uint16_t* outLength,
                       uint16_t capacity)
{
    const uint32_t bits = uint32_t{byteCount} * 8;
    uint8_t stillValid = 1;
    uint32_t written = 0; // output bits
    uint16_t result = UTIL_OK;
    for (uint32_t position = 0; position < bits;) {
        if (position % kWordBits == 0) {
            const size_t word = position / 8;
            // A word whose first control bit is set stays valid only when its
            // second and third bytes are both 0xFF.
            if (GetBit(position, data) && !(word + 2 < byteCount && data[word + 1] == 0xFF && data[word + 2] == 0xFF))
                stillValid = 0;
            position += kControlBits;
            continue;
        }
        // Each output byte starts as 0xFF and only zero bits are cleared, so bits past the data
        // stay 1; the capacity is checked only when a new byte begins.
        if (written % 8 == 0) {
            if (written / 8 >= capacity) {
                result = UTIL_ERR_BITCOPY_FULL;
                break;
            }
            out[written / 8] = 0xFF;
        }
        if (!GetBit(position, data)) SetBit(written, 0, out);
        ++written;
        ++position;
    }
    if (valid != nullptr) *valid = stillValid;
    // Bytes begun, rounded up: a single 4-byte word gives 30 bits, hence 4 bytes, the last two
    // bits left at 1.
    if (outLength != nullptr) *outLength = static_cast<uint16_t>((written + 7) / 8);
    return result;
}

} // extern "C"
