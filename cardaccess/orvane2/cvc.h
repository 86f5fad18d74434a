// Card-verifiable certificates (CVC) of the generation-2 card: the file as the card
// holds it, the opening of its signature block and the certified key it carries.
//
// File: 7F 21 L { 5F 37 L signature, 5F 38 L public-key remainder, 42 L CAR }, in any
// order. The signature opens (raw RSA under the issuer's key) into a block
//   6A | content head | hash(content) | BC      (the remainder completes the content)
//   4B BA | content | hash(content) | BC
// whose content is the certified key (CleCvc).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardaccess/api/codes.h"

constexpr size_t kTailleSignatureCvcMax = 256;
constexpr size_t kTailleResteCvcMax = 256;
constexpr size_t kTailleCar = 8;
// The opened content: the block's part plus the remainder.
constexpr size_t kTailleContenuCvcMax = kTailleSignatureCvcMax + kTailleResteCvcMax;

struct CertificatCvc {
    uint32_t longueurSignature;
    uint8_t signature[kTailleSignatureCvcMax];
    uint32_t longueurReste;
    uint8_t reste[kTailleResteCvcMax];
    uint32_t longueurCar;
    uint8_t car[kTailleCar];
};

constexpr size_t kTailleDonneesPorteur = 19;
// Holder reference: content positions 13 to 20, that is holder bytes 4 to 11.
constexpr size_t kDebutReferencePorteur = 4;
constexpr size_t kTailleModuleCvcMax = 256;

struct CleCvc {
    uint8_t type;                                  // C0, C4, C6 or CC
    uint8_t car[kTailleCar];                       // the issuer's reference
    uint8_t donneesPorteur[kTailleDonneesPorteur]; // holder data, its reference inside
    uint16_t longueurIdentifiantAlgo;              // 7 (type C0) or 9
    uint8_t identifiantAlgo[9];
    uint16_t longueurModule;
    uint8_t module[kTailleModuleCvcMax];
    uint8_t exposant[4]; // only the last 3 bytes count
};

enum class SchemaCvc { Sha1, Sha256 };

// Parses a CVC file of `taille` bytes. 0, or 134 when it does not begin 7F 21, its
// length or an item runs past the file, an item holds another tag, a signature or
// remainder is above 256 bytes, or the CAR is not 8 bytes.
CodeRetourBrimsel AnalyseCvc(const uint8_t* fichier, size_t taille, CertificatCvc* cvc);

// Opens the signature block M of n bytes given by the RSA operation: checks its header
// and trailer, rebuilds the content (adding the CVC's remainder after a 6A header) and
// checks its hash. `contenu` holds kTailleContenuCvcMax bytes. 0 or 134.
CodeRetourBrimsel OuvertureSignatureSha1(const uint8_t* bloc, size_t n, const CertificatCvc& cvc, uint8_t* contenu,
                                         size_t* longueurContenu);
CodeRetourBrimsel OuvertureSignatureSha256(const uint8_t* bloc, size_t n, const CertificatCvc& cvc, uint8_t* contenu,
                                           size_t* longueurContenu);
CodeRetourBrimsel OuvertureSignature(SchemaCvc schema, const uint8_t* bloc, size_t n, const CertificatCvc& cvc,
                                     uint8_t* contenu, size_t* longueurContenu);

// Reads the certified key out of the content; its CAR must be `carAttendu`. 0 or 134.
CodeRetourBrimsel AnalyseContenuCvc(const uint8_t* contenu, size_t longueur, const uint8_t carAttendu[kTailleCar],
                                    CleCvc* cle);
