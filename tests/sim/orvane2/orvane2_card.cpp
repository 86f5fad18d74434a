/*
 * Simulates a generation-2 Orvane card built from a card image, answering APDUs through Process.
 * The constructor reads the image's top keys and key sections, loads RSA keys and the CA
 * certificate from the test PKI, and builds the card certificate, the "ORVANE 1" file from the
 * zones and EF-INFOTECH. It then fixes a small file tree indexed by position. SELECT sets the
 * current DF and EF, MANAGE SECURITY ENVIRONMENT sets the current key, and commands whose answers
 * carry data leave them in pending_ for GET RESPONSE. ResetVolatileState clears all of that state.
 */
#include "tests/sim/orvane2/orvane2_card.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/sim/card_models.h"
#include "tests/sim/orvane1/zone_encoder.h"
#include "tests/sim/orvane2/ef_infotech.h"
#include "tests/sim/pki/cvc.h"
#include "tests/sim/pki/test_pki.h"

namespace sim {
namespace {

constexpr std::uint16_t kMf = 0x3F00;
constexpr std::uint16_t kOrvaneDfFid = 0x5000;
constexpr std::uint16_t kInfotechFid = 0x2001;
constexpr std::uint16_t kOrvane1Fid = 0x2002;
constexpr std::uint16_t kCaCvcFid = 0x2003;
constexpr std::uint16_t kCardCvcFid = 0x2004;
// When orvane1_size equals this default, the file's EF-INFOTECH entry gives the size FFFF rather
// than the number.
constexpr std::size_t kOrvane1DefaultSize = 3956;
constexpr std::size_t kOrvane1Filler = 44; // the file's last bytes, after the table of contents

const Bytes kOrvaneDfName{0xD2, 0x50, 0x00, 0x00, 0x02, 'O', 'R', 'V', 'A', 'N', 'E'};
const Bytes kForcedAppletName{0xA0, 0x00, 0x00, 0x02, 0x43, 'O', 'R', 'V', 'A', 'N', 'E', '2'};

// Only the low byte of the length is kept. A 256-byte RSA signature is therefore announced as 61
// 00, the value that means 256 in an Le.
std::uint16_t Sw(std::uint8_t sw1, std::size_t sw2)
{
    return static_cast<std::uint16_t>(sw1 << 8 | (sw2 & 0xFF));
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The fallback is used when the key is absent. Negative numbers and trailing characters are
// refused.
int Decimal(const ImageSection& section, std::string_view key, const std::string& fallback)
{
    const std::string text = section.GetOr(key, fallback);
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used, 10);
        if (used == text.size() && value >= 0) return value;
    } catch (const std::exception&) {
    }
    throw std::runtime_error("card image: bad number '" + text + "' for " + std::string(key));
}

// The hex value must have exactly `size` bytes.
Bytes SizedHex(const ImageSection& section, std::string_view key, const std::string& fallback, std::size_t size)
{
    const Bytes bytes = Hex(section.GetOr(key, fallback));
    if (bytes.size() != size)
        throw std::runtime_error("card image: " + std::string(key) + " takes " + std::to_string(size) + " bytes");
    return bytes;
}

Bytes ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + " (is the test PKI generated?)");
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "ORVANE 1": zone data from offset 0, the table of contents read backwards from
// size - 48 (entry 0 there), and 44 filler bytes at the end.
Bytes BuildOrvane1File(const CardImage& image, std::size_t size)
{
    // Zone addresses start at nibble 0 because the zone data is copied to offset 0 of the file.
    const ZoneArea area = LayOutZones(ZonesFromImage(image), 0);
    const std::size_t tocBytes = 4 * area.toc.size();
    if (size > 7958 || area.data.size() + tocBytes + kOrvane1Filler > size)
        throw std::runtime_error(image.sourcePath + ": the zones do not fit the \"ORVANE 1\" file");
    // Bytes that neither the data nor the table of contents uses stay FF, including the 44-byte
    // filler.
    Bytes file(size, 0xFF);
    std::copy(area.data.begin(), area.data.end(), file.begin());
    for (std::size_t i = 0; i < area.toc.size(); ++i) {
        // The table runs backwards. With size 3956, entry 0 sits at 3908..3911, entry 1 at
        // 3904..3907, and so on toward the data.
        const std::size_t at = size - kOrvane1Filler - 4 * (i + 1);
        std::copy(area.toc[i].begin(), area.toc[i].end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return file;
}

// GET DATA 9F 7F: 45 bytes of chip data whose bytes 25-26 hold the issuer in BCD.
Bytes ChipData(const std::string& issuer)
{
    // The four digits are read as hex so the two bytes equal the BCD. The decimal check refuses
    // A-F, which Hex would accept.
    const Bytes bcd = Hex(issuer);
    if (bcd.size() != 2 || issuer.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("card image: issuer takes four decimal digits");
    Bytes data(45, 0x00);
    // The filler bytes count up from 0x40 (0x40 at byte 0, 0x6C at byte 44) before the issuer
    // overwrites bytes 25 and 26.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x40 + i);
    data[25] = bcd[0];
    data[26] = bcd[1];
    return data;
}

} // namespace

Orvane2Card::Orvane2Card(const CardImage& image) : CardSimulator(image.top.GetHex("atr"))
{
    const ImageSection& top = image.top;
    serial_ = SizedHex(top, "serial", "00 11 22 33 44 55 66 77", 8);
    cardType_ = SizedHex(top, "card_type", "F0", 1)[0];
    cplc_ = ChipData(top.GetOr("issuer", "0123"));
    pssSalt_ = Decimal(top, "auth_pss_salt", "32");

    const std::string schemeName = top.GetOr("scheme", "sha256");
    if (schemeName != "sha1" && schemeName != "sha256")
        throw std::runtime_error(image.sourcePath + ": scheme is sha1 or sha256");
    const CvcScheme scheme = schemeName == "sha1" ? CvcScheme::Sha1 : CvcScheme::Sha256;
    // The default root is 1 for sha1 and 4 for sha256. The chosen root must lie in 1..kRootCount
    // and have the card's scheme.
    const int root = Decimal(top, "pki_root", scheme == CvcScheme::Sha1 ? "1" : "4");
    if (root < 1 || root > kRootCount || RootScheme(root) != scheme)
        throw std::runtime_error(image.sourcePath + ": pki_root does not serve the card's scheme");

    // Keys: the symmetric ones of the fixture, then the authentication key.
    for (const ImageSection* section : image.SectionsOf("key")) {
        Key key;
        key.name = section->name;
        const Bytes id = SizedHex(*section, "id", "", 2);
        key.id[0] = id[0];
        key.id[1] = id[1];
        key.se = SizedHex(*section, "se", "", 1)[0];
        key.aes = SizedHex(*section, "aes", "", 16);
        key.cryptogramLength = static_cast<std::size_t>(Decimal(*section, "cryptogram_length", "16"));
        key.mother = section->Get("mother");
        // The cryptogram length must lie in 1..16 because the 16-byte CMAC is cut to it. The name
        // must fit the 8 characters of EF-INFOTECH, and a mother name of at most 99 characters
        // keeps the n + 4 length byte of GetDataSdo in range.
        if (key.cryptogramLength < 1 || key.cryptogramLength > 16 || key.mother.size() > 99 || key.name.size() > 8)
            throw std::runtime_error(image.sourcePath + ": bad [key " + key.name + "]");
        keys_.push_back(std::move(key));
    }
    // The authentication key is appended after the fixture keys. MANAGE SECURITY ENVIRONMENT takes
    // the first key with a matching se, so a fixture key sharing auth_se is found first.
    Key auth;
    auth.name = scheme == CvcScheme::Sha256 ? "AUTASYM2" : "AUT-ASYM";
    const Bytes authId = SizedHex(top, "auth_id", "02 10", 2);
    auth.id[0] = authId[0];
    auth.id[1] = authId[1];
    auth.se = SizedHex(top, "auth_se", "03", 1)[0];
    auth.rsa = LoadPrivateKeyPem(PkiFile(CardKeyFile(Decimal(top, "card_key", "1"))));

    const Bytes caCvc = ReadWholeFile(PkiFile(top.GetOr("ca_cvc_file", CaCvcFile(root))));
    const EvpKey caKey = LoadPrivateKeyPem(PkiFile(CaKeyFile(scheme)));
    // The card certificate is built at construction and signed with the scheme's CA key. It
    // carries the card serial and the authentication key's modulus, with the fault named by
    // card_cvc_fault.
    const Bytes cardCvc = BuildCvcFile(CardCvcContent(CaHolderReference(scheme), serial_, scheme, RsaModulus(auth.rsa)),
                                       caKey, scheme, CvcFaultByName(top.GetOr("card_cvc_fault", "none")));

    const std::size_t orvane1Size = static_cast<std::size_t>(Decimal(top, "orvane1_size", "3956"));
    const Bytes orvane1 = BuildOrvane1File(image, orvane1Size);

    InfotechContent infotech;
    infotech.cacheKey = SizedHex(top, "infotech_key", "01 01", 2);
    infotech.updateDate = SizedHex(top, "infotech_date", "20 24 01 15", 4);
    infotech.mfName = Text(top.GetOr("mf_name", "TEST-MF"));
    infotech.applicationName = kOrvaneDfName;
    const auto fileEntry = [](const std::string& name, std::uint16_t fid, std::size_t size) {
        return InfotechEntry{0x80,
                             name,
                             {static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid)},
                             static_cast<std::uint16_t>(size)};
    };
    infotech.entries.push_back(
        fileEntry("ORVANE 1", kOrvane1Fid, orvane1Size == kOrvane1DefaultSize ? 0xFFFF : orvane1Size));
    for (const Key& key : keys_)
        infotech.entries.push_back({0x81, key.name, {key.id[0], key.id[1]}, static_cast<std::uint16_t>(key.se << 8)});
    infotech.entries.push_back({0x81, auth.name, {auth.id[0], auth.id[1]}, static_cast<std::uint16_t>(auth.se << 8)});
    infotech.entries.push_back(fileEntry(scheme == CvcScheme::Sha256 ? "CVC-CA-2" : "CVC-CA", kCaCvcFid, caCvc.size()));
    infotech.entries.push_back(
        fileEntry(scheme == CvcScheme::Sha256 ? "CVCCARD2" : "CVC-CARD", kCardCvcFid, cardCvc.size()));
    keys_.push_back(std::move(auth));

    const Bytes mfName = infotech.mfName;
    // The default EF.DIR is an application template 61 of 13 bytes: tag 4F with the 11-byte Orvane
    // DF name.
    Bytes efDir{0x61, 0x0D, 0x4F, 0x0B};
    efDir.insert(efDir.end(), kOrvaneDfName.begin(), kOrvaneDfName.end());
    if (const auto custom = top.FindHex("ef_dir")) efDir = *custom;
    std::vector<Bytes> orvaneNames{kOrvaneDfName};
    const auto force = top.Find("force_select");
    // force_select gives the Orvane DF a second name, so SELECT by either name lands on it.
    if (force && *force == "yes") orvaneNames.push_back(kForcedAppletName);

    // Each entry is a file identifier, its DF names, the index of its parent in this table (-1 for
    // the MF), whether it is a DF, and its content. Child and SELECT depend on these index
    // positions.
    files_ = {
        {kMf, {mfName}, -1, true, {}},
        {0x2F00, {}, 0, false, efDir},
        {kOrvaneDfFid, orvaneNames, 0, true, {}},
        {kInfotechFid, {}, 2, false, BuildEfInfotech(infotech)},
        {kOrvane1Fid, {}, 2, false, orvane1},
        {kCaCvcFid, {}, 2, false, caCvc},
        {kCardCvcFid, {}, 2, false, cardCvc},
    };
    // This must be the Orvane DF's index in files_. Keys are usable only while this DF is current.
    orvaneDf_ = 2;
}

Bytes Orvane2Card::FileContent(std::uint16_t fid) const
{
    // Returns the first file with this identifier, or empty bytes when none matches.
    for (const File& file : files_)
        if (file.fid == fid) return file.content;
    return {};
}

void Orvane2Card::ResetVolatileState()
{
    // Index 0 is the MF. No EF, no key and no pending answer are left after a reset.
    currentDf_ = 0;
    currentEf_ = -1;
    currentKey_ = -1;
    pending_.clear();
}

Bytes Orvane2Card::Process(const Bytes& command)
{
    // Only class byte 00 is served.
    if (command[0] != 0x00) return StatusWord(0x6E00);
    const std::uint8_t ins = command[1];
    // GET RESPONSE is dispatched before pending_ is cleared, so it can read the data the previous
    // command left.
    if (ins == 0xC0) return GetResponse(command);
    pending_.clear(); // any other command drops what GET RESPONSE would have given
    switch (ins) {
    case 0xA4: return Select(command);
    case 0xB0: return ReadBinary(command);
    case 0xCA: return GetData(command);
    case 0xCB: return GetDataSdo(command);
    case 0x22: return ManageSecurityEnvironment(command);
    case 0x2A: return ComputeChecksum(command);
    case 0x88: return InternalAuthenticate(command);
    default: return StatusWord(0x6D00);
    }
}

// Answers a case-2 command: exactly Le bytes (00 for 256) and 90 00, or 6C with the
// length the card holds when Le is another.
Bytes Orvane2Card::AnswerWithData(const Bytes& data, std::size_t le) const
{
    // The card answers 6C with its own length when Le differs. For example, the 8-byte serial
    // asked with Le 00 (256) gets 6C 08.
    if (le != data.size()) return StatusWord(Sw(0x6C, data.size()));
    Bytes response = data;
    response.push_back(0x90);
    response.push_back(0x00);
    return response;
}

// Keeps case-4 answer data for the GET RESPONSE that follows and announces them.
Bytes Orvane2Card::Pending(Bytes data)
{
    // Replaces any earlier pending data and answers 61 with the new data's length.
    pending_ = std::move(data);
    return StatusWord(Sw(0x61, pending_.size()));
}

Bytes Orvane2Card::GetResponse(const Bytes& command)
{
    // Only P1 P2 00 00 and a single Le byte are accepted. Without pending data, the answer is
    // 6985.
    if (command.size() != 5 || command[2] != 0 || command[3] != 0) return StatusWord(0x6A86);
    if (pending_.empty()) return StatusWord(0x6985);
    const std::size_t le = command[4] == 0 ? 256 : command[4];
    // An Le above what remains gets 6C. A smaller Le takes a chunk and announces the rest. For
    // example, with 256 bytes pending, Le 80 gives 128 bytes and then 61 80.
    if (le > pending_.size()) return StatusWord(Sw(0x6C, pending_.size()));
    Bytes response(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(le));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(le));
    const std::uint16_t sw = pending_.empty() ? 0x9000 : Sw(0x61, pending_.size());
    response.push_back(static_cast<std::uint8_t>(sw >> 8));
    response.push_back(static_cast<std::uint8_t>(sw));
    return response;
}

