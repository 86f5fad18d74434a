/*
 * Builds the content of CA and card certificates and turns a content into a signed certificate
 * file. CaCvcContent and CardCvcContent differ only in type byte and algorithm identifier, and
 * both go through Content. BuildCvcFile fits the content head and its hash into one 256-byte RSA
 * block signed with the issuer key. It carries the rest of the content as the remainder item and
 * wraps all items with AppendItem. A CvcFault, looked up from its fixture word by CvcFaultByName,
 * damages one step of that build.
 */
#include "tests/sim/pki/cvc.h"

#include <stdexcept>
#include <string>

namespace sim {
namespace {

// The CA identifiers take 7 bytes and the card ones 9, so a CA content is 295 bytes and a card
// content 297.
const Bytes kCaOidSha1{0x2B, 0x24, 0x03, 0x04, 0x02, 0x02, 0x01};
const Bytes kCaOidSha256{0x2B, 0x24, 0x03, 0x04, 0x02, 0x02, 0x04};
const Bytes kCardOidSha1{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05};
const Bytes kCardOidSha256{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A};
const Bytes kExponent{0x00, 0x01, 0x00, 0x01};
constexpr std::size_t kModulusLength = 256;

// Layout: type at 0, CAR at 1-8, "HLDR" at 9-12, holder reference at 13-20, then seven zero bytes,
// the identifier, the modulus and the exponent, so 1+8+4+8+7 = 28 bytes come before the
// identifier. Only the fixed-length fields are size-checked; the identifier is copied as given.
Bytes Content(std::uint8_t type, const Bytes& car, const Bytes& holderReference, const Bytes& oid, const Bytes& modulus)
{
    if (car.size() != 8 || holderReference.size() != 8 || modulus.size() != kModulusLength)
        throw std::runtime_error("certificate content: CAR and holder take 8 bytes, the modulus 256");
    Bytes content{type};
    content.insert(content.end(), car.begin(), car.end());
    const Bytes holderHead{'H', 'L', 'D', 'R'};
    content.insert(content.end(), holderHead.begin(), holderHead.end());
    content.insert(content.end(), holderReference.begin(), holderReference.end());
    content.insert(content.end(), 7, 0x00);
    content.insert(content.end(), oid.begin(), oid.end());
    content.insert(content.end(), modulus.begin(), modulus.end());
    content.insert(content.end(), kExponent.begin(), kExponent.end());
    return content;
}

// Lengths below 0x80 take one byte, longer ones the form 82 hh ll, so a 256-byte signature gets 82
// 01 00.
void AppendItem(Bytes& out, const Bytes& tag, const Bytes& value)
{
    out.insert(out.end(), tag.begin(), tag.end());
    if (value.size() < 0x80) {
        out.push_back(static_cast<std::uint8_t>(value.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(value.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(value.size()));
    }
    out.insert(out.end(), value.begin(), value.end());
}

} // namespace

std::size_t CvcHashLength(CvcScheme scheme)
{
    return scheme == CvcScheme::Sha1 ? 20 : 32;
}

Bytes CaCvcContent(const Bytes& issuerCar, const Bytes& holderReference, CvcScheme scheme, const Bytes& modulus)
{
    return Content(0xC0, issuerCar, holderReference, scheme == CvcScheme::Sha1 ? kCaOidSha1 : kCaOidSha256, modulus);
}

Bytes CardCvcContent(const Bytes& issuerCar, const Bytes& holderReference, CvcScheme scheme, const Bytes& modulus)
{
    return Content(0xC4, issuerCar, holderReference, scheme == CvcScheme::Sha1 ? kCardOidSha1 : kCardOidSha256,
                   modulus);
}

CvcFault CvcFaultByName(std::string_view name)
{
    static const std::pair<std::string_view, CvcFault> names[] = {{"none", CvcFault::None},
                                                                  {"sig255", CvcFault::ShortSignature},
                                                                  {"trailer", CvcFault::WrongTrailer},
                                                                  {"hash", CvcFault::WrongHash},
                                                                  {"car", CvcFault::CarMismatch},
                                                                  {"extratag", CvcFault::ExtraTag},
                                                                  {"flipped", CvcFault::FlippedSignature}};
    for (const auto& [word, fault] : names)
        if (word == name) return fault;
    throw std::runtime_error("unknown certificate fault '" + std::string(name) + "'");
}

Bytes BuildCvcFile(const Bytes& content, const EvpKey& issuerKey, CvcScheme scheme, CvcFault fault)
{
    const std::size_t hashLength = CvcHashLength(scheme);
    // The signed block is 6A, head, hash and trailer, so 1 + head + hashLength + 1 = 256 and head
    // is 222 bytes for SHA-256 and 234 for SHA-1. A 295-byte content under SHA-256 leaves a
    // 73-byte remainder, giving items of 261 + 76 + 10 = 347 bytes and a 352-byte file.
    const std::size_t head = kModulusLength - 2 - hashLength;
    // The content must outlast the head so the remainder is not empty and the CAR copy below stays
    // in range.
    if (content.size() <= head) throw std::runtime_error("certificate content too short");
    const Bytes car(content.begin() + 1, content.begin() + 9);

    Bytes signedContent = content;
    // Byte 8 is the last CAR byte and lies inside the head, so only the signed block and its hash
    // see the change, not the remainder.
    if (fault == CvcFault::CarMismatch) signedContent[8] ^= 0x01; // the file's item 42 keeps the true CAR
    Bytes block{0x6A};
    block.insert(block.end(), signedContent.begin(), signedContent.begin() + static_cast<std::ptrdiff_t>(head));
    Bytes hash = scheme == CvcScheme::Sha1 ? Sha1(signedContent) : Sha256(signedContent);
    if (fault == CvcFault::WrongHash) hash[0] ^= 0xFF;
    block.insert(block.end(), hash.begin(), hash.end());
    block.push_back(fault == CvcFault::WrongTrailer ? 0xBB : 0xBC);

    Bytes signature = RawRsaPrivate(issuerKey, block);
    // The shortened signature item is then encoded with length 82 00 FF.
    if (fault == CvcFault::ShortSignature) signature.pop_back();
    if (fault == CvcFault::FlippedSignature) signature[100] ^= 0x01;

    Bytes items;
    AppendItem(items, {0x5F, 0x37}, signature);
    AppendItem(items, {0x5F, 0x38},
               Bytes(signedContent.begin() + static_cast<std::ptrdiff_t>(head), signedContent.end()));
    AppendItem(items, {0x42}, car);
    if (fault == CvcFault::ExtraTag) AppendItem(items, {0x5F, 0x20}, {0x00});
    Bytes file;
    AppendItem(file, {0x7F, 0x21}, items);
    return file;
}

} // namespace sim
