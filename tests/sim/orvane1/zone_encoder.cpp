/*
 * Turns zone texts into the card's packed memory form and gathers a card image's zones into
 * records ready for laying out. ZonesFromImage reads the image's zone and beneficiary sections,
 * resolves each one's zone number and chaining value, builds its text through zone_layout and
 * packs it with EncodeZone. EncodeZone walks the format items, maps each character to its alphabet
 * code with CharacterCode and Width, and streams the bits through WordWriter. LayOutZones then
 * puts the records' words one after another and writes one table-of-contents word per zone plus
 * the closing end word.
 */
#include "tests/sim/orvane1/zone_encoder.h"

#include <cctype>
#include <map>
#include <stdexcept>

#include "tests/sim/orvane1/zone_layout.h"

namespace sim {
namespace {

// Writes data bits after the two control bits of every 32-bit word.
class WordWriter {
public:
    // Writes `value` most significant bit first. Whenever the bit position reaches a 32-bit
    // boundary it first skips two bits, which stay 0, so each word carries 30 data bits. Example:
    // "4N" with "1000" puts the digit 1 (0001) at bits 2-5, giving byte 0 = 0x04.
    void Put(unsigned value, int width)
    {
        for (int bit = width - 1; bit >= 0; --bit) {
            if (position_ % 32 == 0) position_ += 2; // control bits 00
            // The buffer grows one whole 4-byte word at a time, so the output length is always a
            // multiple of 4 and the unused tail bits stay 0.
            if (position_ / 8 >= bytes_.size()) bytes_.resize(bytes_.size() + 4, 0x00);
            if (value >> bit & 1u) bytes_[position_ / 8] |= static_cast<std::uint8_t>(0x80 >> (position_ % 8));
            ++position_;
        }
    }
    Bytes Take() { return std::move(bytes_); }

private:
    std::size_t position_ = 0;
    Bytes bytes_;
};

// Maps one character to its code in alphabet `type`. In 'A', 'A'..'_' minus 64 gives 1..31. The
// codes of '\\' (28) and ']' (29) are taken by '-' and the apostrophe, so those two characters are
// refused. Blank is 0, while '@' is refused.
unsigned CharacterCode(char type, char c, std::string_view format)
{
    // The lambda is declared to return unsigned so that it can stand in the conditional
    // expressions below, even though it always throws.
    const auto fail = [&]() -> unsigned {
        throw std::runtime_error(std::string("character '") + c + "' has no code in alphabet " + type + " (format " +
                                 std::string(format) + ")");
    };
    const auto u = static_cast<unsigned char>(c);
    switch (type) {
    case 'N': return u >= '0' && u <= '0' + 15 ? u - '0' : fail();
    case 'B': return c == '0' || c == '1' ? static_cast<unsigned>(c - '0') : fail();
    case 'A':
        if (c == ' ') return 0;
        if (c == '-') return 28;
        if (c == '\'') return 29;
        return u >= 'A' && u <= '_' && u != '\\' && u != ']' ? u - 64 : fail();
    case 'X': return u >= 0x20 && u <= 0x5F ? u - 0x20 : fail();
    case 'O': return u;
    default: return fail();
    }
}

int Width(char type)
{
    switch (type) {
    case 'N': return 4;
    case 'B': return 1;
    case 'A': return 5;
    case 'X': return 6;
    case 'O': return 8;
    default: throw std::runtime_error(std::string("unknown bit-field type '") + type + "'");
    }
}

// Only "yes", "1" or "true" count as set. A missing key, or any other value such as "no" or "YES",
// counts as not set.
bool IsYes(const ImageSection& section, std::string_view key)
{
    const auto value = section.Find(key);
    return value && (*value == "yes" || *value == "1" || *value == "true");
}

// The whole text must be consumed, so "12x" fails. Exceptions from std::stoi (not a number, out of
// range) are turned into the same "bad ..." error.
int ParseNumber(const std::string& text, int base, const std::string& what)
{
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used, base);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    throw std::runtime_error("card image: bad " + what + " '" + text + "'");
}

} // namespace

Bytes EncodeZone(std::string_view format, std::string_view text, bool invalid)
{
    WordWriter writer;
    std::size_t next = 0; // next character of the text
    std::size_t i = 0;
    while (i < format.size()) {
        // A '#' item may end early: after a '[' or '_' it holds, or with a lone '_' when the text
        // has run out. An item without '#' needs all `count` characters.
        const bool stopsAtMarker = format[i] == '#';
        if (stopsAtMarker) ++i;
        int count = 0;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
            count = count * 10 + (format[i++] - '0');
        // Refuses an item with a count of 0 or with no type letter after its digits. The type
        // letter may be in either case.
        if (i >= format.size() || count == 0) throw std::runtime_error("bad bit-field format " + std::string(format));
        const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(format[i++])));
        const int width = Width(type);
        for (int n = 0; n < count; ++n) {
            if (next >= text.size()) {
                if (!stopsAtMarker) throw std::runtime_error("zone text shorter than format " + std::string(format));
                // Example: "#33X#33X#33X#33X#33X" with text "_". The first item stores '_' and
                // stops. Each of the other four finds the text used up and writes its own '_', so
                // the words decode to "_____".
                writer.Put(CharacterCode(type, '_', format), width);
                break;
            }
            const char c = text[next++];
            writer.Put(CharacterCode(type, c, format), width);
            if (stopsAtMarker && (c == '[' || c == '_')) break;
        }
    }
    // Text left over after the last item is an error, just as running short in an item without '#'
    // is.
    if (next < text.size()) throw std::runtime_error("zone text longer than format " + std::string(format));
    Bytes words = writer.Take();
    // Sets the top bit of byte 0, which is the first control bit of the first word. For example,
    // 0x04 becomes 0x84.
    if (invalid && !words.empty()) words[0] |= 0x80;
    return words;
}

