// The card's symmetric keys: their data objects, the cryptogram and the mother key.
#include <string.h>

#include "cardaccess/orvane2/ef_infotech.h"
#include "cardaccess/orvane2/ias_commands.h"
#include "cardaccess/orvane2/ias_selections.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "cardaccess/orvane2/orvane2_operations.h"

namespace {

// Key number meaning a checksum rather than an INTERNAL AUTHENTICATE. It lies above any byte
// value, so it cannot clash with a P1 taken from a number's low byte.
constexpr uint16_t kNumeroSommeControle = 256;

// The value of tag 85 in template E2 of the key's security data object FF c r.
CodeRetourBrimsel LectureCleSdo(uint16_t num_lect, const uint8_t* descripteur, uint8_t valeur[kTailleReponseIas],
                                uint16_t* longueurValeur)
{
    CodeRetourBrimsel resultat = SelectionApplicationDuDescripteur(num_lect, descripteur);
    if (resultat != BRIM_OK) return resultat;
    // Bytes 3 and 4 of the descriptor are the object's c and r, placed after FF, so the descriptor
    // must hold at least five bytes.
    const uint8_t reference[10] = {0x4D, 0x08, 0xFF, descripteur[3], descripteur[4], 0x04, 0xE2, 0x02, 0x85, 0x00};
    uint8_t reponse[kTailleReponseIas];
    uint16_t taille = 0;
    resultat = LectureSdo(num_lect, reference, reponse, &taille);
    if (resultat != BRIM_OK) return resultat;
    // Byte 7 is the value's length; the value must lie inside the answer.
    if (taille < 8 || reponse[7] > taille - 8) return BRIM_ERR_CVC;
    // Zeroing first leaves every byte past the value at 0. For taille 20 and a length byte of 12,
    // the check passes (12 is not above 12) and answer bytes 8 to 19 are copied.
    memset(valeur, 0, kTailleReponseIas);
    memcpy(valeur, reponse + 8, reponse[7]);
    *longueurValeur = reponse[7];
    return BRIM_OK;
}

// Turns the EF-INFOTECH code, which the entry lookups give when a name is not listed among other
// cases, into the key-absent code. Every other code passes through unchanged.
CodeRetourBrimsel CleAbsente(CodeRetourBrimsel resultat)
{
    return resultat == BRIM_ERR_EF_INFOTECH ? BRIM_ERR_CLE_ABSENTE : resultat;
}

} // namespace

CodeRetourBrimsel CalculerCryptogrammeV2(uint16_t num_lect, uint16_t numeroCle, const char* nomCle,
                                         const uint8_t* donnees, uint16_t longueur, uint8_t* reponse,
                                         uint16_t* longueurReponse)
{
    uint8_t descripteur[kTailleDescripteur];
    uint16_t valeur = 0;
    CodeRetourBrimsel resultat = RechercheEntree(num_lect, nomCle, descripteur, &valeur);
    if (resultat != BRIM_OK) return CleAbsente(resultat);
    uint8_t cle[kTailleReponseIas];
    uint16_t longueurCle = 0;
    // Only the readability of the key's object is checked here; its bytes are not used, and any
    // failure, card errors included, becomes 134.
    if (LectureCleSdo(num_lect, descripteur, cle, &longueurCle) != BRIM_OK) return BRIM_ERR_CVC;
    uint8_t tag = 0;
    resultat = RechercheEntreeCle(num_lect, nomCle, &tag);
    if (resultat != BRIM_OK) return CleAbsente(resultat);
    // An entry found with another tag is not a key, so the answer is 134 rather than absent.
    if (tag != kTagEntreeCle) return BRIM_ERR_CVC;
    uint8_t environnement = 0;
    resultat = RechercheEntreeOctet(num_lect, nomCle, &environnement);
    if (resultat != BRIM_OK) return resultat;
    // Must succeed before the computation, which runs under whatever security environment the card
    // then holds.
    resultat = RestaurationEnvironnementSecurite(num_lect, environnement);
    if (resultat != BRIM_OK) return resultat;

    if (numeroCle == kNumeroSommeControle)
        return CalculSommeControle(num_lect, donnees, longueur, reponse, longueurReponse);
    // Only the low byte of the number reaches P1.
    return AuthentificationInterne(num_lect, static_cast<uint8_t>(numeroCle & 0xFF), donnees, longueur, nullptr,
                                   reponse, longueurReponse);
}

CodeRetourBrimsel LectureCleMereV2(uint16_t num_lect, const char* nomCle, uint8_t* reponse, uint16_t* longueurReponse)
{
    uint8_t descripteur[kTailleDescripteur];
    uint16_t valeur = 0;
    const CodeRetourBrimsel resultat = RechercheEntree(num_lect, nomCle, descripteur, &valeur);
    if (resultat != BRIM_OK) return CleAbsente(resultat);
    uint8_t cle[kTailleReponseIas];
    uint16_t longueurCle = 0;
    if (LectureCleSdo(num_lect, descripteur, cle, &longueurCle) != BRIM_OK) return BRIM_ERR_CVC;
    // longueurCle is at most kTailleReponseIas minus 8 by the check in LectureCleSdo, so it fits
    // the caller's kTailleReponseIas-byte buffer.
    memcpy(reponse, cle, longueurCle);
    *longueurReponse = longueurCle;
    return BRIM_OK;
}
