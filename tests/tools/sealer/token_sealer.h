// Seals a document the way the server expects an envelope (zlib, AES-128-ECB with
// PKCS#7 under a fresh key, the key wrapped with RSA PKCS#1 v1.5, Base64), with knobs
// that break one step at a time: the decoder's tests need envelopes the library never
// makes.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace token_sealer {

enum class Stream { Zlib, RawDeflate, Gzip };

struct Options {
    std::size_t wrappedKeyLength = 16; // bytes put under the RSA padding
    Stream stream = Stream::Zlib;
    bool badPadding = false;                                   // last padding byte out of range
    std::array<std::uint8_t, 5> lengthField{0x82, 0x01, 0x00}; // the DER length of the key block
    std::size_t lengthFieldSize = 3;
};

// The envelope bytes, before Base64.
std::vector<std::uint8_t> SealBytes(const std::string& document, EVP_PKEY* publicKey, const Options& options = {});
std::string Base64(const std::vector<std::uint8_t>& bytes);
// A fresh RSA-2048 key pair.
EVP_PKEY* NewKeyPair();

} // namespace token_sealer
