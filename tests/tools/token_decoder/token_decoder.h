// Reference decoder of the tokens, playing the web application's server: it opens a
// token with the server's private key and checks it step by step, as the server's side
// of the envelope is described, with code of its own (OpenSSL 3, zlib, TinyXML).
//
//   form field "Orvane" (percent-decoded, '+' kept) -> Base64 -> envelope checks
//   -> RSA PKCS#1 v1.5 unwrap of the 16-byte AES key -> AES-128-ECB, PKCS#7 check
//   -> zlib inflate (capped) -> ISO-8859-1 XML with root "jeton" -> content checks
//
// Every failure before the document is read gives one and the same message, so that a
// client learns nothing about which check failed (no padding oracle).
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace token_decoder {

inline constexpr const char* kInvalidToken = "invalid token";
inline constexpr std::size_t kMaxTokenText = 7999;
inline constexpr std::size_t kMaxDocument = 8192;
inline constexpr std::size_t kKeyBlockSize = 256;
inline constexpr std::size_t kAesKeySize = 16;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// One element under the root: its attributes and its <name value='...'/> children, in
// document order, entities resolved.
struct Block {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::pair<std::string, std::string>> values;

    const std::string* Attribute(std::string_view key) const;
    const std::string* Value(std::string_view key) const;
};

struct Token {
    std::string xml; // the document as inflated, Latin-1 bytes
    bool reduced = false;
    std::vector<Block> blocks;

    // The index-th block of that name, or null.
    const Block* Find(std::string_view name, std::size_t index = 0) const;
    std::size_t Count(std::string_view name) const;
};

struct Result {
    bool ok = false;
    std::string error; // one line
    Token token;
};

// The steps, for the tests and the fuzz entry.

// The value of `name` in a form-urlencoded body: %XX decoded, '+' kept as it is.
std::optional<std::string> FormField(std::string_view body, std::string_view name);
// The token text of an input: the "Orvane" field of a form body, or the input itself,
// trailing line end removed.
std::optional<std::string> TokenText(std::string_view input);
// Standard Base64 with '=' padding, nothing else allowed, at most kMaxTokenText characters.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

struct EnvelopeLayout {
    std::size_t keyBlock;   // offset of the 256-byte wrapped key
    std::size_t ciphertext; // offset of the AES ciphertext
};
// Header 01 10, a DER length of 256, then a whole number (at least one) of AES blocks.
std::optional<EnvelopeLayout> CheckEnvelope(const std::vector<std::uint8_t>& envelope);
// AES-128-ECB decryption with the PKCS#7 padding checked and removed.
std::optional<std::vector<std::uint8_t>> DecryptPayload(const std::uint8_t key[kAesKeySize], const std::uint8_t* data,
                                                        std::size_t size);
// A whole zlib stream (not raw deflate, not gzip) and nothing after it; at most `cap` bytes out.
std::optional<std::string> Inflate(const std::uint8_t* data, std::size_t size, std::size_t cap = kMaxDocument);
// The document: XML well-formed as ISO-8859-1, root "jeton", the known blocks, and the
// values the server recomputes (NIR keys, certificate digits). `why` says what failed.
bool ParseDocument(std::string_view xml, Token& token, std::string& why);
// The NIR key (two digits) of a 13-character NIR, Corsica's 2A/2B counted as 19/18;
// empty when the text is not a NIR.
std::string NirKey(std::string_view nir);

// Every step: the whole decoding of a token or a form body.
Result Decode(std::string_view input, EVP_PKEY* privateKey);

// The private key of a PEM file, or null.
PrivateKey LoadPrivateKey(const std::string& path);

} // namespace token_decoder
