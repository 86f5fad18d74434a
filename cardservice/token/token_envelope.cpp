/*
 * Seals a token document into one Base64 line: it is zlib-compressed, then encrypted with
 * AES-128-ECB under a session key drawn fresh for each call, and that key is wrapped with an RSA
 * public key into the 256-byte block after the header. ScellerJeton computes every size and
 * refuses a token too large for the caller's buffer before it draws, wraps and encrypts anything.
 * Only the final encoding writes to that buffer. The RAII aliases and CleAes free each OpenSSL
 * object and wipe the key on every return.
 */
#include "cardservice/token/token_envelope.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "cardservice/token/server_key.h"

namespace {

constexpr std::size_t kTailleMaxDocument = kTailleJeton - 1;
// By zlib's compressBound, 7,999 input bytes need at most 8,013 output bytes, so this buffer holds
// the compressed form of any accepted document.
constexpr std::size_t kTailleCompression = 8192;
constexpr std::size_t kTailleBlocAes = 16;
constexpr std::uint8_t kEnteteEnveloppe[2] = {0x01, 0x10}; // 0x1001, least significant byte first

// Turns an OpenSSL free function into a deleter type, so that each alias below frees its object
// when it leaves scope.
template <typename T, void (*Liberer)(T*)>
struct Liberateur {
    void operator()(T* objet) const { Liberer(objet); }
};
using Cle = std::unique_ptr<EVP_PKEY, Liberateur<EVP_PKEY, EVP_PKEY_free>>;
using ContexteCle = std::unique_ptr<EVP_PKEY_CTX, Liberateur<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using ContexteChiffre = std::unique_ptr<EVP_CIPHER_CTX, Liberateur<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Parametres = std::unique_ptr<OSSL_PARAM, Liberateur<OSSL_PARAM, OSSL_PARAM_free>>;
using ConstructeurParametres = std::unique_ptr<OSSL_PARAM_BLD, Liberateur<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using GrandNombre = std::unique_ptr<BIGNUM, Liberateur<BIGNUM, BN_free>>;

// The session key, wiped whatever way the envelope ends.
struct CleAes {
    std::array<std::uint8_t, kTailleCleAes> octets{};
    ~CleAes() { OPENSSL_cleanse(octets.data(), octets.size()); }
};

bool TirerCleAes(CleAes& cle)
{
    // RAND_bytes returns 1 only when all 16 bytes were drawn; any other result fails the seal.
    return RAND_bytes(cle.octets.data(), static_cast<int>(cle.octets.size())) == 1;
}

Cle CleOpenSsl(const CleRsaPublique& valeurs)
{
    // Both numbers are read big-endian; a null result here or from the builder returns no key, and
    // whatever was built so far is freed on return.
    GrandNombre module(BN_bin2bn(valeurs.module, static_cast<int>(valeurs.tailleModule), nullptr));
    GrandNombre exposant(BN_bin2bn(valeurs.exposant, static_cast<int>(valeurs.tailleExposant), nullptr));
    ConstructeurParametres constructeur(OSSL_PARAM_BLD_new());
    if (!module || !exposant || !constructeur ||
        OSSL_PARAM_BLD_push_BN(constructeur.get(), OSSL_PKEY_PARAM_RSA_N, module.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(constructeur.get(), OSSL_PKEY_PARAM_RSA_E, exposant.get()) != 1)
        return nullptr;
    Parametres parametres(OSSL_PARAM_BLD_to_param(constructeur.get()));
    ContexteCle contexte(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* cle = nullptr;
    if (!parametres || !contexte || EVP_PKEY_fromdata_init(contexte.get()) != 1 ||
        EVP_PKEY_fromdata(contexte.get(), &cle, EVP_PKEY_PUBLIC_KEY, parametres.get()) != 1)
        return nullptr;
    return Cle(cle);
}

// The session key wrapped with the server's key into the 256-byte key block; a key
// whose block has another size fails.
bool ChiffrerCleAes(const CleAes& cle, const CleRsaPublique& valeurs, std::uint8_t* bloc)
{
    const Cle serveur = CleOpenSsl(valeurs);
    // The key's size must equal the 256-byte slot of the envelope; a key with another modulus size
    // would produce a block of the wrong length.
    if (!serveur || EVP_PKEY_get_size(serveur.get()) != static_cast<int>(kTailleBlocCle)) return false;
    ContexteCle contexte(EVP_PKEY_CTX_new_from_pkey(nullptr, serveur.get(), nullptr));
    std::size_t longueur = kTailleBlocCle;
    return contexte && EVP_PKEY_encrypt_init(contexte.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(contexte.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_encrypt(contexte.get(), bloc, &longueur, cle.octets.data(), cle.octets.size()) == 1 &&
           longueur == kTailleBlocCle;
}

// AES-128-ECB with PKCS#7 padding; `sortie` holds the input rounded up to the next block.
bool ChiffrerAes(const CleAes& cle, const std::uint8_t* entree, std::size_t taille, std::uint8_t* sortie,
                 std::size_t* tailleChiffree)
{
    ContexteChiffre contexte(EVP_CIPHER_CTX_new());
    int ecrit = 0;
    int fin = 0;
    if (!contexte || EVP_EncryptInit_ex(contexte.get(), EVP_aes_128_ecb(), nullptr, cle.octets.data(), nullptr) != 1 ||
        EVP_EncryptUpdate(contexte.get(), sortie, &ecrit, entree, static_cast<int>(taille)) != 1 ||
        EVP_EncryptFinal_ex(contexte.get(), sortie + ecrit, &fin) != 1)
        return false;
    *tailleChiffree = static_cast<std::size_t>(ecrit) + static_cast<std::size_t>(fin);
    // PKCS#7 always pads, and adds a whole block when the input is already aligned: 100 bytes and
    // 96 bytes both give 112. This ties the written length to the size ScellerJeton reserved.
    return *tailleChiffree == (taille / kTailleBlocAes + 1) * kTailleBlocAes;
}

} // namespace

std::size_t EcrireLongueurDer(std::uint32_t longueur, std::uint8_t sortie[5])
{
    if (longueur < 0x80) {
        sortie[0] = static_cast<std::uint8_t>(longueur);
        return 1;
    }
    // Counts the bytes the length needs, at most 4. For 256, 256 >> 8 is 1, so two bytes are
    // needed: the output is 82 01 00 and the function returns 3.
    std::size_t octets = 1;
    while (octets < 4 && (longueur >> (8 * octets)) != 0) ++octets;
    sortie[0] = static_cast<std::uint8_t>(0x80 | octets);
    for (std::size_t i = 0; i < octets; ++i)
        sortie[1 + i] = static_cast<std::uint8_t>(longueur >> (8 * (octets - 1 - i)));
    return 1 + octets;
}

CleRsaPublique CleServeurIntegree()
{
    return {kModuleCleServeur, kTailleModuleCleServeur, kExposantCleServeur, kTailleExposantCleServeur};
}

LibKarvoErrorCode CompresserJeton(const LibKarvoContext* contexte, const char* document, char* sortie,
                                  std::size_t tailleSortie)
{
    return ScellerJeton(contexte, document, sortie, tailleSortie, CleServeurIntegree());
}

LibKarvoErrorCode ScellerJeton(const LibKarvoContext* contexte, const char* document, char* sortie,
                               std::size_t tailleSortie, const CleRsaPublique& cleServeur)
{
    // Scanning stops one character past the limit, so an overlong document is refused without
    // being read further.
    const std::size_t tailleDocument = strnlen(document, kTailleMaxDocument + 1);
    if (tailleDocument > kTailleMaxDocument) return KARVO_ERR_COMPRESSION_JETON;

    std::vector<std::uint8_t> compresse(kTailleCompression);
    uLongf tailleCompressee = static_cast<uLongf>(compresse.size());
    if (compress(compresse.data(), &tailleCompressee, reinterpret_cast<const Bytef*>(document),
                 static_cast<uLong>(tailleDocument)) != Z_OK)
        return KARVO_ERR_COMPRESSION_JETON;

    // Every size is known now: refuse a token that would not fit before writing anything.
    const std::size_t tailleChiffre = (tailleCompressee / kTailleBlocAes + 1) * kTailleBlocAes;
    // Example: 100 compressed bytes give 112 of ciphertext, an envelope of 261 + 112 = 373 bytes
    // and 4 × 125 = 500 Base64 characters, so `sortie` needs 501 bytes with the terminator.
    const std::size_t tailleEnveloppe = kDebutChiffre + tailleChiffre;
    const std::size_t tailleBase64 = 4 * ((tailleEnveloppe + 2) / 3);
    if (tailleBase64 + 1 > tailleSortie) return KARVO_ERR_COMPRESSION_JETON;

    std::vector<std::uint8_t> enveloppe(tailleEnveloppe);
    std::memcpy(enveloppe.data(), kEnteteEnveloppe, sizeof kEnteteEnveloppe);
    CleAes cle;
    if (!TirerCleAes(cle)) return KARVO_ERR_COMPRESSION_JETON;
    // The 3-byte DER length of 256 and the 2-byte header put the key block at offset 5 and the
    // ciphertext at 261. The check below refuses any other layout before the key is written into
    // place.
    const std::size_t tailleLongueur = EcrireLongueurDer(kTailleBlocCle, enveloppe.data() + 2);
    if (2 + tailleLongueur + kTailleBlocCle != kDebutChiffre ||
        !ChiffrerCleAes(cle, cleServeur, enveloppe.data() + kDebutChiffre - kTailleBlocCle)) {
        // Only this failure is traced, and it returns the not-initialised code; the other failures
        // return the compression code without a trace.
        TracerSortie(contexte, "CompresserJeton", KARVO_ERR_NON_INITIALISE);
        return KARVO_ERR_NON_INITIALISE;
    }
    std::size_t tailleChiffree = 0;
    if (!ChiffrerAes(cle, compresse.data(), tailleCompressee, enveloppe.data() + kDebutChiffre, &tailleChiffree))
        return KARVO_ERR_COMPRESSION_JETON;

    // EVP_EncodeBlock writes the line with a terminator and returns its length without it; any
    // count other than the one computed above fails.
    const int ecrits =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(sortie), enveloppe.data(), static_cast<int>(tailleEnveloppe));
    return static_cast<std::size_t>(ecrits) == tailleBase64 ? KARVO_OK : KARVO_ERR_COMPRESSION_JETON;
}
