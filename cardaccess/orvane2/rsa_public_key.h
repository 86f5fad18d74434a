// The RSA public-key operations of the offline authentication, over OpenSSL 3:
// a key built from its modulus and exponent, the raw public operation (no padding)
// and the RSA-PSS verification of a SHA-256 digest. Every OpenSSL object is freed on
// every path.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include <openssl/evp.h>

struct LibereEvpPkey {
    void operator()(EVP_PKEY* cle) const { EVP_PKEY_free(cle); }
};
using ClePubliqueRsa = std::unique_ptr<EVP_PKEY, LibereEvpPkey>;

// The key (n, e), both big-endian; null when OpenSSL refuses them (empty modulus,
// zero exponent, allocation failure).
ClePubliqueRsa ConstruitClePubliqueRsa(const uint8_t* module, size_t tailleModule, const uint8_t* exposant,
                                       size_t tailleExposant);

// The raw public operation on `entree` (no padding). `sortie` holds `capacite` bytes;
// false when OpenSSL refuses the input (longer than the modulus, or not below it).
bool OperationRsaBrute(EVP_PKEY* cle, const uint8_t* entree, size_t tailleEntree, uint8_t* sortie, size_t capacite,
                       size_t* tailleSortie);

// True when `signature` is an RSA-PSS signature (SHA-256, MGF1 SHA-256, salt 32 bytes)
// of the 32-byte `condense`.
bool VerifiePssSha256(EVP_PKEY* cle, const uint8_t condense[32], const uint8_t* signature, size_t tailleSignature);
