/*
 * Sends data to the card for signing and fetches the result, with a command path chosen by card
 * generation. usV1_Signature routes a generation-1 IGEA card to CommandeSignatureV1, which checks
 * the 9–64 byte range, sends BC 80 through EnvoieSignature, judges the status with ControleEtatV1
 * and takes 8 result bytes with usSCOT_Resultat. A generation-2 card goes to SignatureV2, which
 * sends the same command and then fetches the result with BC C0, judging each status word pair
 * with ControleEtatSignatureV2.
 */
#include "cardaccess/orvane1/signature.h"

#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/orvane1/card_layout.h"
#include "cardaccess/orvane1/memory_access.h"
#include "trace/category.h"

namespace {

constexpr uint8_t kMinSignature = 9;
constexpr uint8_t kMaxSignature = 64;
constexpr uint8_t kTailleResultat = 8;

// BC 80 00 00 n and the n bytes, through the reader's module.
CodeRetourBrimsel EnvoieSignature(uint16_t num_lect, const uint8_t* donnees, uint8_t n, uint8_t sw[2])
{
    // The buffer holds the 5-byte header plus 64 data bytes; both callers reject n above 64 before
    // this, so the copy fits.
    uint8_t instruction[5 + kMaxSignature] = {0xBC, 0x80, 0x00, 0x00, n};
    memcpy(instruction + 5, donnees, n);
    // Only the two status bytes are expected back from the incoming command.
    uint16_t longueur = 2;
    return L_Entrant(num_lect, instruction, static_cast<uint16_t>(5 + n), sw, &longueur);
}

CodeRetourBrimsel CommandeSignatureV1(uint16_t num_lect, const uint8_t* donnees, uint8_t n, uint8_t resultat[8],
                                      uint8_t* nombre)
{
    if (n < kMinSignature || n > kMaxSignature) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "parametre nb_octet incorrect (nb_octet < 9 ou > 64)");
        return BRIM_ERR_PARAMETRE;
    }
    uint8_t sw[2] = {};
    CodeRetourBrimsel code = EnvoieSignature(num_lect, donnees, n, sw);
    // A transport failure is returned as it is; the status bytes are judged only after a
    // successful exchange.
    if (code == BRIM_OK) code = ControleEtatV1(num_lect, sw[0], sw[1]);
    if (code != BRIM_OK) return code;
    code = usSCOT_Resultat(num_lect, resultat);
    if (code == BRIM_OK) *nombre = kTailleResultat;
    return code;
}

CodeRetourBrimsel SignatureV2(uint16_t num_lect, const uint8_t* donnees, uint8_t n, uint8_t resultat[8],
                              uint8_t* nombre)
{
    // The generation-2 chip has no size rule of its own; the command buffer holds 64.
    if (n > kMaxSignature) return BRIM_ERR_PARAMETRE;
    uint8_t sw[2] = {};
    CodeRetourBrimsel code = EnvoieSignature(num_lect, donnees, n, sw);
    if (code == BRIM_OK) code = ControleEtatSignatureV2(sw[0], sw[1]);
    if (code != BRIM_OK) return code;
    // BC C0 with Le 8 asks the chip for the 8-byte result of the previous BC 80.
    const uint8_t entete[5] = {0xBC, 0xC0, 0x00, 0x00, kTailleResultat};
    uint8_t reponse[kTailleResultat + 2];
    uint16_t longueur = sizeof reponse;
    code = L_Sortant(num_lect, entete, reponse, &longueur);
    if (code != BRIM_OK) return code;
    // The last two bytes are the status. For example, a full 10-byte response leaves 8 result
    // bytes, and a bare status leaves 0.
    if (longueur < 2) return BRIM_ERR_LONGUEUR_REPONSE;
    code = ControleEtatSignatureV2(reponse[longueur - 2], reponse[longueur - 1]);
    if (code != BRIM_OK) return code;
    memcpy(resultat, reponse, longueur - 2u);
    *nombre = static_cast<uint8_t>(longueur - 2u);
    return BRIM_OK;
}

} // namespace

CodeRetourBrimsel ControleEtatSignatureV2(uint8_t sw1, uint8_t sw2)
{
    // The trace fires on anything but 90 00, yet the next line accepts 90 10 or 90 20 too, since
    // only SW2's low nibble must be zero.
    if (sw1 != 0x90 || sw2 != 0x00) TracePcsc("\t\tEtat = %04lXH", static_cast<unsigned long>(sw1 << 8 | sw2));
    return (sw1 != 0x90 || (sw2 & 0x0F) != 0) ? BRIM_ERR_ME1ME2 : BRIM_OK;
}

CodeRetourBrimsel usV1_Signature(uint16_t num_lect, const uint8_t* donnees, uint8_t n, uint8_t resultat[8],
                                 uint8_t* nombre)
{
    *nombre = 0;
    // `nombre` is cleared first so that every failure, including an unknown card, reports a zero
    // length.
    if (EstOrvane1(num_lect)) {
        // A generation-1 card with another mask has no signature command here and answers
        // BRIM_ERR_NON_INITIALISE.
        if (!EstMasqueIgea(num_lect)) return BRIM_ERR_NON_INITIALISE;
        return CommandeSignatureV1(num_lect, donnees, n, resultat, nombre);
    }
    if (EstOrvane2(num_lect)) return SignatureV2(num_lect, donnees, n, resultat, nombre);
    return BRIM_ERR_CARTE_INCONNUE;
}
