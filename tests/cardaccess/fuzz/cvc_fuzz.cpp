// Fuzz entry of the generation-2 card's certificates: the certificate file parse, the
// opening of a signature block (its header, trailer and hash checks, with the
// certificate's remainder joined to the content) and the certified-key content, then
// the two chain steps that take the file bytes as the card gives them.
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "cardaccess/orvane2/cvc.h"
#include "cardaccess/orvane2/cvc_chain.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "cardaccess/orvane2/root_keys.h"
#include "tests/cardaccess/fuzz/parser_fuzz.h"

namespace parser_fuzz {
namespace {

constexpr size_t kDebutIdentifiant = 1 + kTailleCar + kTailleDonneesPorteur;

bool EstCode(CodeRetourBrimsel code, CodeRetourBrimsel refus)
{
    return code == BRIM_OK || code == refus;
}

// Some bytes of the input hold the item: the parse copies, never invents.
bool DansLEntree(const uint8_t* data, size_t size, const uint8_t* valeur, size_t longueur)
{
    if (longueur == 0) return true;
    if (longueur > size) return false;
    for (size_t i = 0; i + longueur <= size; ++i)
        if (std::memcmp(data + i, valeur, longueur) == 0) return true;
    return false;
}

void VerifieCertificat(const uint8_t* data, size_t size, CertificatCvc& cvc)
{
    const CodeRetourBrimsel code = AnalyseCvc(data, size, &cvc);
    FUZZ_REQUIRE(EstCode(code, BRIM_ERR_CVC));
    if (code != BRIM_OK) return;
    FUZZ_REQUIRE(size >= 2 && data[0] == 0x7F && data[1] == 0x21);
    FUZZ_REQUIRE(cvc.longueurSignature <= kTailleSignatureCvcMax);
    FUZZ_REQUIRE(cvc.longueurReste <= kTailleResteCvcMax);
    FUZZ_REQUIRE(cvc.longueurCar == 0 || cvc.longueurCar == kTailleCar);
    // Each item's tag and length field came from the file too.
    FUZZ_REQUIRE(size_t{cvc.longueurSignature} + cvc.longueurReste + cvc.longueurCar + 2 <= size);
    FUZZ_REQUIRE(DansLEntree(data, size, cvc.signature, cvc.longueurSignature));
    FUZZ_REQUIRE(DansLEntree(data, size, cvc.reste, cvc.longueurReste));
    FUZZ_REQUIRE(DansLEntree(data, size, cvc.car, cvc.longueurCar));
}

void VerifieContenu(const uint8_t* contenu, size_t longueur, const uint8_t car[kTailleCar])
{
    auto cle = std::make_unique<CleCvc>();
    const CodeRetourBrimsel code = AnalyseContenuCvc(contenu, longueur, car, cle.get());
    FUZZ_REQUIRE(EstCode(code, BRIM_ERR_CVC));
    if (code != BRIM_OK) return;
    FUZZ_REQUIRE(cle->type == 0xC0 || cle->type == 0xC4 || cle->type == 0xC6 || cle->type == 0xCC);
    FUZZ_REQUIRE(cle->longueurIdentifiantAlgo == (cle->type == 0xC0 ? 7 : 9));
    FUZZ_REQUIRE(cle->longueurModule <= kTailleModuleCvcMax);
    // Head, identifier, modulus and exponent cover the content exactly.
    FUZZ_REQUIRE(kDebutIdentifiant + cle->longueurIdentifiantAlgo + cle->longueurModule + 4 == longueur);
    FUZZ_REQUIRE(std::memcmp(cle->car, car, kTailleCar) == 0);
    FUZZ_REQUIRE(std::memcmp(cle->exposant, contenu + longueur - 4, 4) == 0);
}

// Opens `bloc` under both hashes; whatever opens must fit the content buffer.
void VerifieOuverture(const uint8_t* bloc, size_t n, const CertificatCvc& cvc, bool doitOuvrir, SchemaCvc schemaOuvert)
{
    for (SchemaCvc schema : {SchemaCvc::Sha1, SchemaCvc::Sha256}) {
        auto contenu = std::make_unique<uint8_t[]>(kTailleContenuCvcMax);
        size_t longueur = 0xDEAD;
        const CodeRetourBrimsel code = OuvertureSignature(schema, bloc, n, cvc, contenu.get(), &longueur);
        FUZZ_REQUIRE(EstCode(code, BRIM_ERR_CVC));
        if (doitOuvrir && schema == schemaOuvert) FUZZ_REQUIRE(code == BRIM_OK);
        if (code != BRIM_OK) {
            FUZZ_REQUIRE(longueur == 0xDEAD);
            continue;
        }
        FUZZ_REQUIRE(longueur <= kTailleContenuCvcMax);
        FUZZ_REQUIRE(longueur <= n + cvc.longueurReste);
        uint8_t car[kTailleCar] = {};
        if (longueur > kTailleCar) std::memcpy(car, contenu.get() + 1, kTailleCar);
        VerifieContenu(contenu.get(), longueur, car);
    }
}

// The input as a signature block, with its trailer and hash made right, so that the
// content walk runs on what mutations put in the header and content.
void VerifieBlocReconstruit(const uint8_t* data, size_t size, const CertificatCvc& cvc)
{
    const SchemaCvc schema = size % 2 == 0 ? SchemaCvc::Sha1 : SchemaCvc::Sha256;
    const size_t tailleCondense = schema == SchemaCvc::Sha1 ? 20 : 32;
    if (size < 2 + tailleCondense + 1 || size > kTailleSignatureCvcMax) return;
    auto bloc = std::make_unique<uint8_t[]>(size);
    std::memcpy(bloc.get(), data, size);
    const bool entete6A = bloc[0] == 0x6A;
    const bool entete4BBA = bloc[0] == 0x4B && bloc[1] == 0xBA;
    const size_t tailleEntete = entete6A ? 1 : 2;
    const size_t finContenu = size - tailleCondense - 1;
    uint8_t contenu[kTailleContenuCvcMax];
    size_t longueur = finContenu - tailleEntete;
    std::memcpy(contenu, bloc.get() + tailleEntete, longueur);
    if (entete6A) {
        std::memcpy(contenu + longueur, cvc.reste, cvc.longueurReste);
        longueur += cvc.longueurReste;
    }
    unsigned int tailleCalculee = 0;
    FUZZ_REQUIRE(EVP_Digest(contenu, longueur, bloc.get() + finContenu, &tailleCalculee,
                            schema == SchemaCvc::Sha1 ? EVP_sha1() : EVP_sha256(), nullptr) == 1);
    bloc[size - 1] = 0xBC;
    VerifieOuverture(bloc.get(), size, cvc, entete6A || entete4BBA, schema);
}

// Chain steps: roots and authority key named after the file's own CAR, so the parse
// reaches the RSA opening; no key here signs the input, so nothing may open.
void VerifieChaine(const uint8_t* data, size_t size, const CertificatCvc& cvc)
{
    auto racines = std::make_unique<ClesRacines>();
    for (CleRacine& racine : *racines) {
        std::memset(racine.module, 0x5A, sizeof racine.module);
        racine.module[0] = 0xC3;
        racine.module[sizeof racine.module - 1] = 0x5B;
        racine.exposant[0] = 0x01;
        racine.exposant[1] = 0x00;
        racine.exposant[2] = 0x01;
        racine.tailleExposant = 3;
    }
    for (SchemaCvc schema : {SchemaCvc::Sha1, SchemaCvc::Sha256}) {
        std::memcpy((*racines)[RacinesPour(schema).premiere - 1].reference, cvc.car, kTailleCar);
        auto cleAc = std::make_unique<CleCvc>();
        FUZZ_REQUIRE(OuvreCvcAc(schema, data, size, 0xE1, *racines, cleAc.get()) == BRIM_ERR_CVC);

        cleAc->type = 0xC4;
        std::memcpy(cleAc->donneesPorteur + kDebutReferencePorteur, cvc.car, kTailleCar);
        cleAc->longueurModule = static_cast<uint16_t>(cvc.longueurSignature);
        std::memset(cleAc->module, 0x5A, sizeof cleAc->module);
        cleAc->module[0] = 0xC3;
        if (cleAc->longueurModule > 0) cleAc->module[cleAc->longueurModule - 1] = 0x5B;
        cleAc->exposant[1] = 0x01;
        cleAc->exposant[3] = 0x01;
        auto cleCarte = std::make_unique<CleCvc>();
        FUZZ_REQUIRE(OuvreCvcCarte(schema, data, size, *cleAc, cleCarte.get()) == BRIM_ERR_CVC);
    }
}

} // namespace

int FuzzCvc(const uint8_t* data, size_t size)
{
    auto cvc = std::make_unique<CertificatCvc>();
    VerifieCertificat(data, size, *cvc);
    VerifieOuverture(data, size, *cvc, false, SchemaCvc::Sha1);
    VerifieBlocReconstruit(data, size, *cvc);
    uint8_t car[kTailleCar] = {};
    if (size > kTailleCar) std::memcpy(car, data + 1, kTailleCar);
    VerifieContenu(data, size, car);
    VerifieChaine(data, size, *cvc);
    return 0;
}

} // namespace parser_fuzz
