// Test-only reading of Orvane zones, written from the reading side's rules and kept
// apart from the encoder so that the tests check one against the other.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/sim/card_simulator.h"

namespace simtest {

struct DecodedZone {
    std::string text;
    bool valid = true; // no data word had its first control bit set
};

// Decodes `data` (whole 32-bit words) with a bit-field format; nullopt when the
// format reads past the data.
inline std::optional<DecodedZone> DecodeZone(const sim::Bytes& data, std::string_view format)
{
    DecodedZone out;
    std::size_t bit = 0;
    const auto take = [&](int width) -> std::optional<unsigned> {
        unsigned value = 0;
        for (int i = 0; i < width; ++i) {
            if (bit % 32 == 0) {
                if (bit / 8 >= data.size()) return std::nullopt;
                if (data[bit / 8] & 0x80) out.valid = false;
                bit += 2;
            }
            if (bit / 8 >= data.size()) return std::nullopt;
            value = value << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
            ++bit;
        }
        return value;
    };
    std::size_t i = 0;
    while (i < format.size()) {
        const bool marker = format[i] == '#';
        if (marker) ++i;
        int count = 0;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
            count = count * 10 + (format[i++] - '0');
        const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(format[i++])));
        const int width = type == 'N' ? 4 : type == 'B' ? 1 : type == 'A' ? 5 : type == 'X' ? 6 : 8;
        for (int n = 0; n < count; ++n) {
            const auto v = take(width);
            if (!v) return std::nullopt;
            char c;
            if (type == 'N' || type == 'B')
                c = static_cast<char>('0' + *v);
            else if (type == 'A')
                c = *v == 0 ? ' ' : *v == 28 ? '-' : *v == 29 ? '\'' : static_cast<char>(64 + *v);
            else if (type == 'X')
                c = static_cast<char>(32 + *v);
            else
                c = static_cast<char>(*v);
            out.text += c;
            if (marker && (type == 'A' || type == 'X') && (c == '[' || c == '_')) break;
        }
    }
    return out;
}

struct TocEntry {
    bool valid;
    bool visible;
    int zone;
    int chaining;
    int address;
};

inline TocEntry DecodeTocWord(const std::uint8_t* w)
{
    return TocEntry{(w[0] & 0xC0) == 0, (w[0] & 0x20) != 0, (w[0] & 0x1F) << 2 | w[1] >> 6,
                    (w[1] & 0x3F) << 2 | w[2] >> 6, (w[2] & 0x3F) << 8 | w[3]};
}

inline bool IsEndWord(const TocEntry& e)
{
    return e.visible && e.zone == 127 && e.chaining == 0xFF;
}

} // namespace simtest