// The 32 bits, from the top, are: invalid flag, a 0 bit, visible flag, 7 bits of zone, 8 bits of
// chaining and 14 bits of address. Out-of-range inputs are masked. Example: zone 2, chaining 5,
// address 0x234 gives 20 81 42 34.
TocWord MakeTocWord(int zone, int chaining, int address, bool visible, bool valid)
{
    TocWord word{};
    word[0] = static_cast<std::uint8_t>((valid ? 0x00 : 0x80) | (visible ? 0x20 : 0x00) | (zone >> 2 & 0x1F));
    word[1] = static_cast<std::uint8_t>((zone & 3) << 6 | (chaining >> 2 & 0x3F));
    word[2] = static_cast<std::uint8_t>((chaining & 3) << 6 | (address >> 8 & 0x3F));
    word[3] = static_cast<std::uint8_t>(address & 0xFF);
    return word;
}

ZoneArea LayOutZones(const std::vector<ZoneRecord>& zones, int baseAddress)
{
    ZoneArea area;
    for (const auto& zone : zones) {
        // Addresses count nibbles, so each data byte advances them by 2. With base 0x200 and a
        // 4-byte first zone, the second zone starts at 0x208.
        const int address = baseAddress + 2 * static_cast<int>(area.data.size());
        area.toc.push_back(MakeTocWord(zone.zone, zone.chaining, address, zone.visible, zone.entryValid));
        area.data.insert(area.data.end(), zone.words.begin(), zone.words.end());
    }
    const int end = baseAddress + 2 * static_cast<int>(area.data.size());
    // Only the end address is checked. It is the largest address in the table, so if it fits in 14
    // bits, every entry's address fits too.
    if (end > 0x3FFF) throw std::runtime_error("zones do not fit 14-bit addresses");
    area.toc.push_back(EndTocWord(end));
    return area;
}

std::vector<ZoneRecord> ZonesFromImage(const CardImage& image)
{
    static const char* const kReserved[] = {"chaining", "beneficiary", "invalid", "hidden", "entry_invalid"};
    // A first pass records every beneficiary's chaining by section name, so a zone may name a
    // beneficiary whose section comes later in the file. If two sections share a name, the later
    // one's value wins for both.
    std::map<std::string, int> beneficiaryChaining;
    for (const ImageSection* section : image.SectionsOf("beneficiary")) {
        const int k = ParseNumber(section->name, 10, "beneficiary number");
        const auto chaining = section->Find("chaining");
        // Without a key, the chaining is the beneficiary number read as decimal; a given chaining
        // is read as hex. A zone's `beneficiary = ` value must match the section name text
        // exactly, so "01" does not find "[beneficiary 1]".
        beneficiaryChaining[section->name] = chaining ? ParseNumber(*chaining, 16, "chaining") : k;
    }
    std::vector<ZoneRecord> zones;
    for (const auto& section : image.sections) {
        if (section.kind != "zone" && section.kind != "beneficiary") continue;
        ZoneRecord record;
        if (section.kind == "beneficiary") {
            record.zone = 2;
            // This lookup cannot miss, because the first pass visited the same beneficiary
            // sections.
            record.chaining = beneficiaryChaining.at(section.name);
        } else {
            record.zone = ParseNumber(section.name, 10, "zone number");
            record.chaining = record.zone == 6 || record.zone == 8 ? 0x00 : 0xFF;
            if (const auto owner = section.Find("beneficiary")) {
                const auto found = beneficiaryChaining.find(*owner);
                if (found == beneficiaryChaining.end())
                    throw std::runtime_error(image.sourcePath + ": zone " + section.name + " names beneficiary " +
                                             *owner + " that the card does not hold");
                record.chaining = found->second;
            }
            // An explicit chaining key overrides both the zone default and the chaining taken from
            // a named beneficiary.
            if (const auto chaining = section.Find("chaining"))
                record.chaining = ParseNumber(*chaining, 16, "chaining");
        }
        const ZoneLayout* layout = FindZoneLayout(record.zone);
        if (!layout) throw std::runtime_error(image.sourcePath + ": unknown zone " + section.name);
        std::vector<std::pair<std::string, std::string>> fields;
        for (const auto& entry : section.entries) {
            bool reserved = false;
            // Reserved keys steer the record and are not zone fields. Every other entry, including
            // "text", goes to ComposeZoneText in file order.
            for (const char* key : kReserved) reserved = reserved || entry.first == key;
            if (!reserved && !(section.kind == "beneficiary" && entry.first == "chaining")) fields.push_back(entry);
        }
        try {
            record.words = EncodeZone(layout->format, ComposeZoneText(*layout, fields), IsYes(section, "invalid"));
        } catch (const std::runtime_error& error) {
            // The message is rethrown with the image path and the section, so a fixture error
            // points at its own section.
            throw std::runtime_error(image.sourcePath + ": [" + section.kind + " " + section.name +
                                     "]: " + error.what());
        }
        record.visible = !IsYes(section, "hidden");
        record.entryValid = !IsYes(section, "entry_invalid");
        zones.push_back(std::move(record));
    }
    return zones;
}

} // namespace sim
