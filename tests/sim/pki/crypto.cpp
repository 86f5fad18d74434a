/*
 * Wraps OpenSSL EVP calls for the simulator's key and hash work: RSA key generation, PEM load and
 * save, building a public key from modulus and exponent, raw and padded RSA operations, SHA
 * digests, HMAC, CMAC and AES-ECB. Each function returns bytes or an owned EvpKey. Any OpenSSL
 * failure becomes a std::runtime_error through Fail, carrying the library's reason text. The RSA
 * operations get a fresh context from ContextFor on every call, so nothing is kept between calls.
 */
#include "tests/sim/pki/crypto.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <stdexcept>

namespace sim {
namespace {

// Reports the earliest queued OpenSSL error and then clears the queue, so stale errors cannot show
// up in the next failure's message.
[[noreturn]] void Fail(const std::string& what)
{
    const unsigned long code = ERR_get_error();
    char reason[256] = "no OpenSSL reason";
    if (code) ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    throw std::runtime_error(what + ": " + reason);
}

// Deleter that frees the context on every path, including when Fail throws.
struct CtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

Ctx ContextFor(const EvpKey& key)
{
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx) Fail("EVP_PKEY_CTX_new_from_pkey");
    return ctx;
}

// Exports the number as unsigned big-endian bytes with no leading zeros; a public exponent of
// 65537 comes out as the three bytes 01 00 01.
Bytes BigNumberParam(const EvpKey& key, const char* name)
{
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), name, &number) != 1) Fail(std::string("EVP_PKEY_get_bn_param ") + name);
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    BN_free(number);
    return bytes;
}

Bytes Digest(const EVP_MD* md, const Bytes& data)
{
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) Fail("EVP_Digest");
    out.resize(length);
    return out;
}

Bytes Mac(const char* algorithm, OSSL_PARAM* params, const Bytes& key, const Bytes& data)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, algorithm, nullptr);
    if (!mac) Fail(std::string("EVP_MAC_fetch ") + algorithm);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // EVP_MAX_MD_SIZE covers both a 32-byte HMAC-SHA256 tag and a 16-byte CMAC tag; the result is
    // cut to the real length.
    Bytes out(EVP_MAX_MD_SIZE);
    std::size_t length = 0;
    const bool ok = ctx && EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, data.data(), data.size()) == 1 &&
                    EVP_MAC_final(ctx, out.data(), &length, out.size()) == 1;
    // Freed before Fail can throw, so nothing stays allocated; both free calls accept null.
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!ok) Fail(std::string("EVP_MAC ") + algorithm);
    out.resize(length);
    return out;
}

} // namespace

EvpKey GenerateRsaKey(unsigned bits)
{
    EvpKey key(EVP_RSA_gen(bits));
    if (!key) Fail("EVP_RSA_gen");
    return key;
}

EvpKey LoadPrivateKeyPem(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot open key file " + path);
    // The file is closed whether or not parsing succeeded.
    EvpKey key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    if (!key) Fail("PEM_read_PrivateKey " + path);
    return key;
}

void SavePrivateKeyPem(const EvpKey& key, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write key file " + path);
    const int ok = PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    // The file is closed before the result is checked, and a failed close counts as a failed
    // write; the key is written without encryption.
    if (std::fclose(file) != 0 || ok != 1) Fail("PEM_write_PrivateKey " + path);
}

EvpKey RsaPublicKey(const Bytes& modulus, const Bytes& exponent)
{
    // Modulus and exponent are unsigned big-endian, the same form RsaModulus and RsaPublicExponent
    // produce.
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    if (n && e && builder && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) == 1)
        params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = params ? EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr) : nullptr;
    const bool ok =
        ctx && EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    // Each step runs only if the one before it succeeded, and cleanup runs in every case before
    // the single failure check.
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(n);
    BN_free(e);
    if (!ok) Fail("EVP_PKEY_fromdata");
    return EvpKey(key);
}

