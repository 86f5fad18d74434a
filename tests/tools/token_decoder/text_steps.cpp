// The text steps: the form field and Base64.
#include "tests/tools/token_decoder/token_decoder.h"

namespace token_decoder {
namespace {

// Accepts both letter cases, unlike IsHex in the document step. Returns -1 for any other character
// so the caller can refuse the escape.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each '%' must be followed by two hex digits. "ab%2" fails because fewer than two characters
// follow the '%', and "%G1" fails on the bad digit. Either failure rejects the whole field.
std::optional<std::string> PercentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]); // '+' stays '+': the token's own Base64 character
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Example: "%2B" gives 2 * 16 + 11 = 43, which is '+'.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// The standard alphabet only. '=' maps to -1, so Base64Decode handles padding itself.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

// Splits the body on '&'. The first pair whose raw name equals `name` wins, and pairs without '='
// are skipped. Names are compared before decoding, so an escaped "Orvane" never matches. The loop
// ends once `start` passes the end of the body.
std::optional<std::string> FormField(std::string_view body, std::string_view name)
{
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return PercentDecode(pair.substr(equals + 1));
        start = end + 1;
    }
    return std::nullopt;
}

// A body counts as a form only if "Orvane=" opens it or follows an '&'. Anything else is returned
// whole as the token text, after trailing CR and LF are stripped.
std::optional<std::string> TokenText(std::string_view input)
{
    while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.remove_suffix(1);
    const bool form = input.starts_with("Orvane=") || input.find("&Orvane=") != std::string_view::npos;
    if (form) return FormField(input, "Orvane");
    return std::string(input);
}

// The length must be a nonzero multiple of 4 and at most kMaxTokenText, so 7996 characters is the
// longest accepted text. Up to two trailing '=' count as padding. Their slots add zero bits, and
// the extra bytes are cut at the end. Example: "QQ==" decodes to 65, 16, 0, which is then resized
// to the single byte 'A'.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text)
{
    if (text.empty() || text.size() > kMaxTokenText || text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int value = 0;
        // '=' is allowed only in the counted padding slots. Anywhere else it reaches Base64Value,
        // gets -1, and the input is refused.
        if (i >= text.size() - padding) {
            if (text[i] != '=') return std::nullopt;
        } else {
            value = Base64Value(text[i]);
            if (value < 0) return std::nullopt;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (i % 4 == 3) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    out.resize(out.size() - padding);
    return out;
}

} // namespace token_decoder