int Orvane2Card::Child(int df, std::uint16_t fid) const
{
    // Finds a file by identifier among the direct children of table index `df`; the first match is
    // returned.
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (files_[i].parent == df && files_[i].fid == fid) return static_cast<int>(i);
    return -1;
}

Bytes Orvane2Card::ControlParameters(int index) const
{
    // The control parameters are template 62. A DF gets 82 01 38, 83 with its FID and 84 with its
    // first name. An EF gets 80 with its two-byte size, 82 01 01 and 83 with its FID.
    const File& file = files_[static_cast<std::size_t>(index)];
    Bytes items;
    if (file.isDf) {
        items = {0x82,
                 0x01,
                 0x38,
                 0x83,
                 0x02,
                 static_cast<std::uint8_t>(file.fid >> 8),
                 static_cast<std::uint8_t>(file.fid)};
        const Bytes& name = file.names.front();
        items.push_back(0x84);
        items.push_back(static_cast<std::uint8_t>(name.size()));
        items.insert(items.end(), name.begin(), name.end());
    } else {
        const std::size_t size = file.content.size();
        items = {
            0x80, 0x02, static_cast<std::uint8_t>(size >> 8),     static_cast<std::uint8_t>(size),    0x82, 0x01, 0x01,
            0x83, 0x02, static_cast<std::uint8_t>(file.fid >> 8), static_cast<std::uint8_t>(file.fid)};
    }
    const std::uint8_t header[] = {0x62, static_cast<std::uint8_t>(items.size())};
    items.insert(items.begin(), std::begin(header), std::end(header));
    return items;
}

