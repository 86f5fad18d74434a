/*
 * Parses a card-verifiable certificate file into CertificatCvc, opens the block that the RSA
 * operation recovers from its signature, and reads the certified key out of the opened content.
 * AnalyseCvc runs first. OuvertureSignature needs the parsed remainder when the block header is
 * 6A. AnalyseContenuCvc then takes the opened content and the certificate's CAR. Items are found
 * by tag through kItems, which places each value by offset and member pointer, and every length is
 * checked against both the file and the item's bounds before copying. Each failure answers
 * BRIM_ERR_CVC.
 */
#include "cardaccess/orvane2/cvc.h"

#include <stddef.h>
#include <string.h>

#include <openssl/evp.h>

#include "cardaccess/orvane2/ber_length.h"
#include "cardaccess/orvane2/orvane2_codes.h"

namespace {

// Where each item of the file goes, and how much it may hold.
struct ItemCvc {
    uint8_t tag[2];
    size_t tailleTag;
    size_t tailleMin;
    size_t tailleMax;
    // Member pointer to the item's length field, so one loop can fill the length of any item.
    uint32_t CertificatCvc::*longueur;
    size_t decalageValeur; // offset of the value array in CertificatCvc
};

// Tags 5F 37 and 5F 38 need two bytes to tell apart. The CAR tag 42 is matched on its first byte
// alone and must be exactly kTailleCar bytes long.
const ItemCvc kItems[] = {
    {{0x5F, 0x37}, 2, 0, kTailleSignatureCvcMax, &CertificatCvc::longueurSignature, offsetof(CertificatCvc, signature)},
    {{0x5F, 0x38}, 2, 0, kTailleResteCvcMax, &CertificatCvc::longueurReste, offsetof(CertificatCvc, reste)},
    {{0x42, 0x00}, 1, kTailleCar, kTailleCar, &CertificatCvc::longueurCar, offsetof(CertificatCvc, car)},
};

const ItemCvc* ItemEn(const uint8_t* fichier, size_t position, size_t fin)
{
    for (const ItemCvc& item : kItems) {
        // A tag longer than the bytes left before `fin` is skipped rather than compared, so memcmp
        // never reads past the certificate body.
        if (fin - position < item.tailleTag) continue;
        if (memcmp(fichier + position, item.tag, item.tailleTag) == 0) return &item;
    }
    return nullptr;
}

struct EnteteBloc {
    uint8_t octets[2];
    size_t taille;
    bool ajouteReste; // the content's tail travels as the CVC's remainder
};

// The two headers differ in their first byte, so at most one of them matches a block.
const EnteteBloc kEntetesBloc[] = {
    {{0x6A, 0x00}, 1, true},
    {{0x4B, 0xBA}, 2, false},
};

constexpr uint8_t kQueueBloc = 0xBC;

// Digest of the content under the scheme's hash; false when the library call fails.
bool Condense(SchemaCvc schema, const uint8_t* donnees, size_t taille, uint8_t* condense, size_t* tailleCondense)
{
    unsigned int taille32 = 0;
    const EVP_MD* md = schema == SchemaCvc::Sha1 ? EVP_sha1() : EVP_sha256();
    if (EVP_Digest(donnees, taille, condense, &taille32, md, nullptr) != 1) return false;
    *tailleCondense = taille32;
    return true;
}

// Must agree with the digest size that Condense yields; OuvertureSignature checks both.
size_t TailleCondense(SchemaCvc schema)
{
    return schema == SchemaCvc::Sha1 ? 20 : 32;
}

// Algorithm identifier length by content type.
struct TypeContenu {
    uint8_t type;
    uint16_t longueurIdentifiant;
};

// Maps the content type byte to the algorithm identifier length: C0 carries 7 bytes, the others 9.
const TypeContenu kTypesContenu[] = {{0xC0, 7}, {0xC4, 9}, {0xC6, 9}, {0xCC, 9}};

constexpr size_t kDebutCar = 1;
constexpr size_t kDebutPorteur = kDebutCar + kTailleCar;                    // 9
constexpr size_t kDebutIdentifiant = kDebutPorteur + kTailleDonneesPorteur; // 28
// Content layout: type at 0, CAR at 1 to 8, holder data at 9 to 27, identifier from 28, then the
// modulus, then this exponent at the very end.
constexpr size_t kTailleExposant = 4;

} // namespace

CodeRetourBrimsel AnalyseCvc(const uint8_t* fichier, size_t taille, CertificatCvc* cvc)
{
    if (!fichier || !cvc) return BRIM_ERR_CVC;
    // Zeroed first, so absent items read as length 0; on a failure, the items parsed so far stay
    // in place.
    memset(cvc, 0, sizeof(*cvc));
    if (taille < 2 || fichier[0] != 0x7F || fichier[1] != 0x21) return BRIM_ERR_CVC;
    uint32_t longueur = 0;
    size_t champ = 0;
    // The outer length field starts right after 7F 21.
    if (!LongueurBer(fichier, taille, 2, &longueur, &champ)) return BRIM_ERR_CVC;
    size_t position = 2 + champ;
    // Example: 7F 21 81 C8 gives length 200 at position 4, so the file needs at least 204 bytes
    // and fin is 204; bytes after fin are ignored.
    if (longueur > taille - position) return BRIM_ERR_CVC;
    const size_t fin = position + longueur;

    while (position < fin) {
        // Any tag not in kItems ends the parse with an error.
        const ItemCvc* item = ItemEn(fichier, position, fin);
        if (!item) return BRIM_ERR_CVC;
        position += item->tailleTag;
        uint32_t longueurItem = 0;
        // Bounded by fin rather than taille, so an item's length field cannot reach past the
        // certificate body.
        if (!LongueurBer(fichier, fin, position, &longueurItem, &champ)) return BRIM_ERR_CVC;
        position += champ;
        // The value must fit before fin and within the item's own bounds, which also keeps the
        // copy inside its destination array.
        if (longueurItem > fin - position || longueurItem < item->tailleMin || longueurItem > item->tailleMax)
            return BRIM_ERR_CVC;
        // The destination is found by byte offset into CertificatCvc; a repeated tag overwrites
        // the earlier value and length.
        uint8_t* valeur = reinterpret_cast<uint8_t*>(cvc) + item->decalageValeur;
        memcpy(valeur, fichier + position, longueurItem);
        cvc->*(item->longueur) = longueurItem;
        position += longueurItem;
    }
    return BRIM_OK;
}

