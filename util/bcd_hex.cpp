/*
 * Converts card data between packed BCD, big-endian 32-bit numbers, hexadecimal text and
 * fixed-width decimal text. The three fixed-width writers share one right-to-left digit loop, and
 * the decimal-text parser stores its sum through WriteU32Be.
 */
#include "util/bcd_hex.h"

#include <cstring>
#include <string>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// DecimalTextToU32Be reads no more characters than a 32-bit number has digits.
constexpr size_t kMaxDecimalDigits = 10;

void WriteDecimal(uint32_t value, char* out, uint16_t width)
{
    // Digits are filled from the last position backwards, so 1234 at width 3 gives "234" and 7 at
    // width 3 gives "007".
    for (uint16_t i = width; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

extern "C" {

uint8_t BcdToByte(uint8_t bcd)
{
    // 0x42 gives 42, and 0x1A gives 20 because the low nibble 10 is added as it is.
    return static_cast<uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F));
}

uint32_t Bcd4ToInt(const uint8_t bcd[4])
{
    return BcdToByte(bcd[0]) * 1000000u + BcdToByte(bcd[1]) * 10000u + BcdToByte(bcd[2]) * 100u + BcdToByte(bcd[3]);
}

void DecimalTextToU32Be(const char* text, uint8_t out[4])
{
    const size_t length = std::strlen(text);
    const size_t used = length < kMaxDecimalDigits ? length : kMaxDecimalDigits;
    uint32_t sum = 0;
    uint32_t weight = 1;
    for (size_t i = 0; i < used; ++i) {
        // Characters are taken from the end with weights 1, 10, 100 and so on, so "0012345678901"
        // yields 2345678901 from its last ten characters.
        const auto character = static_cast<unsigned char>(text[length - 1 - i]);
        sum += (static_cast<uint32_t>(character) - '0') * weight; // wraps modulo 2^32
        weight *= 10;
    }
    WriteU32Be(sum, out);
}

uint32_t ReadU32Be(const uint8_t in[4])
{
    return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
           (static_cast<uint32_t>(in[2]) << 8) | in[3];
}

void WriteU32Be(uint32_t value, uint8_t out[4])
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint16_t GetStatusWord(uint8_t sw1, uint8_t sw2)
{
    // 0x90 and 0x00 give 0x9000.
    return static_cast<uint16_t>(sw1 << 8 | sw2);
}

void ByteToHex(uint8_t byte, char out[2])
{
    out[0] = kHexDigits[byte >> 4];
    out[1] = kHexDigits[byte & 0x0F];
}

void BytesToHex(const uint8_t* bytes, char* out, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) ByteToHex(bytes[i], out + 2 * i);
    out[2 * static_cast<size_t>(count)] = '\0';
}

uint8_t CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t count)
{
    // A zero count returns 0 without reading either pointer.
    return count == 0 || std::memcmp(a, b, count) == 0 ? 0 : 1;
}

void CopyBytes(const uint8_t* source, uint8_t* destination, uint16_t count)
{
    if (count > 0) std::memmove(destination, source, count);
}

void ByteToDecimalText(uint8_t value, char* out, uint16_t width)
{
    WriteDecimal(value, out, width);
}

void UShortToDecimalText(uint16_t value, char* out, uint16_t width)
{
    WriteDecimal(value, out, width);
}

void UIntToDecimalText(uint32_t value, char* out, uint16_t width)
{
    WriteDecimal(value, out, width);
    out[width] = '\0';
}

void BinaryToDecimal(const uint8_t* bytes, char* out, uint16_t byteCount, uint16_t digitCount)
{
    if (digitCount == 0) {
        out[0] = '\0';
        return;
    }
    // Decimal digits of the result and of the current power of two, least
    // significant first, over the digitCount - 1 positions that are converted.
    const size_t positions = digitCount - 1u;
    std::string sum(positions, 0);
    std::string power(positions, 0);
    if (positions > 0) power[0] = 1;
    // Bits are read from the last byte, the least significant one, upwards. power holds 2^bit as
    // decimal digits and is added into sum for each set bit. Both drop any carry past the last
    // position, which gives the modulo.
    for (size_t bit = 0; bit < static_cast<size_t>(byteCount) * 8; ++bit) {
        const uint8_t byte = bytes[byteCount - 1 - bit / 8];
        if (byte & (1u << (bit % 8))) {
            int carry = 0;
            for (size_t i = 0; i < positions; ++i) {
                const int digit = sum[i] + power[i] + carry;
                sum[i] = static_cast<char>(digit % 10);
                carry = digit / 10;
            }
        }
        int carry = 0;
        for (size_t i = 0; i < positions; ++i) {
            const int digit = power[i] * 2 + carry;
            power[i] = static_cast<char>(digit % 10);
            carry = digit / 10;
        }
    }
    out[0] = '0';
    // sum stores its least significant digit first, so the digits are reversed here: bytes {0x01,
    // 0x00} at digitCount 6 give "000256".
    for (size_t i = 0; i < positions; ++i) out[1 + i] = static_cast<char>('0' + sum[positions - 1 - i]);
    out[digitCount] = '\0';
}

} // extern "C"
