/*
 * Signs a challenge with the Orvane card of a resource. It finds the reader, opens an exclusive
 * session, starts the card and rejects it on a reject warning, then signs according to the card
 * generation. Generation 2 asks for the card's cryptogram in a scratch buffer and copies exactly
 * its length into a handle-owned block. Generation 1 picks its command by chip mask and writes an
 * 8-byte signature into a 9-byte block. Both workers register their output through
 * AllouerSignature; on any non-zero result, signatureOrvaneNolt releases that handle, clears the
 * outputs and converts card-library codes.
 */
#include "cardservice/nolt/orvane/signature_orvane.h"

#include <cstdlib>
#include <cstring>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/cartes_orvane.h"
#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/orvane_data/acces_carte.h"
#include "cardservice/nolt/orvane_data/appels_carte.h"

namespace {

// Scratch size for the generation-2 cryptogram; a reported length of 0 or above this size is
// refused as a bad answer length.
constexpr std::uint16_t kTailleTravailV2 = 256;
constexpr unsigned kDonneesSigneesScot = 6;

// A buffer of `taille` bytes registered as a signature handle: 0, 0xA107 or 0xA025.
NOLT_ERROR AllouerSignature(std::size_t taille, std::uint8_t** tampon, int* handle)
{
    // The block is zeroed, so unused bytes read as zero. On a handle failure it is freed here,
    // since nothing owns it yet.
    auto* bloc = static_cast<std::uint8_t*>(std::calloc(taille, 1));
    if (bloc == nullptr) return NOLT_ERR_ALLOCATION;
    NoltDebug("Allocation ressource Signature Orvane");
    const int numero = new_Handle(bloc, kHandleSignature);
    if (numero == 0) {
        std::free(bloc);
        return NOLT_ERR_HANDLE;
    }
    *tampon = bloc;
    *handle = numero;
    return NOLT_OK;
}

NOLT_ERROR SignatureV2(std::uint16_t num, std::uint16_t numCle, const char* nomCle, const std::uint8_t* donnees,
                       std::uint16_t longueur, std::uint8_t** signature, std::uint16_t* lgSignature, int* handle)
{
    NoltDebug("Type de carte Orvane 2, SIG=%s", nomCle != nullptr ? nomCle : "");
    auto* travail = static_cast<std::uint8_t*>(std::calloc(kTailleTravailV2, 1));
    if (travail == nullptr) return NOLT_ERR_ALLOCATION;
    std::uint16_t lg = 0;
    NOLT_ERROR code = V2_CalculerCryptogramme(num, numCle, nomCle, donnees, longueur, travail, &lg);
    if (code == 0 && (lg == 0 || lg > kTailleTravailV2)) code = BRIM_ERR_LONGUEUR_REPONSE;
    if (code == 0) {
        code = AllouerSignature(lg, signature, handle);
        if (code == 0) {
            std::memcpy(*signature, travail, lg);
            *lgSignature = lg;
        }
    } else if (code == BRIM_ERR_CLE_ABSENTE) {
        code = NOLT_ERR_PARAM_CLE;
    }
    NoltDebug("API = V2_CalculerCryptogramme end ... code retour : 0x%hx", code);
    std::free(travail);
    return code;
}

NOLT_ERROR SignatureV1(std::uint16_t num, const std::uint8_t* donnees, std::uint16_t longueur, std::uint8_t** signature,
                       std::uint16_t* lgSignature, int* handle)
{
    NoltDebug("Type de carte Orvane 1");
    std::uint16_t masque = 0;
    NOLT_ERROR code = SCOT_VersMasque(num, &masque);
    NoltDebug("API = SCOT_VersMasque end ... code retour : 0x%hx", code);
    if (code != 0) return code;
    *lgSignature = kTailleSignatureV1;
    // The length is set to 8 before the block exists; on any later failure the caller resets it to
    // 0 and releases the handle.
    code = AllouerSignature(kTailleSignatureV1 + 1, signature, handle);
    if (code != 0) return code;

    if (masque == kMasqueScot) {
        NoltDebug("Type de carte Orvane 1 SCOT");
        // A challenge shorter than 6 bytes is refused after the block has been allocated; the
        // caller releases it.
        if (longueur < kDonneesSigneesScot) return NOLT_ERR_PARAM_LONGUEUR;
        // Each step stops the signature on failure: a later success must not hide it.
        code = AppelCarte("SCOT_Certificat", [&] { return SCOT_Certificat(num, donnees, kParametreSignatureScot); });
        if (code == 0) code = AppelCarte("SCOT_Resultat", [&] { return SCOT_Resultat(num, *signature); });
        if (code == 0) {
            std::uint16_t encarteur = 0;
            code = AppelCarte("C_NumEncar", [&] { return C_NumEncar(num, &encarteur); });
        }
        return code;
    }
    if (masque == kMasqueIgea) {
        NoltDebug("Type de carte Orvane 1 IGEA");
        // The IGEA chip signs at most 20 bytes: a 35-byte challenge passes 20, and a 12-byte one
        // passes 12.
        const auto signes =
            static_cast<std::uint8_t>(longueur < kDonneesSigneesIgeaMax ? longueur : kDonneesSigneesIgeaMax);
        std::uint8_t produits = 0;
        return AppelCarte("V1_Signature", [&] { return V1_Signature(num, donnees, signes, *signature, &produits); });
    }
    // A generation-1 chip with any other mask gets the internal error code.
    return NOLT_ERR_INTERNE;
}

} // namespace

