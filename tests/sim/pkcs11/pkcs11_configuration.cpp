/*
 * Parses the test module's configuration text line by line into a Parsed staging record, and only
 * once every line has parsed applies it to the fake state through SetPin, AddObject,
 * AddSlotDescription and SetTokenSource. LoadConfiguration resets the state first, so a refused
 * text leaves a reset state rather than a partial one. Each value is checked against the limits
 * below by small parsers (Trim, Fields, Number, HexBytes), which return nothing on bad input. A
 * slot given a folder gets a token source that reads the simulated reader's card file through
 * TokenInFolder each time it is asked. LoadConfigurationFile adds a bounded read of the file and
 * puts the path in front of any reason.
 */
#include "tests/sim/pkcs11/pkcs11_configuration.h"

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "tests/sim/pkcs11/pkcs11_fake.h"

namespace sim::pkcs11 {
namespace {

// Caps on the file size, a certificate's DER length in bytes, the number of slots and of
// certificate objects, a slot description's length, and how many bytes of a reader's card file are
// scanned.
constexpr std::size_t kMaxFile = 256 * 1024;
constexpr std::size_t kMaxCertificate = 8000;
constexpr std::size_t kMaxSlots = 16;
constexpr std::size_t kMaxObjects = 16;
constexpr std::size_t kMaxDescription = 64;
constexpr std::size_t kMaxCardImage = 64 * 1024;

std::string Trim(const std::string& text)
{
    // Strips spaces, tabs and carriage returns at both ends, so CRLF lines parse; "  a b\r" gives
    // "a b" and an all-blank text gives "".
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> Fields(const std::string& value)
{
    std::vector<std::string> fields;
    std::stringstream in(value);
    std::string field;
    while (std::getline(in, field, '|')) fields.push_back(Trim(field));
    // Puts back that dropped field: "2|" gives {"2", ""}, so "slot = 2|" reports an empty
    // description rather than a wrong field count.
    if (!value.empty() && value.back() == '|') fields.emplace_back();
    return fields;
}

std::optional<unsigned long> Number(const std::string& text, unsigned long max)
{
    // Nine digits at most fit in any unsigned long, so stoul cannot overflow; signs are refused,
    // so "-1" and a twenty-digit id both fail here.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value > max) return std::nullopt;
    return value;
}

std::optional<Bytes> HexBytes(const std::string& text)
{
    Bytes bytes;
    int high = -1;
    for (const char c : text) {
        // Spaces are skipped anywhere, even between the two digits of one byte.
        if (c == ' ') continue;
        int nibble;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else
            return std::nullopt;
        if (high < 0) {
            high = nibble;
        } else {
            // Checked before the push, so the 8001st byte is refused and 8000 is the largest
            // length accepted.
            if (bytes.size() == kMaxCertificate) return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | nibble));
            high = -1;
        }
    }
    // An odd digit count such as "30 8", or no digits at all, is refused.
    if (high >= 0 || bytes.empty()) return std::nullopt;
    return bytes;
}

// What the simulated reader whose control folder is `folder` holds now.
Token TokenInFolder(const std::string& folder)
{
    std::ifstream card(folder + "/card", std::ios::binary);
    // No card file means no token in the reader.
    if (!card) return Token::Absent;
    std::string line;
    std::size_t read = 0;
    // `read` counts the bytes consumed so far; once it reaches kMaxCardImage the scan stops and
    // the card counts as not recognised.
    while (read < kMaxCardImage && std::getline(card, line)) {
        read += line.size() + 1;
        const auto equals = line.find('=');
        // Only the first line whose key is "family" decides; every other line, comments included,
        // is skipped.
        if (equals == std::string::npos || Trim(line.substr(0, equals)) != "family") continue;
        std::string family = line.substr(equals + 1);
        // Drops a trailing "#" comment before trimming, so "family = cps   # comment" gives "cps".
        family = Trim(family.substr(0, family.find('#')));
        return family == "cps" ? Token::Cps : Token::OtherCard;
    }
    return Token::OtherCard;
}

struct Parsed {
    std::optional<std::string> pin;
    // Applied only together with a PIN, so pin_tries without a pin line has no effect.
    int tries = 3;
    std::vector<Object> objects;
    struct SlotLine {
        CK_SLOT_ID id;
        std::string description;
        std::string folder;
    };
    std::vector<SlotLine> slots;
};

// One "key = value" line into `parsed`; the reason when it does not parse.
std::optional<std::string> ParseLine(const std::string& key, const std::string& value, Parsed& parsed)
{
    if (key == "pin") {
        // The length is counted in bytes, and any characters are accepted.
        if (value.size() < 4 || value.size() > 8) return "a PIN has 4 to 8 characters";
        parsed.pin = value;
    } else if (key == "pin_tries") {
        const auto tries = Number(value, 15);
        // Number caps the value at 15 and zero is refused here, which gives the range 1 to 15.
        if (!tries || *tries == 0) return "pin_tries is a number from 1 to 15";
        parsed.tries = static_cast<int>(*tries);
    } else if (key == "certificate") {
        const auto fields = Fields(value);
        if (fields.size() != 2 || fields[0].empty()) return "certificate = <label>|<hexadecimal DER>";
        const auto der = HexBytes(fields[1]);
        if (!der) return "the certificate is not 1 to 8000 hexadecimal bytes";
        // The limit is checked before the push, so the 17th certificate fails.
        if (parsed.objects.size() == kMaxObjects) return "more than 16 objects";
        parsed.objects.push_back({fields[0], CKO_CERTIFICATE, *der, false});
    } else if (key == "slot") {
        const auto fields = Fields(value);
        if (fields.size() < 2 || fields.size() > 3) return "slot = <id>|<description>|<reader folder>";
        const auto id = Number(fields[0], 0xFFFF);
        if (!id) return "a slot id is a number from 0 to 65535";
        if (fields[1].empty() || fields[1].size() > kMaxDescription) return "a slot description has 1 to 64 characters";
        if (parsed.slots.size() == kMaxSlots) return "more than 16 slots";
        // A repeated id refuses the line, so each slot id appears once.
        for (const auto& slot : parsed.slots)
            if (slot.id == *id) return "slot " + fields[0] + " given twice";
        // A missing or empty third field leaves the folder empty, and such a slot always holds a
        // CPS.
        parsed.slots.push_back({*id, fields[1], fields.size() == 3 ? fields[2] : ""});
    } else {
        return "unknown key \"" + key + "\"";
    }
    return std::nullopt;
}

} // namespace