// SELECT: P1 00 the MF, 02 a file of the current DF, 04 a DF by name, 09 a path from
// the current DF; P2 0C answers nothing, P2 04 gives the control parameters.
Bytes Orvane2Card::Select(const Bytes& command)
{
    // Lc must match the data that follows exactly.
    if (command.size() < 5 || command.size() != 5u + command[4]) return StatusWord(0x6700);
    const std::uint8_t p1 = command[2];
    const std::uint8_t p2 = command[3];
    // P2 00 is accepted and, like 04, answers with the control parameters.
    if (p2 != 0x0C && p2 != 0x04 && p2 != 0x00) return StatusWord(0x6A86);
    const Bytes data(command.begin() + 5, command.end());
    int found = -1;
    switch (p1) {
    case 0x00:
        // The MF is chosen with no data or with 3F 00.
        if (data.empty() || data == Bytes{0x3F, 0x00}) found = 0;
        break;
    case 0x02:
        // Only direct children of the current DF are searched, and that includes child DFs.
        if (data.size() == 2) found = Child(currentDf_, static_cast<std::uint16_t>(data[0] << 8 | data[1]));
        break;
    case 0x04:
        // The first file in table order that holds a matching name wins.
        for (std::size_t i = 0; i < files_.size() && found < 0; ++i)
            for (const Bytes& name : files_[i].names)
                if (!data.empty() && name == data) found = static_cast<int>(i);
        break;
    case 0x09: {
        // The path is read as 2-byte FIDs from the current DF. A step after an EF fails. For
        // example, from the MF, 50 00 20 02 reaches "ORVANE 1".
        if (data.empty() || data.size() % 2) return StatusWord(0x6A87);
        int at = currentDf_;
        for (std::size_t i = 0; i < data.size() && at >= 0; i += 2) {
            if (i > 0 && !files_[static_cast<std::size_t>(at)].isDf)
                at = -1;
            else
                at = Child(at, static_cast<std::uint16_t>(data[i] << 8 | data[i + 1]));
        }
        found = at;
        break;
    }
    default: return StatusWord(0x6A86);
    }
    if (found < 0) return StatusWord(0x6A82);
    const File& file = files_[static_cast<std::size_t>(found)];
    // Selecting an EF also makes its parent the current DF, which is what KeyInOrvaneDf checks.
    if (file.isDf) {
        currentDf_ = found;
        currentEf_ = -1;
    } else {
        currentDf_ = file.parent;
        currentEf_ = found;
    }
    if (p2 == 0x0C) return StatusWord(0x9000);
    // The control parameters go through GET RESPONSE, so the answer is 61 with their length.
    return Pending(ControlParameters(found));
}