Bytes RsaModulus(const EvpKey& key)
{
    return BigNumberParam(key, OSSL_PKEY_PARAM_RSA_N);
}
Bytes RsaPublicExponent(const EvpKey& key)
{
    return BigNumberParam(key, OSSL_PKEY_PARAM_RSA_E);
}

Bytes RawRsaPrivate(const EvpKey& key, const Bytes& block)
{
    Ctx ctx = ContextFor(key);
    // With RSA_NO_PADDING the block must be exactly the modulus size and numerically below the
    // modulus; the output is modulus-sized too.
    Bytes out(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
    std::size_t length = out.size();
    if (EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
        EVP_PKEY_sign(ctx.get(), out.data(), &length, block.data(), block.size()) != 1)
        Fail("raw RSA private operation");
    out.resize(length);
    return out;
}

Bytes RawRsaPublic(const EvpKey& key, const Bytes& block)
{
    Ctx ctx = ContextFor(key);
    Bytes out(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
    std::size_t length = out.size();
    if (EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), out.data(), &length, block.data(), block.size()) != 1)
        Fail("raw RSA public operation");
    out.resize(length);
    return out;
}

Bytes SignPssSha256(const EvpKey& key, const Bytes& digest, int saltLength)
{
    Ctx ctx = ContextFor(key);
    Bytes out(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
    std::size_t length = out.size();
    // digest must already be a SHA-256 hash and is not hashed again. saltLength goes to OpenSSL
    // unchanged, so its special negative values keep their meaning.
    if (EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), saltLength) != 1 ||
        EVP_PKEY_sign(ctx.get(), out.data(), &length, digest.data(), digest.size()) != 1)
        Fail("RSA-PSS signature");
    out.resize(length);
    return out;
}

Bytes SignPkcs1Type1(const EvpKey& key, const Bytes& data)
{
    Ctx ctx = ContextFor(key);
    Bytes out(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
    std::size_t length = out.size();
    // No signature digest is set, so data is padded and signed exactly as given; for a standard
    // signature the caller passes a DigestInfo.
    if (EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_sign(ctx.get(), out.data(), &length, data.data(), data.size()) != 1)
        Fail("PKCS #1 type-1 signature");
    out.resize(length);
    return out;
}

Bytes Sha1(const Bytes& data)
{
    return Digest(EVP_sha1(), data);
}
Bytes Sha256(const Bytes& data)
{
    return Digest(EVP_sha256(), data);
}

Bytes HmacSha256(const Bytes& key, const Bytes& data)
{
    // Non-const arrays because the parameter constructor takes char*; a size of 0 makes it use the
    // string's length.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    return Mac("HMAC", params, key, data);
}

Bytes AesCmac(const Bytes& key, const Bytes& data)
{
    // Only 16-byte keys are accepted, matching the AES-128-CBC cipher named below.
    if (key.size() != 16) throw std::runtime_error("AES-128-CMAC needs a 16-byte key");
    char cipher[] = "AES-128-CBC";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0),
                           OSSL_PARAM_construct_end()};
    return Mac("CMAC", params, key, data);
}

Bytes AesEcbEncrypt(const Bytes& key, const Bytes& data)
{
    // The data must be whole 16-byte blocks because padding is switched off below.
    if (key.size() != 16 || data.size() % 16 != 0) throw std::runtime_error("AES-128-ECB: bad key or data length");
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // With padding off the output is as long as the input; the 16 spare bytes give
    // EVP_EncryptUpdate room and are trimmed away at the end.
    Bytes out(data.size() + 16);
    int length = 0;
    int tail = 0;
    const bool ok = ctx && EVP_EncryptInit_ex2(ctx, EVP_aes_128_ecb(), key.data(), nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_EncryptUpdate(ctx, out.data(), &length, data.data(), static_cast<int>(data.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, out.data() + length, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) Fail("AES-128-ECB");
    out.resize(static_cast<std::size_t>(length + tail));
    return out;
}

} // namespace sim