bool LoadConfiguration(const std::string& text, std::string& reason)
{
    // Reset comes before parsing, so a refused text leaves the reset state with no slot, not the
    // previous configuration.
    Reset();
    Parsed parsed;
    std::stringstream in(text);
    std::string line;
    // `number` counts every line, blank and comment lines included, so the reason names the line
    // as it stands in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string content = Trim(line);
        // Only lines that start with "#" after trimming are comments.
        if (content.empty() || content[0] == '#') continue;
        const auto equals = content.find('=');
        std::optional<std::string> problem;
        if (equals == std::string::npos)
            problem = "no \"=\"";
        else
            problem = ParseLine(Trim(content.substr(0, equals)), Trim(content.substr(equals + 1)), parsed);
        if (problem) {
            reason = "line " + std::to_string(number) + ": " + *problem;
            return false;
        }
    }
    // Nothing reaches the fake state until every line has parsed.
    if (parsed.pin) SetPin(*parsed.pin, parsed.tries);
    for (const Object& object : parsed.objects) AddObject(object);
    // Keyed by description because the token source is asked by description; two slots with the
    // same description share the last folder given.
    std::map<std::string, std::string> folders; // by slot description
    for (const auto& slot : parsed.slots) {
        AddSlotDescription(slot.id, slot.description);
        if (!slot.folder.empty()) folders[slot.description] = slot.folder;
    }
    // The map is copied into the lambda, so it outlives this call; a description with no folder
    // gives a CPS.
    SetTokenSource([folders](const std::string& description) {
        const auto folder = folders.find(description);
        return folder == folders.end() ? Token::Cps : TokenInFolder(folder->second);
    });
    return true;
}

bool LoadConfigurationFile(const std::string& path, std::string& reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "cannot open " + path;
        return false;
    }
    // Asks for one byte more than the limit: getting kMaxFile + 1 bytes proves the file too large
    // without reading the rest.
    std::string text(kMaxFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFile) {
        reason = path + " is larger than 256 KiB";
        return false;
    }
    if (!LoadConfiguration(text, reason)) {
        // Puts the path in front of LoadConfiguration's "line N: ..." reason.
        reason = path + ", " + reason;
        return false;
    }
    return true;
}

} // namespace sim::pkcs11