Bytes Orvane2Card::ReadBinary(const Bytes& command)
{
    if (command.size() != 5) return StatusWord(0x6700);
    if (command[2] & 0x80) return StatusWord(0x6A86); // short file identifiers are not offered
    // Without a selected EF, the answer is 6986.
    if (currentEf_ < 0) return StatusWord(0x6986);
    const Bytes& content = files_[static_cast<std::size_t>(currentEf_)].content;
    // The offset has 15 bits. For example, a 3956-byte file read at 0x0F00 (3840) with Le 00 gets
    // 6C 74, since 116 bytes remain.
    const std::size_t offset = static_cast<std::size_t>(command[2] << 8 | command[3]);
    if (offset >= content.size()) return StatusWord(0x6B00);
    const std::size_t le = command[4] == 0 ? 256 : command[4];
    const std::size_t available = content.size() - offset;
    if (le > available) return StatusWord(Sw(0x6C, available));
    return AnswerWithData(Bytes(content.begin() + static_cast<std::ptrdiff_t>(offset),
                                content.begin() + static_cast<std::ptrdiff_t>(offset + le)),
                          le);
}

Bytes Orvane2Card::GetData(const Bytes& command)
{
    if (command.size() != 5) return StatusWord(0x6700);
    const std::uint16_t tag = static_cast<std::uint16_t>(command[2] << 8 | command[3]);
    const std::size_t le = command[4] == 0 ? 256 : command[4];
    // Only three tags are served: 02 5A gives the serial, DF 48 the card type byte, and 9F 7F the
    // chip data.
    switch (tag) {
    case 0x025A: return AnswerWithData(serial_, le);
    case 0xDF48: return AnswerWithData(Bytes{cardType_}, le);
    case 0x9F7F: return AnswerWithData(cplc_, le);
    default: return StatusWord(0x6A88);
    }
}

