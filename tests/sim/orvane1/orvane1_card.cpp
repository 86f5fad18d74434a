/*
 * Builds the card's memory once from a card image and then answers commands against it. The
 * constructor reads the top-level keys and fills an all-FF memory: it writes the manufacturing
 * zone, the header word, the zone data upward from base and the table of contents downward from
 * end, and refuses any layout that does not fit. Process dispatches the read, result and signature
 * commands. Read serves memory by nibble address, while Sign and the result command share
 * lastResult_, which holds the mask-type block until a signature replaces it and again whenever
 * ResetVolatileState runs.
 */
#include "tests/sim/orvane1/orvane1_card.h"

#include <stdexcept>

#include "tests/sim/card_models.h"
#include "tests/sim/orvane1/zone_encoder.h"
#include "tests/sim/pki/crypto.h"

namespace sim {
namespace {

constexpr std::size_t kMemoryBytes = 0x8000; // 16-bit nibble addresses
constexpr std::uint8_t kClass = 0xBC;

// Parses the key's value as hex, or the fallback when the key is absent. The whole text must be
// consumed and lie in 0..FFFF, so "12G" or "10000" throws, and any exception from std::stol
// becomes the same runtime_error naming the key.
int HexNumber(const ImageSection& section, std::string_view key, const std::string& fallback)
{
    const std::string text = section.GetOr(key, fallback);
    try {
        std::size_t used = 0;
        const long value = std::stol(text, &used, 16);
        if (used == text.size() && value >= 0 && value <= 0xFFFF) return static_cast<int>(value);
    } catch (const std::exception&) {
    }
    throw std::runtime_error("card image: bad value '" + text + "' for " + std::string(key));
}

// Same contract in decimal but with no range check; callers that need a bound check it themselves,
// as the constructor does for issuer.
unsigned long DecimalNumber(const ImageSection& section, std::string_view key, const std::string& fallback)
{
    const std::string text = section.GetOr(key, fallback);
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 10);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    throw std::runtime_error("card image: bad value '" + text + "' for " + std::string(key));
}

// Stores word big-endian in bytes offset..offset+3; the caller must make sure those four bytes
// exist.
void PutWord(Bytes& bytes, std::size_t offset, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
}

// The serial word of the manufacturing zone: the serial's bits 0-22 in bits 5-27 and
// bits 27-28 in bits 28-29; bits 23-26 travel in the application number's low nibble.
std::uint32_t SerialWord(unsigned long serial, int application, const std::string& source)
{
    // Application 3FB9 skips the nibble rule: up to 25 serial bits go straight into word bits
    // 5-29.
    if (application == 0x3FB9) {
        if (serial > 0x1FFFFFF) throw std::runtime_error(source + ": serial over 25 bits");
        return static_cast<std::uint32_t>(serial << 5);
    }
    if (serial > 0x1FFFFFFF) throw std::runtime_error(source + ": serial over 29 bits");
    // Worked case: serial 42066496 with application 3F85 has bits 23-26 = 5, which matches nibble
    // 5, so the word is (42066496 & 0x7FFFFF) << 5 = 123456 << 5 = 0x003C4800.
    if ((serial >> 23 & 0xF) != static_cast<unsigned long>(application & 0xF))
        throw std::runtime_error(source + ": serial bits 23-26 must equal the application number's low nibble");
    return static_cast<std::uint32_t>((serial & 0x7FFFFF) << 5 | (serial >> 27 & 3) << 28);
}

} // namespace

