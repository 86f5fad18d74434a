// OpenSSL 3 operations the simulated cards and the test PKI need. Every function
// throws std::runtime_error with OpenSSL's reason when the operation fails.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "tests/sim/card_simulator.h"

namespace sim {

struct EvpPkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;

EvpKey GenerateRsaKey(unsigned bits = 2048);
EvpKey LoadPrivateKeyPem(const std::string& path);
void SavePrivateKeyPem(const EvpKey& key, const std::string& path);
// A public RSA key from its big-endian modulus and exponent.
EvpKey RsaPublicKey(const Bytes& modulus, const Bytes& exponent);

// Big-endian modulus (256 bytes for RSA-2048) and public exponent (minimal bytes).
Bytes RsaModulus(const EvpKey& key);
Bytes RsaPublicExponent(const EvpKey& key);

// block^d mod n and block^e mod n; `block` is as long as the modulus.
Bytes RawRsaPrivate(const EvpKey& key, const Bytes& block);
Bytes RawRsaPublic(const EvpKey& key, const Bytes& block);

// RSA-PSS with SHA-256 and MGF1-SHA-256 over a 32-byte digest.
Bytes SignPssSha256(const EvpKey& key, const Bytes& digest, int saltLength);
// PKCS #1 v1.5 block type 1 over raw data, without a DigestInfo.
Bytes SignPkcs1Type1(const EvpKey& key, const Bytes& data);

Bytes Sha1(const Bytes& data);
Bytes Sha256(const Bytes& data);
Bytes HmacSha256(const Bytes& key, const Bytes& data);
Bytes AesCmac(const Bytes& key, const Bytes& data);       // AES-128 key, 16-byte tag
Bytes AesEcbEncrypt(const Bytes& key, const Bytes& data); // data a multiple of 16

} // namespace sim
