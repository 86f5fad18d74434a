/*
 * Walks the generation-2 certification chain. OuvreCvcAc opens the authority certificate under a
 * root key chosen by its CAR. OuvreCvcCarte opens the card certificate under the authority's
 * certified key. VerifieSignatureCarte checks the card's challenge signature under the card's
 * certified key. Each step's CleCvc output is the next step's input, so the steps run in that
 * order. Opening a certificate means a raw RSA public operation on its signature, followed by the
 * CVC block and content checks. Certificate failures answer BRIM_ERR_CVC and signature failures
 * BRIM_ERR_AUTH_OFFLINE.
 */
#include "cardaccess/orvane2/cvc_chain.h"

#include <string.h>

#include <openssl/evp.h>

#include "cardaccess/orvane2/orvane2_codes.h"
#include "cardaccess/orvane2/rsa_public_key.h"

namespace {

// Fields are first root, last root, root refused for test cards, root refused for other cards.
// With SHA-1, a test card may use roots 1 and 3 and another card roots 1 and 2; with SHA-256, a
// test card may use only 5 and another card only 4.
const RacinesDuSchema kRacinesSha1{1, 3, 2, 3};
const RacinesDuSchema kRacinesSha256{4, 5, 4, 5};

// Card type bytes of the test and demonstration cards.
constexpr uint8_t kTypeCarteTest = 0xD2;
constexpr uint8_t kTypeCarteDemo = 0xE1;

// Only the last 3 bytes of a certified 4-byte exponent count.
constexpr size_t kOctetsExposantUtiles = 3;

// Builds an RSA key from a certified modulus and the last three exponent bytes, skipping the first
// byte.
ClePubliqueRsa CleDuContenu(const CleCvc& cle)
{
    return ConstruitClePubliqueRsa(cle.module, cle.longueurModule, cle.exposant + 4 - kOctetsExposantUtiles,
                                   kOctetsExposantUtiles);
}

// Opens the signature of `cvc` under `cle` and reads the certified key it carries.
CodeRetourBrimsel OuvreSousCle(SchemaCvc schema, EVP_PKEY* cle, const CertificatCvc& cvc, CleCvc* cleOuverte)
{
    uint8_t bloc[kTailleSignatureCvcMax] = {};
    size_t tailleBloc = 0;
    // The recovered block must be exactly as long as the signature; any other size, or a failed
    // operation, is a certificate error.
    if (!OperationRsaBrute(cle, cvc.signature, cvc.longueurSignature, bloc, sizeof(bloc), &tailleBloc) ||
        tailleBloc != cvc.longueurSignature)
        return BRIM_ERR_CVC;
    uint8_t contenu[kTailleContenuCvcMax];
    size_t tailleContenu = 0;
    const CodeRetourBrimsel resultat = OuvertureSignature(schema, bloc, tailleBloc, cvc, contenu, &tailleContenu);
    if (resultat != BRIM_OK) return resultat;
    // The content must repeat the certificate's outer CAR.
    return AnalyseContenuCvc(contenu, tailleContenu, cvc.car, cleOuverte);
}

CodeRetourBrimsel VerifieBlocSha1(EVP_PKEY* cle, const uint8_t* defi1, const uint8_t* defi2, const uint8_t* signature,
                                  size_t tailleSignature)
{
    uint8_t bloc[kTailleModuleCvcMax] = {};
    size_t taille = 0;
    if (!OperationRsaBrute(cle, signature, tailleSignature, bloc, sizeof(bloc), &taille) || taille != tailleSignature)
        return BRIM_ERR_AUTH_OFFLINE;
    // 00 01, any number of FF, 00, then challenge 1 and challenge 2 to the end.
    constexpr size_t kDefis = 2 * kTailleDefi;
    // The block needs at least 19 bytes: 00 01, the 00 separator and 16 challenge bytes.
    if (taille < 3 + kDefis || bloc[0] != 0x00 || bloc[1] != 0x01) return BRIM_ERR_AUTH_OFFLINE;
    size_t position = 2;
    while (position < taille && bloc[position] == 0xFF) ++position;
    // The FF run must end exactly 17 bytes from the end. Example: a 128-byte block has FF at 2 to
    // 110, 00 at 111, challenge 1 at 112 to 119 and challenge 2 at 120 to 127; a 19-byte block has
    // no FF at all.
    if (position != taille - kDefis - 1 || bloc[position] != 0x00) return BRIM_ERR_AUTH_OFFLINE;
    ++position;
    if (memcmp(bloc + position, defi1, kTailleDefi) != 0 ||
        memcmp(bloc + position + kTailleDefi, defi2, kTailleDefi) != 0)
        return BRIM_ERR_AUTH_OFFLINE;
    return BRIM_OK;
}

CodeRetourBrimsel VerifiePss(EVP_PKEY* cle, const uint8_t* defi1, const uint8_t* defi2, const uint8_t* signature,
                             size_t tailleSignature)
{
    // Challenge 1 then challenge 2, hashed together with SHA-256 before the PSS check.
    uint8_t defis[2 * kTailleDefi];
    memcpy(defis, defi1, kTailleDefi);
    memcpy(defis + kTailleDefi, defi2, kTailleDefi);
    uint8_t condense[32];
    unsigned int tailleCondense = 0;
    if (EVP_Digest(defis, sizeof(defis), condense, &tailleCondense, EVP_sha256(), nullptr) != 1 ||
        tailleCondense != sizeof(condense))
        return BRIM_ERR_AUTH_OFFLINE;
    // The signature is checked against this digest, not against the challenges themselves.
    return VerifiePssSha256(cle, condense, signature, tailleSignature) ? BRIM_OK : BRIM_ERR_AUTH_OFFLINE;
}

} // namespace