// Every byte not written below reads back as FF.
Orvane1Card::Orvane1Card(const CardImage& image) : CardSimulator(image.top.GetHex("atr")), memory_(kMemoryBytes, 0xFF)
{
    const ImageSection& top = image.top;
    maskWord_ = HexNumber(top, "mask", "2118");
    maskVersion_ = static_cast<int>(DecimalNumber(top, "mask_version", "13"));
    const int base = HexNumber(top, "base", "0200");
    const int end = HexNumber(top, "end", "1800");
    const int application = HexNumber(top, "application", "3F85");
    const Bytes flags = Hex(top.GetOr("flags", "00 00"));
    const unsigned long issuer = DecimalNumber(top, "issuer", "0");
    signatureKey_ = Hex(top.GetOr("signature_key", "4F 52 56 31 2D 54 45 53 54 2D 4B 45 59 2D 30 31"));
    // When status_all is present, Process answers every command with these two bytes, taken as one
    // big-endian status.
    if (const auto status = top.FindHex("status_all")) {
        if (status->size() != 2) throw std::runtime_error(image.sourcePath + ": status_all takes two bytes");
        statusAll_ = static_cast<std::uint16_t>((*status)[0] << 8 | (*status)[1]);
    }
    // Base leaves room for the header word eight nibbles below it. Both bounds must be even so
    // each address maps to a whole byte. Issuer is capped at 11 bits so that issuer << 5 fits
    // bytes 34-35.
    if (flags.size() != 2 || issuer > 0x7FF || maskWord_ < 0x100 || base < 8 || end <= base || end > 0x3FFF ||
        (base | end) & 1)
        throw std::runtime_error(image.sourcePath + ": bad memory layout or manufacturing values");

    // Manufacturing zone: eleven words whose control bits stay 00.
    Bytes zone(44, 0x00);
    zone[1] = static_cast<std::uint8_t>(base >> 8);
    zone[2] = static_cast<std::uint8_t>(base);
    zone[5] = static_cast<std::uint8_t>(end >> 8);
    zone[6] = static_cast<std::uint8_t>(end);
    zone[24] = static_cast<std::uint8_t>(application >> 8);
    zone[25] = static_cast<std::uint8_t>(application);
    zone[26] = flags[0];
    zone[27] = flags[1];
    // Example: issuer 310 << 5 = 0x26C0, so bytes 34-35 are 26 C0.
    zone[34] = static_cast<std::uint8_t>(issuer << 5 >> 8);
    zone[35] = static_cast<std::uint8_t>(issuer << 5);
    // With no serial key, the application nibble is placed at bits 23-26; for applications other
    // than 3FB9 this passes SerialWord's check and gives an all-zero word.
    const unsigned long serial =
        top.Find("serial") ? DecimalNumber(top, "serial", "") : static_cast<unsigned long>(application & 0xF) << 23;
    PutWord(zone, 36, SerialWord(serial, application, image.sourcePath));
    // With the default mask 2118 the zone starts at nibble 20C8, which is byte 0x1064.
    std::copy(zone.begin(), zone.end(), memory_.begin() + ManufacturingZoneAddress(maskWord_) / 2);

    const Bytes header = Hex(top.GetOr("header_word", "00 00 00 01"));
    if (header.size() != 4) throw std::runtime_error(image.sourcePath + ": header_word takes four bytes");
    std::copy(header.begin(), header.end(), memory_.begin() + (base - 8) / 2);

    const ZoneArea area = LayOutZones(ZonesFromImage(image), base);
    // Each table entry is a 4-byte word (eight nibbles) stacked down from end, while data grows up
    // from base; the two must not cross.
    const int tocBottom = end - 8 * static_cast<int>(area.toc.size());
    if (base + 2 * static_cast<int>(area.data.size()) > tocBottom || (end - base) / 2 > 16384)
        throw std::runtime_error(image.sourcePath + ": the zones do not fit between base and end");
    // Compares byte ranges: the data area is [base/2, end/2) and the zone covers 44 bytes. With
    // the defaults, 0x100-0xC00 and 0x1064 do not meet.
    if (end / 2 > ManufacturingZoneAddress(maskWord_) / 2 && base / 2 < ManufacturingZoneAddress(maskWord_) / 2 + 44)
        throw std::runtime_error(image.sourcePath + ": the data area overlaps the manufacturing zone");
    std::copy(area.data.begin(), area.data.end(), memory_.begin() + base / 2);
    for (std::size_t i = 0; i < area.toc.size(); ++i) {
        // Entry 0 takes the word just below end and entry 1 the word below that, matching a reader
        // that walks down from end.
        const std::size_t at = static_cast<std::size_t>(end / 2) - 4 * (i + 1);
        std::copy(area.toc[i].begin(), area.toc[i].end(), memory_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    lastResult_ = MaskTypeBlock();
}

Bytes Orvane1Card::MaskTypeBlock() const
{
    // Example: mask 2118 and version 13 give 00 00 21 20 00 00 0D 00.
    const int word = maskWord_ + 8;
    return Bytes{0x00, 0x00, static_cast<std::uint8_t>(word >> 8),    static_cast<std::uint8_t>(word),
                 0x00, 0x00, static_cast<std::uint8_t>(maskVersion_), 0x00};
}

void Orvane1Card::ResetVolatileState()
{
    // Drops any signature result, so the result command again returns the mask-type block.
    lastResult_ = MaskTypeBlock();
}

Bytes Orvane1Card::Process(const Bytes& command)
{
    // A forced status takes precedence even over the class check.
    if (statusAll_) return StatusWord(*statusAll_);
    if (command[0] != kClass) return StatusWord(0x6E00);
    switch (command[1]) {
    case 0xB0: return Read(command);
    case 0xC0: {
        // Le must equal the result length, which is eight for both the mask-type block and a
        // signature; a wrong Le gives 6700 and keeps the result.
        if (command.size() != 5 || command[4] != lastResult_.size()) return StatusWord(0x6700);
        Bytes response = lastResult_;
        response.push_back(0x90);
        response.push_back(0x00);
        return response;
    }
    case 0x80: return Sign(command);
    default: return StatusWord(0x6D00);
    }
}

Bytes Orvane1Card::Read(const Bytes& command) const
{
    if (command.size() != 5) return StatusWord(0x6700);
    // P1 P2 is a nibble address; an odd address reads from the byte at address / 2.
    const std::size_t address = static_cast<std::size_t>(command[2] << 8 | command[3]);
    const std::size_t count = command[4] == 0 ? 256 : command[4];
    // Example: address FFFE starts at byte 7FFF, and 7FFF + 16 runs past the 8000-byte memory, so
    // the answer is 6B00.
    if (address / 2 + count > memory_.size()) return StatusWord(0x6B00);
    Bytes response(memory_.begin() + static_cast<std::ptrdiff_t>(address / 2),
                   memory_.begin() + static_cast<std::ptrdiff_t>(address / 2 + count));
    response.push_back(0x90);
    response.push_back(0x00);
    return response;
}

// IGEA masks sign 9 to 64 bytes, SCOT masks certify 8; the result command then gives
// the first 8 bytes of an HMAC-SHA256 under the card's key (nothing checks its value).
Bytes Orvane1Card::Sign(const Bytes& command)
{
    // The size check runs first so command[4] is read only when it exists; Lc must then equal the
    // data length exactly.
    if (command.size() < 5 || command.size() != 5u + command[4]) return StatusWord(0x6700);
    const std::size_t length = command[4];
    // Only mask version 13 takes 9 to 64 bytes; any other version needs exactly 8.
    const bool igea = maskVersion_ == 13;
    if (igea ? (length < 9 || length > 64) : length != 8) return StatusWord(0x6700);
    const Bytes mac = HmacSha256(signatureKey_, Bytes(command.begin() + 5, command.end()));
    lastResult_.assign(mac.begin(), mac.begin() + 8);
    return StatusWord(0x9000);
}

std::unique_ptr<CardSimulator> MakeOrvane1Card(const CardImage& image)
{
    // Constructor errors surface here as runtime_error, before any command is sent.
    return std::make_unique<Orvane1Card>(image);
}

} // namespace sim