NOLT_ERROR signatureOrvaneNolt(const char* ressource, std::uint16_t numCle, const char* nomCle,
                               const std::uint8_t* donnees, std::uint16_t longueur, std::uint8_t** signature,
                               std::uint16_t* lgSignature, int* handle)
{
    NoltEntree("[signatureOrvaneNolt]");
    *handle = 0;
    *signature = nullptr;
    *lgSignature = 0;
    InfosLecteur infos{};
    std::uint16_t num = 0;
    NOLT_ERROR code = rechercheRessource(ressource, kTypeOrvane, &infos);
    if (code == 0) code = initLecteurNolt(infos.mode_acces, kTypeOrvane, infos.nom, &num);
    if (code == 0) code = ouvrirSessionExclu(num, 1);
    if (code == 0) {
        code = M_Mst(num, nullptr);
        // A start answer that counts as success but carries reject warnings makes the card
        // invalid; other warnings let the signature go on.
        if (NoltSucces(code) && AvertissementsRejet(code)) {
            NoltErreur("Carte orvane invalide");
            code = NOLT_ERR_ORV_INVALIDE;
        }
    }
    // The card type is asked for only while the code is a card-library success; any NOLT code,
    // such as the invalid-card one, goes straight to cleanup.
    if (NoltSucces(code) && !NoltEstCodeNolt(code)) {
        std::uint16_t type = 0;
        code = M_TypeCarte(num, &type);
        if (NoltSucces(code)) {
            if (type == kTypeOrvane2) {
                code = SignatureV2(num, numCle, nomCle, donnees, longueur, signature, lgSignature, handle);
            } else if (type == kTypeOrvane1) {
                code = SignatureV1(num, donnees, longueur, signature, lgSignature, handle);
            } else {
                NoltErreur("La carte n'est pas une orvane");
                code = NOLT_ERR_PAS_ORVANE;
            }
        }
    }
    if (code != 0) {
        // A worker may have registered the handle before failing, so it is released here and the
        // outputs are reset.
        if (*handle != 0) libererHandle(*handle);
        *handle = 0;
        *signature = nullptr;
        *lgSignature = 0;
        if (!NoltEstCodeNolt(code)) {
            NoltDebug("le code erreur a convertir :0x%hx", code);
            // Only card-library codes are converted, with the reader number passed along; codes
            // already in the NOLT range pass unchanged.
            code = usConvCRBRM_CRNOLT(code, num, kConvCarteOrvane, 0);
            if (code != 0) NoltErreur("code retour de la fonction usConvCRBRM_CRNOLT est :0x%hx", code);
        }
    }
    // Exclusivity is ended whenever a reader number was obtained, whatever the result.
    if (num != 0) NoltFinExclu(num);
    NoltSortie("[signatureOrvaneNolt]");
    return code;
}
