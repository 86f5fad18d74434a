// Card-verifiable certificates as the generation-2 Orvane card carries them.
//
// Content: type byte, the issuer's 8-byte reference (CAR), 19 holder bytes whose
// bytes 4-11 (content positions 13-20) are the holder reference, an algorithm
// identifier, the 256-byte modulus and the 4-byte exponent 00 01 00 01.
// Signature: raw RSA of 6A || content head || hash(content) || BC under the issuer's
// key; the content's tail that does not fit travels as the public-key remainder.
// File: 7F 21 82 hh ll { 5F 37 82 01 00 signature, 5F 38 len remainder, 42 08 CAR }.
#pragma once

#include <string_view>

#include "tests/sim/card_simulator.h"
#include "tests/sim/pki/crypto.h"

namespace sim {

enum class CvcScheme { Sha1, Sha256 };

std::size_t CvcHashLength(CvcScheme scheme);

// A certification authority's content (type C0) certified by `issuerCar`.
Bytes CaCvcContent(const Bytes& issuerCar, const Bytes& holderReference, CvcScheme scheme, const Bytes& modulus);
// A card authentication key's content (type C4); the holder reference is the card's
// 8-byte logical serial number.
Bytes CardCvcContent(const Bytes& issuerCar, const Bytes& holderReference, CvcScheme scheme, const Bytes& modulus);

// Deliberate damage, for the certificates a verifier must refuse.
enum class CvcFault {
    None,
    ShortSignature,   // the signature item holds 255 bytes
    WrongTrailer,     // the signed block ends with BB instead of BC
    WrongHash,        // the hash in the signed block is not the content's
    CarMismatch,      // the signed content names another CAR than the file's item 42
    ExtraTag,         // an item 5F 20 inside 7F 21
    FlippedSignature, // one signature byte changed after signing
};
// The fault named by its fixture word: none, sig255, trailer, hash, car, extratag, flipped.
CvcFault CvcFaultByName(std::string_view name);

Bytes BuildCvcFile(const Bytes& content, const EvpKey& issuerKey, CvcScheme scheme, CvcFault fault = CvcFault::None);

} // namespace sim
