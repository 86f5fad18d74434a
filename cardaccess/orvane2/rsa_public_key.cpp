/*
 * Wraps OpenSSL 3 calls for RSA public-key work: building a public key from a big-endian modulus
 * and exponent, a raw recovery without padding, and a PSS check over a SHA-256 digest. Each
 * intermediate object sits in a unique_ptr with its own freeing deleter, so every early return
 * releases what was made. Failures give a null key or false, never an OpenSSL error code.
 */
#include "cardaccess/orvane2/rsa_public_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace {

struct LibereBn {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct LibereParamBld {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct LibereParams {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct LibereContexte {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Contexte = std::unique_ptr<EVP_PKEY_CTX, LibereContexte>;

// A null key gives a null context, so callers can test both in one check.
Contexte ContexteDe(EVP_PKEY* cle)
{
    return Contexte(cle ? EVP_PKEY_CTX_new_from_pkey(nullptr, cle, nullptr) : nullptr);
}

} // namespace

ClePubliqueRsa ConstruitClePubliqueRsa(const uint8_t* module, size_t tailleModule, const uint8_t* exposant,
                                       size_t tailleExposant)
{
    // The sizes are cast to int for BN_bin2bn; zero lengths and null pointers are refused first.
    if (!module || !exposant || tailleModule == 0 || tailleExposant == 0) return nullptr;
    std::unique_ptr<BIGNUM, LibereBn> n(BN_bin2bn(module, static_cast<int>(tailleModule), nullptr));
    std::unique_ptr<BIGNUM, LibereBn> e(BN_bin2bn(exposant, static_cast<int>(tailleExposant), nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, LibereParamBld> constructeur(OSSL_PARAM_BLD_new());
    // A zero modulus or exponent is refused, as are allocation failures.
    if (!n || !e || !constructeur || BN_is_zero(n.get()) || BN_is_zero(e.get())) return nullptr;
    if (OSSL_PARAM_BLD_push_BN(constructeur.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(constructeur.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return nullptr;
    std::unique_ptr<OSSL_PARAM, LibereParams> parametres(OSSL_PARAM_BLD_to_param(constructeur.get()));
    Contexte contexte(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!parametres || !contexte || EVP_PKEY_fromdata_init(contexte.get()) != 1) return nullptr;
    EVP_PKEY* cle = nullptr;
    // The key carries only n and e and is selected as a public key.
    if (EVP_PKEY_fromdata(contexte.get(), &cle, EVP_PKEY_PUBLIC_KEY, parametres.get()) != 1) return nullptr;
    return ClePubliqueRsa(cle);
}

bool OperationRsaBrute(EVP_PKEY* cle, const uint8_t* entree, size_t tailleEntree, uint8_t* sortie, size_t capacite,
                       size_t* tailleSortie)
{
    Contexte contexte = ContexteDe(cle);
    if (!contexte || !entree || !sortie || !tailleSortie) return false;
    size_t taille = capacite;
    // verify_recover with RSA_NO_PADDING returns the whole result of the public operation, with no
    // padding removed. taille goes in as capacite and comes out as the number of bytes written.
    if (EVP_PKEY_verify_recover_init(contexte.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(contexte.get(), RSA_NO_PADDING) != 1 ||
        EVP_PKEY_verify_recover(contexte.get(), sortie, &taille, entree, tailleEntree) != 1)
        return false;
    *tailleSortie = taille;
    return true;
}

bool VerifiePssSha256(EVP_PKEY* cle, const uint8_t condense[32], const uint8_t* signature, size_t tailleSignature)
{
    Contexte contexte = ContexteDe(cle);
    if (!contexte || !condense || !signature) return false;
    // PSS with SHA-256 and a 32-byte salt. condense must already be the 32-byte digest, since
    // EVP_PKEY_verify takes a digest, not the message.
    return EVP_PKEY_verify_init(contexte.get()) == 1 &&
           EVP_PKEY_CTX_ctrl_str(contexte.get(), "rsa_padding_mode", "pss") > 0 &&
           EVP_PKEY_CTX_ctrl_str(contexte.get(), "digest", "sha256") > 0 &&
           EVP_PKEY_CTX_ctrl_str(contexte.get(), "rsa_pss_saltlen", "32") > 0 &&
           EVP_PKEY_verify(contexte.get(), signature, tailleSignature, condense, 32) == 1;
}