const Orvane2Card::Key* Orvane2Card::KeyInOrvaneDf(std::uint8_t c, std::uint8_t r) const
{
    // Keys can be looked up only while the Orvane DF is current. `c` and `r` are matched against
    // the key's two identifier bytes.
    if (currentDf_ != orvaneDf_) return nullptr;
    for (const Key& key : keys_)
        if (key.id[0] == c && key.id[1] == r) return &key;
    return nullptr;
}

// GET DATA of a key's data object: 00 CB 3F FF 0A 4D 08 FF c r 04 E2 02 85 00; the
// answer FF c r L E2 L 85 n <value> carries the mother key name as text.
Bytes Orvane2Card::GetDataSdo(const Bytes& command)
{
    if (command.size() < 5 || command.size() != 5u + command[4]) return StatusWord(0x6700);
    static const Bytes kTemplateHead{0x4D, 0x08, 0xFF};
    static const Bytes kTemplateTail{0x04, 0xE2, 0x02, 0x85, 0x00};
    const Bytes data(command.begin() + 5, command.end());
    // The ten data bytes must be the fixed head, the key identifier at bytes 3 and 4, and the
    // fixed tail.
    if (command[2] != 0x3F || command[3] != 0xFF || data.size() != 10 ||
        !std::equal(kTemplateHead.begin(), kTemplateHead.end(), data.begin()) ||
        !std::equal(kTemplateTail.begin(), kTemplateTail.end(), data.begin() + 5))
        return StatusWord(0x6A80);
    const Key* key = KeyInOrvaneDf(data[3], data[4]);
    // A key with an empty mother name gets 6A88, as an unknown key does.
    if (!key || key->mother.empty()) return StatusWord(0x6A88);
    const std::size_t n = key->mother.size();
    // For example, a mother name "ABC" (n = 3) gives FF c r 07 E2 05 85 03 followed by the three
    // letters.
    Bytes answer{0xFF,       key->id[0],
                 key->id[1], static_cast<std::uint8_t>(n + 4),
                 0xE2,       static_cast<std::uint8_t>(n + 2),
                 0x85,       static_cast<std::uint8_t>(n)};
    answer.insert(answer.end(), key->mother.begin(), key->mother.end());
    return Pending(answer);
}

