// The certification chain of the generation-2 card, over the bytes read from it:
// a root key opens the intermediate authority's certificate, whose key opens the card
// certificate, whose key verifies the card's signature over the two challenges.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/orvane2/cvc.h"
#include "cardaccess/orvane2/root_keys.h"

constexpr size_t kTailleDefi = 8;

// The root keys of a scheme (1-based numbers), and the one refused for a card type:
// test and demonstration cards (type byte E1 or D2) refuse key 2 (SHA-1) or 4
// (SHA-256), every other card key 3 or 5.
struct RacinesDuSchema {
    size_t premiere;
    size_t derniere;
    size_t refuseeCarteTest;
    size_t refuseeAutreCarte;
};
const RacinesDuSchema& RacinesPour(SchemaCvc schema);
size_t RacineRefusee(SchemaCvc schema, uint8_t typeCarte);

// The intermediate authority's certificate (file bytes): its CAR names a root of the
// scheme that the card type does not refuse, its 256-byte signature opens under that
// root. 0, the parse's 134, or 134.
CodeRetourBrimsel OuvreCvcAc(SchemaCvc schema, const uint8_t* fichier, size_t taille, uint8_t typeCarte,
                             const ClesRacines& racines, CleCvc* cleAc);

// The card certificate (file bytes): its CAR is the authority's holder reference and
// its signature, as long as the authority's modulus, opens under the authority's key.
// 0 or 134.
CodeRetourBrimsel OuvreCvcCarte(SchemaCvc schema, const uint8_t* fichier, size_t taille, const CleCvc& cleAc,
                                CleCvc* cleCarte);

// The card's signature over challenge 1 then challenge 2. SHA-1 scheme: the raw public
// operation gives 00 01 FF.. 00 ch1 ch2, as long as the signature; SHA-256 scheme:
// RSA-PSS (SHA-256, salt 32) over SHA-256(ch1 || ch2). 0, or 133.
CodeRetourBrimsel VerifieSignatureCarte(SchemaCvc schema, const CleCvc& cleCarte, const uint8_t defi1[kTailleDefi],
                                        const uint8_t defi2[kTailleDefi], const uint8_t* signature,
                                        size_t tailleSignature);