CodeRetourBrimsel OuvertureSignature(SchemaCvc schema, const uint8_t* bloc, size_t n, const CertificatCvc& cvc,
                                     uint8_t* contenu, size_t* longueurContenu)
{
    if (!bloc || !contenu || !longueurContenu || n > kTailleSignatureCvcMax) return BRIM_ERR_CVC;
    const EnteteBloc* entete = nullptr;
    for (const EnteteBloc& candidat : kEntetesBloc)
        if (n >= candidat.taille && memcmp(bloc, candidat.octets, candidat.taille) == 0) entete = &candidat;
    const size_t tailleCondense = TailleCondense(schema);
    // The block must hold the header, the digest and the BC trailer.
    if (!entete || n < entete->taille + tailleCondense + 1 || bloc[n - 1] != kQueueBloc) return BRIM_ERR_CVC;

    // Example: SHA-1, n = 256, header 6A: the digest sits at 235 to 254, BC at 255, and the
    // content part is bytes 1 to 234, that is 234 bytes.
    const size_t finContenu = n - tailleCondense - 1;
    size_t longueur = finContenu - entete->taille;
    memcpy(contenu, bloc + entete->taille, longueur);
    if (entete->ajouteReste) {
        // Clamped to the remainder array. A block part under 256 bytes plus at most 256 bytes of
        // remainder stays within kTailleContenuCvcMax.
        const size_t reste = cvc.longueurReste <= kTailleResteCvcMax ? cvc.longueurReste : 0;
        memcpy(contenu + longueur, cvc.reste, reste);
        longueur += reste;
    }

    uint8_t condense[EVP_MAX_MD_SIZE];
    size_t tailleCalculee = 0;
    // The hash covers the rebuilt content, remainder included, and is compared with the digest
    // bytes just before BC; longueurContenu is written only on success.
    if (!Condense(schema, contenu, longueur, condense, &tailleCalculee) || tailleCalculee != tailleCondense ||
        memcmp(condense, bloc + finContenu, tailleCondense) != 0)
        return BRIM_ERR_CVC;
    *longueurContenu = longueur;
    return BRIM_OK;
}

CodeRetourBrimsel OuvertureSignatureSha1(const uint8_t* bloc, size_t n, const CertificatCvc& cvc, uint8_t* contenu,
                                         size_t* longueurContenu)
{
    return OuvertureSignature(SchemaCvc::Sha1, bloc, n, cvc, contenu, longueurContenu);
}

CodeRetourBrimsel OuvertureSignatureSha256(const uint8_t* bloc, size_t n, const CertificatCvc& cvc, uint8_t* contenu,
                                           size_t* longueurContenu)
{
    return OuvertureSignature(SchemaCvc::Sha256, bloc, n, cvc, contenu, longueurContenu);
}

CodeRetourBrimsel AnalyseContenuCvc(const uint8_t* contenu, size_t longueur, const uint8_t carAttendu[kTailleCar],
                                    CleCvc* cle)
{
    // The type, CAR and holder data must all be present before the identifier length can be known.
    if (!contenu || !carAttendu || !cle || longueur < kDebutIdentifiant) return BRIM_ERR_CVC;
    memset(cle, 0, sizeof(*cle));
    const TypeContenu* type = nullptr;
    // The types are distinct, so at most one candidate matches contenu[0].
    for (const TypeContenu& candidat : kTypesContenu)
        if (candidat.type == contenu[0]) type = &candidat;
    if (!type) return BRIM_ERR_CVC;
    // The CAR inside the signed content must equal the one the caller expects.
    if (memcmp(contenu + kDebutCar, carAttendu, kTailleCar) != 0) return BRIM_ERR_CVC;

    // Example: type C4 with 297 bytes of content gives entete 37 and a modulus of 297 - 37 - 4 =
    // 256 bytes.
    const size_t entete = kDebutIdentifiant + type->longueurIdentifiant;
    // The modulus is what lies between the identifier and the 4-byte exponent.
    if (longueur < entete + kTailleExposant || longueur - entete - kTailleExposant > kTailleModuleCvcMax)
        return BRIM_ERR_CVC;
    cle->type = contenu[0];
    memcpy(cle->car, contenu + kDebutCar, kTailleCar);
    memcpy(cle->donneesPorteur, contenu + kDebutPorteur, kTailleDonneesPorteur);
    cle->longueurIdentifiantAlgo = type->longueurIdentifiant;
    memcpy(cle->identifiantAlgo, contenu + kDebutIdentifiant, type->longueurIdentifiant);
    // Fits in 16 bits, because the check above caps it at kTailleModuleCvcMax.
    cle->longueurModule = static_cast<uint16_t>(longueur - entete - kTailleExposant);
    memcpy(cle->module, contenu + entete, cle->longueurModule);
    memcpy(cle->exposant, contenu + entete + cle->longueurModule, kTailleExposant);
    return BRIM_OK;
}