// MANAGE SECURITY ENVIRONMENT, restore: 00 22 F3 se, with or without an empty Le.
Bytes Orvane2Card::ManageSecurityEnvironment(const Bytes& command)
{
    // The command must be a bare four-byte header, or a five-byte one whose last byte is 00.
    if (command.size() > 5 || (command.size() == 5 && command[4] != 0)) return StatusWord(0x6700);
    if (command[2] != 0xF3) return StatusWord(0x6A86);
    if (currentDf_ == orvaneDf_)
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i].se == command[3]) {
                currentKey_ = static_cast<int>(i);
                return StatusWord(0x9000);
            }
    // A miss, including any call outside the Orvane DF, clears the current key, so later security
    // operations answer 6985.
    currentKey_ = -1;
    return StatusWord(0x6A88);
}

// PERFORM SECURITY OPERATION, compute cryptographic checksum: AES-128-CMAC of the
// data under the restored environment's key, cut to the key's cryptogram length.
Bytes Orvane2Card::ComputeChecksum(const Bytes& command)
{
    if (command.size() < 5) return StatusWord(0x6700);
    // Lc 00 means 256 data bytes here.
    const std::size_t lc = command[4] == 0 ? 256 : command[4];
    if (command.size() != 5 + lc) return StatusWord(0x6700);
    if (command[2] != 0x8E || command[3] != 0x80) return StatusWord(0x6A86);
    // The RSA authentication key has no AES key, so it cannot compute a checksum and gets 6985.
    if (currentKey_ < 0 || keys_[static_cast<std::size_t>(currentKey_)].aes.empty()) return StatusWord(0x6985);
    const Key& key = keys_[static_cast<std::size_t>(currentKey_)];
    Bytes mac = AesCmac(key.aes, Bytes(command.begin() + 5, command.end()));
    // For example, with a cryptogram length of 8, the first 8 bytes of the 16-byte CMAC are kept.
    mac.resize(key.cryptogramLength);
    return Pending(mac);
}

