/*
 * Parses the text fixture format into a CardImage of ordered sections and key/value entries, and
 * turns hexadecimal values into bytes. Each line is cut at a comment outside quotes and trimmed.
 * It is then read either as a header that opens a new current section or as an entry added to the
 * current one. Lookups scan in file order, so the first of duplicate keys wins.
 */
#include "tests/sim/card_image.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

// Carriage returns are removed as well, so files with CRLF line ends read like LF ones.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Strips a trailing "# comment" that is outside quotes.
std::string_view StripComment(std::string_view line)
{
    // Any double quote toggles the state, so in nom = "A # B" the '#' stays part of the value.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

std::string Unquote(std::string_view value)
{
    // Only an enclosing pair of quotes is removed; quotes inside the value stay as written.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return std::string(value.substr(1, value.size() - 2));
    return std::string(value);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> ImageSection::Find(std::string_view key) const
{
    // With data = 79 0A followed by data = 00, Find("data") returns "79 0A".
    for (const auto& [k, v] : entries)
        if (k == key) return v;
    return std::nullopt;
}

std::string ImageSection::Get(std::string_view key) const
{
    if (auto value = Find(key)) return *value;
    // The top-level section shows as "[]" because its kind and name are both empty.
    throw std::runtime_error("card image: missing key '" + std::string(key) + "' in section [" + kind +
                             (name.empty() ? "" : " " + name) + "]");
}

std::string ImageSection::GetOr(std::string_view key, std::string fallback) const
{
    return Find(key).value_or(std::move(fallback));
}

Bytes ImageSection::GetHex(std::string_view key) const
{
    return Hex(Get(key));
}

std::optional<Bytes> ImageSection::FindHex(std::string_view key) const
{
    // An absent key gives nullopt, but a present value that is not hexadecimal still throws from
    // Hex.
    if (auto value = Find(key)) return Hex(*value);
    return std::nullopt;
}

std::vector<const ImageSection*> CardImage::SectionsOf(std::string_view kind) const
{
    std::vector<const ImageSection*> found;
    for (const auto& section : sections)
        if (section.kind == kind) found.push_back(&section);
    return found;
}

const ImageSection* CardImage::Section(std::string_view kind, std::string_view name) const
{
    // The default empty name matches the first section of that kind written without a name.
    for (const auto& section : sections)
        if (section.kind == kind && section.name == name) return &section;
    return nullptr;
}

CardImage ParseCardImage(std::string_view text, const std::string& sourcePath)
{
    CardImage image;
    image.sourcePath = sourcePath;
    ImageSection* current = &image.top;
    int lineNumber = 0;
    while (!text.empty()) {
        // Blank and comment-only lines are counted too, so errors give the line number in the
        // file.
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = Trim(StripComment(text.substr(0, end)));
        // A last line without a newline consumes the whole remainder, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) continue;
        auto fail = [&](const std::string& what) {
            throw std::runtime_error(sourcePath + ":" + std::to_string(lineNumber) + ": " + what);
        };
        if (line.front() == '[') {
            if (line.back() != ']') fail("section header without ']'");
            // The header is split at its first blank: "[file 2F00]" gives kind file and name 2F00,
            // while "[file]" leaves the name empty.
            std::string_view header = Trim(line.substr(1, line.size() - 2));
            const std::size_t blank = header.find(' ');
            ImageSection section;
            section.kind = std::string(header.substr(0, blank));
            if (blank != std::string_view::npos) section.name = std::string(Trim(header.substr(blank + 1)));
            if (section.kind.empty()) fail("empty section header");
            image.sections.push_back(std::move(section));
            // current is taken after push_back because growing the vector may move earlier
            // sections; a repeated header simply adds another section.
            current = &image.sections.back();
            continue;
        }
        // The split is at the first '=', so a value may itself contain '='.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) fail("expected 'key = value'");
        std::string key(Trim(line.substr(0, equals)));
        if (key.empty()) fail("empty key");
        current->entries.emplace_back(std::move(key), Unquote(Trim(line.substr(equals + 1))));
    }
    return image;
}

CardImage LoadCardImage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("card image: cannot open " + path);
    std::ostringstream contents;
    contents << in.rdbuf();
    return ParseCardImage(contents.str(), path);
}

Bytes Hex(std::string_view text)
{
    Bytes bytes;
    int high = -1;
    for (char c : text) {
        // Blanks, tabs and colons are skipped, so "3bac:00" gives 3B AC 00; an empty text gives no
        // bytes.
        if (c == ' ' || c == '\t' || c == ':') continue;
        const int digit = HexDigit(c);
        if (digit < 0) throw std::runtime_error("not hexadecimal: '" + std::string(text) + "'");
        // The first digit of a pair waits in high and the second completes the byte: '3' then 'B'
        // makes 0x3B.
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) throw std::runtime_error("odd number of hexadecimal digits: '" + std::string(text) + "'");
    return bytes;
}

std::string ToHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes are joined by single blanks with none trailing; no bytes give an empty string.
        if (i) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

} // namespace sim