const RacinesDuSchema& RacinesPour(SchemaCvc schema)
{
    return schema == SchemaCvc::Sha1 ? kRacinesSha1 : kRacinesSha256;
}

size_t RacineRefusee(SchemaCvc schema, uint8_t typeCarte)
{
    const RacinesDuSchema& racines = RacinesPour(schema);
    // Card type D2 or E1 selects the test-card refusal.
    const bool carteTest = typeCarte == kTypeCarteTest || typeCarte == kTypeCarteDemo;
    return carteTest ? racines.refuseeCarteTest : racines.refuseeAutreCarte;
}

CodeRetourBrimsel OuvreCvcAc(SchemaCvc schema, const uint8_t* fichier, size_t taille, uint8_t typeCarte,
                             const ClesRacines& racines, CleCvc* cleAc)
{
    CertificatCvc cvc;
    const CodeRetourBrimsel resultat = AnalyseCvc(fichier, taille, &cvc);
    if (resultat != BRIM_OK) return resultat;
    // Root numbers are 1-based, hence the minus one. A CAR naming the refused root fails even
    // though that root lies in the scheme's range.
    const CleRacine& refusee = racines[RacineRefusee(schema, typeCarte) - 1];
    if (memcmp(cvc.car, refusee.reference, kTailleCar) == 0) return BRIM_ERR_CVC;

    const RacinesDuSchema& duSchema = RacinesPour(schema);
    const CleRacine* racine = nullptr;
    // The first root of the scheme whose reference equals the CAR is used.
    for (size_t numero = duSchema.premiere; numero <= duSchema.derniere && !racine; ++numero)
        if (memcmp(cvc.car, racines[numero - 1].reference, kTailleCar) == 0) racine = &racines[numero - 1];
    // Root moduli are kTailleModuleRacine bytes, so the signature must be exactly that long.
    if (!racine || cvc.longueurSignature != kTailleModuleRacine) return BRIM_ERR_CVC;

    ClePubliqueRsa cle =
        ConstruitClePubliqueRsa(racine->module, kTailleModuleRacine, racine->exposant, racine->tailleExposant);
    // A key that tests false is treated as a certificate error.
    if (!cle) return BRIM_ERR_CVC;
    return OuvreSousCle(schema, cle.get(), cvc, cleAc);
}

CodeRetourBrimsel OuvreCvcCarte(SchemaCvc schema, const uint8_t* fichier, size_t taille, const CleCvc& cleAc,
                                CleCvc* cleCarte)
{
    CertificatCvc cvc;
    const CodeRetourBrimsel resultat = AnalyseCvc(fichier, taille, &cvc);
    if (resultat != BRIM_OK) return resultat;
    // The authority's holder reference is holder bytes 4 to 11, and the card certificate must name
    // it as its CAR.
    if (memcmp(cvc.car, cleAc.donneesPorteur + kDebutReferencePorteur, kTailleCar) != 0) return BRIM_ERR_CVC;
    // The signature length must equal the authority's modulus length before any key is built.
    if (cvc.longueurSignature != cleAc.longueurModule) return BRIM_ERR_CVC;
    ClePubliqueRsa cle = CleDuContenu(cleAc);
    if (!cle) return BRIM_ERR_CVC;
    return OuvreSousCle(schema, cle.get(), cvc, cleCarte);
}

CodeRetourBrimsel VerifieSignatureCarte(SchemaCvc schema, const CleCvc& cleCarte, const uint8_t defi1[kTailleDefi],
                                        const uint8_t defi2[kTailleDefi], const uint8_t* signature,
                                        size_t tailleSignature)
{
    // Missing inputs count as a signature failure, not a certificate failure.
    if (!defi1 || !defi2 || !signature) return BRIM_ERR_AUTH_OFFLINE;
    ClePubliqueRsa cle = CleDuContenu(cleCarte);
    if (!cle) return BRIM_ERR_AUTH_OFFLINE;
    // SHA-1 checks the recovered padding block byte by byte; SHA-256 hands the challenges' digest
    // to the PSS check.
    return schema == SchemaCvc::Sha1 ? VerifieBlocSha1(cle.get(), defi1, defi2, signature, tailleSignature)
                                     : VerifiePss(cle.get(), defi1, defi2, signature, tailleSignature);
}