// INTERNAL AUTHENTICATE under the restored environment's key: with the RSA key, P1 00
// signs SHA-256 of the data with RSA-PSS and P1 02 signs the raw data with a PKCS #1
// type-1 block; with a symmetric key, P1 00 enciphers the data with AES-128-ECB.
Bytes Orvane2Card::InternalAuthenticate(const Bytes& command)
{
    // Lc must lie between 1 and 255 and match the data; Lc 00 is refused here.
    if (command.size() < 6 || command.size() != 5u + command[4]) return StatusWord(0x6700);
    if (currentKey_ < 0) return StatusWord(0x6985);
    const Key& key = keys_[static_cast<std::size_t>(currentKey_)];
    const Bytes data(command.begin() + 5, command.end());
    const std::uint8_t p1 = command[2];
    if (key.rsa) {
        if (p1 == 0x00) {
            // The RSA P1 00 form takes exactly a 16-byte challenge. The challenge is hashed with
            // SHA-256 before PSS signing with pssSalt_ from auth_pss_salt.
            if (data.size() != 16) return StatusWord(0x6700);
            return Pending(SignPssSha256(key.rsa, Sha256(data), pssSalt_));
        }
        if (p1 == 0x02) return Pending(SignPkcs1Type1(key.rsa, data));
        return StatusWord(0x6A86);
    }
    if (p1 != 0x00) return StatusWord(0x6A86);
    // AES-ECB enciphers whole 16-byte blocks only, so other lengths get 6700.
    if (data.size() % 16) return StatusWord(0x6700);
    return Pending(AesEcbEncrypt(key.aes, data));
}

std::unique_ptr<CardSimulator> MakeOrvane2Card(const CardImage& image)
{
    return std::make_unique<Orvane2Card>(image);
}

} // namespace sim
