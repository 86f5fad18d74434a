// The envelope steps: layout checks, key unwrap, AES and zlib; and the whole decoding.
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <array>
#include <cstdio>

#include "tests/tools/token_decoder/token_decoder.h"

namespace token_decoder {
namespace {

// The ciphertext must be a whole number of these 16-byte blocks.
constexpr std::size_t kAesBlock = 16;

// Deleters let unique_ptr free the OpenSSL contexts on every return path.
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The unwrapped key, wiped when the decoding ends.
struct AesKey {
    std::array<std::uint8_t, kAesKeySize> bytes{};
    // OPENSSL_cleanse is used because a plain memset before destruction may be optimized away.
    ~AesKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// RSA PKCS#1 v1.5 decryption of the key block. Whatever goes wrong (bad padding, a
// result that is not 16 bytes), the decoding carries on with a random key and fails
// later with the same message, so that neither the answer nor its timing tells a
// padding failure apart from any other.
bool UnwrapKey(EVP_PKEY* privateKey, const std::uint8_t* block, AesKey& key)
{
    // Sized to the whole key block, so any decryption result fits before its length is judged.
    std::array<std::uint8_t, kKeyBlockSize> plain{};
    std::size_t length = plain.size();
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey, nullptr));
    const bool decrypted = context && EVP_PKEY_decrypt_init(context.get()) == 1 &&
                           EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
                           EVP_PKEY_decrypt(context.get(), plain.data(), &length, block, kKeyBlockSize) == 1;
    const bool good = decrypted && length == kAesKeySize;
    AesKey random;
    // A random key is drawn on every call, success included, so both outcomes do the same work;
    // only a failing random generator returns early.
    if (RAND_bytes(random.bytes.data(), static_cast<int>(random.bytes.size())) != 1) return false;
    // Negating good gives 0xFF when the unwrap is good and 0x00 otherwise.
    const std::uint8_t mask = static_cast<std::uint8_t>(-static_cast<int>(good));
    for (std::size_t i = 0; i < kAesKeySize; ++i)
        key.bytes[i] = static_cast<std::uint8_t>((plain[i] & mask) | (random.bytes[i] & ~mask));
    OPENSSL_cleanse(plain.data(), plain.size());
    return good;
}

} // namespace

std::optional<EnvelopeLayout> CheckEnvelope(const std::vector<std::uint8_t>& envelope)
{
    // Five bytes is the least that can hold the two header bytes, a length byte and more.
    if (envelope.size() < 5 || envelope[0] != 0x01 || envelope[1] != 0x10) return std::nullopt;
    std::size_t position = 2;
    std::size_t length = 0;
    const std::uint8_t first = envelope[position++];
    // A first byte below 0x80 is the DER short form and is the length itself.
    if (first < 0x80) {
        length = first;
    } else {
        // In the long form the low seven bits count the length bytes that follow: 0x82 0x01 0x00
        // gives count 2 and length 0x0100, 256.
        const std::size_t count = first & 0x7F;
        // Zero counts and more than four bytes are refused, as is a count running past the end.
        if (count == 0 || count > 4 || position + count > envelope.size()) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | envelope[position++];
    }
    if (length != kKeyBlockSize) return std::nullopt;
    // The key block starts right after the length field and the ciphertext right after the key
    // block.
    const EnvelopeLayout layout{position, position + kKeyBlockSize};
    // Requiring at least one whole AES block after the key block also ensures the key block lies
    // entirely inside the envelope.
    if (envelope.size() < layout.ciphertext + kAesBlock || (envelope.size() - layout.ciphertext) % kAesBlock != 0)
        return std::nullopt;
    return layout;
}

std::optional<std::vector<std::uint8_t>> DecryptPayload(const std::uint8_t key[kAesKeySize], const std::uint8_t* data,
                                                        std::size_t size)
{
    // Refuses empty input, partial blocks and anything over 1 MiB.
    if (size == 0 || size % kAesBlock != 0 || size > 1u << 20) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> context(EVP_CIPHER_CTX_new());
    // EVP_DecryptUpdate may write up to one block more than its input, hence the extra block.
    std::vector<std::uint8_t> plain(size + kAesBlock);
    int written = 0;
    int last = 0;
    // Padding stays enabled here, so EVP_DecryptFinal_ex strips it and fails on a bad last block.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
        EVP_DecryptUpdate(context.get(), plain.data(), &written, data, static_cast<int>(size)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.data() + written, &last) != 1) // checks the PKCS#7 padding
        return std::nullopt;
    // written plus last excludes the padding: 32 ciphertext bytes whose last block is all 0x10
    // give 16 bytes.
    plain.resize(static_cast<std::size_t>(written + last));
    return plain;
}

std::optional<std::string> Inflate(const std::uint8_t* data, std::size_t size, std::size_t cap)
{
    z_stream stream{};
    // Because inflateInit accepts only a zlib header, raw deflate and gzip streams fail here.
    if (inflateInit(&stream) != Z_OK) return std::nullopt; // zlib format only
    // One byte past the cap lets an output of exactly cap + 1 bytes be seen and refused; with cap
    // 4096, a 4097-byte document fails.
    std::string out(cap + 1, '\0');
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    // The stream must end, consume every input byte and stay within the cap, so trailing bytes
    // after the stream are refused.
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && produced <= cap;
    inflateEnd(&stream);
    if (!whole) return std::nullopt;
    out.resize(produced);
    return out;
}

Result Decode(std::string_view input, EVP_PKEY* privateKey)
{
    Result result;
    // Presetting the error makes every early return below give the same message.
    result.error = kInvalidToken;
    if (privateKey == nullptr) return result;
    const std::optional<std::string> text = TokenText(input);
    if (!text) return result;
    const std::optional<std::vector<std::uint8_t>> envelope = Base64Decode(*text);
    if (!envelope) return result;
    const std::optional<EnvelopeLayout> layout = CheckEnvelope(*envelope);
    if (!layout) return result;
    AesKey key;
    const bool unwrapped = UnwrapKey(privateKey, envelope->data() + layout->keyBlock, key);
    // Decryption runs even when the unwrap failed, using the random key, and both results are
    // checked only afterwards, so failing and succeeding unwraps take the same path.
    const std::optional<std::vector<std::uint8_t>> compressed =
        DecryptPayload(key.bytes.data(), envelope->data() + layout->ciphertext, envelope->size() - layout->ciphertext);
    if (!unwrapped || !compressed) return result;
    const std::optional<std::string> document = Inflate(compressed->data(), compressed->size());
    if (!document) return result;

    std::string why;
    // Only a document that decrypted and inflated gets a specific message.
    if (!ParseDocument(*document, result.token, why)) {
        result.error = "invalid token document: " + why;
        return result;
    }
    result.ok = true;
    result.error.clear();
    return result;
}

PrivateKey LoadPrivateKey(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    // An unreadable file gives an empty key, as does a file PEM_read_PrivateKey cannot parse.
    if (file == nullptr) return nullptr;
    PrivateKey key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    // The file is closed once after reading, whether or not a key was read.
    std::fclose(file);
    return key;
}

} // namespace token_decoder
