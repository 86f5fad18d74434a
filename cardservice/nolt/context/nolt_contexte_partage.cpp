/*
 * Builds and writes back the context block that a reader's sessions share. The context is read
 * through the manager, or replaced by the default when the session has none or it is short. The
 * card state, change count, ATR, IIN and PIX are then patched in place, and the block is written
 * back. IIN and PIX are packed from the global card-information copy, so that copy must be filled
 * before a write for the context to carry the card's identifiers.
 */
#include "cardservice/nolt/context/nolt_contexte_partage.h"

#include <cstring>
#include <memory>
#include <new>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"

std::uint8_t g_noltInfoCarteContexte[kTailleInfoCarteCps] = {};

namespace {

// The context read answers these when the session has none yet.
constexpr CodeRetourBrimsel kSansContexte = 32;
// Either code means "no context yet" and leads to the default block instead of a failure.
constexpr CodeRetourBrimsel kSansContexteGestionnaire = 0x8020;
// Offsets of the card issuer's identifier texts in the card-information record.
constexpr std::size_t kInfoCarteIIN = 0;
constexpr std::size_t kInfoCartePIX = 11;

// Numbers in the block are little-endian whatever the host order; for example, 0xAF30 is stored as
// 0x30 then 0xAF.
void Ecrit16(std::uint8_t* contexte, std::size_t offset, std::uint16_t valeur)
{
    contexte[offset] = static_cast<std::uint8_t>(valeur & 0xFF);
    contexte[offset + 1] = static_cast<std::uint8_t>(valeur >> 8);
}

std::uint16_t Lit16(const std::uint8_t* contexte, std::size_t offset)
{
    return static_cast<std::uint16_t>(contexte[offset] | (contexte[offset + 1] << 8));
}

// Packs up to 2 * taille characters of `texte` (at most `maxTexte` read) two digits per
// byte, each character giving its low four bits; an odd count puts the first character
// alone in the first byte; a text that starts with '?' gives 0x99 bytes.
void PackChiffres(std::uint8_t* champ, std::size_t taille, const std::uint8_t* texte, std::size_t maxTexte)
{
    // The length stops at the first NUL, at `maxTexte` bytes, or at two digits per field byte,
    // whichever comes first.
    std::size_t n = 0;
    while (n < maxTexte && n < taille * 2 && texte[n] != 0) ++n;
    std::memset(champ, 0, taille);
    if (n > 0 && texte[0] == '?') {
        std::memset(champ, 0x99, taille);
        return;
    }
    std::size_t i = 0;
    std::size_t octet = 0;
    // Example: "12345" with taille 5 gives 0x01 0x23 0x45 0x00 0x00. The field stays left-aligned
    // and zero-filled after the last digit.
    if (n % 2 == 1) {
        champ[octet++] = texte[i++] & 0x0F;
    }
    while (i < n) {
        champ[octet++] = static_cast<std::uint8_t>(((texte[i] & 0x0F) << 4) | (texte[i + 1] & 0x0F));
        i += 2;
    }
}

CodeRetourBrimsel LireContexte(std::uint16_t num_lect, std::uint16_t session, std::uint8_t* contexte,
                               std::uint16_t* longueur)
{
    NoltDebug("API = GEST_LireContexte start, lecteur :%d, taille contexte :%d ... ", num_lect, *longueur);
    CodeRetourBrimsel code = GEST_LireContexte(num_lect, session, contexte, longueur);
    NoltDebug("API = GEST_LireContexte end taille contexte :%d ... code retour : 0x%hx", *longueur, code);
    // For the module error, the reader's detail code replaces the generic one. If GEST_RecupErreur
    // itself fails, the generic code is kept.
    if (NoltErreurCarte(code, BRIM_ERR_MODULE)) {
        std::uint16_t detail = 0;
        if (GEST_RecupErreur(num_lect, &detail) == BRIM_OK) code = detail;
    }
    return code;
}

NOLT_ERROR Ecrire(std::uint16_t num_lect, std::uint16_t etatBase, std::uint8_t* contexte)
{
    NoltLecteur* lecteur = NoltLecteurNumero(num_lect);
    // A reader missing from the table reads and writes with session 0.
    const std::uint16_t session = lecteur ? lecteur->session : 0;

    std::uint16_t longueur = kTailleContextePartage;
    const CodeRetourBrimsel lu = LireContexte(num_lect, session, contexte, &longueur);
    if (lu != BRIM_OK && lu != kSansContexte && lu != kSansContexteGestionnaire) return lu;
    // A missing or short context is replaced wholesale by the default before any field is patched.
    if (lu != BRIM_OK || longueur < kTailleContextePartage) NoltContexteParDefaut(contexte);

    NoltDebug("API = L_CompteurEtat start ... ");
    std::uint8_t etat = 0;
    std::uint16_t compteur = 0;
    CodeRetourBrimsel code = L_CompteurEtat(num_lect, &etat, &compteur);
    NoltDebug("API = L_CompteurEtat end ... code retour : 0x%hx", code);
    if (code != BRIM_OK) return code;

    // Room for any ATR the library might give; the context keeps 32 bytes of it.
    std::uint8_t atr[64] = {};
    std::uint16_t longueurAtr = 0;
    // Bit 1 of the reader state means the card is powered. Only then is an ATR fetched.
    const bool sousTension = (etat & 2) != 0;
    if (sousTension) {
        code = C_Atr(num_lect, atr, &longueurAtr);
        if (code != BRIM_OK) return code;
        if (longueurAtr > kCtxTailleAtr) longueurAtr = kCtxTailleAtr;
    }

    const std::uint16_t cpt = Lit16(contexte, kCtxCpt);
    // Keeps the high byte of the stored count and adds the library's counter to the cleared low
    // byte. For example, 0x0305 with counter 7 becomes 0x0307.
    Ecrit16(contexte, kCtxCpt, static_cast<std::uint16_t>(cpt - (cpt & 0xFF) + compteur));
    Ecrit16(contexte, kCtxEtatCarte, static_cast<std::uint16_t>(etatBase | (etat & 3)));
    Ecrit16(contexte, kCtxLgAtr, longueurAtr);
    if (sousTension) {
        std::memset(contexte + kCtxAtr, 0, kCtxTailleAtr);
        std::memcpy(contexte + kCtxAtr, atr, longueurAtr);
    } else {
        // Without power, the ATR length written above is 0 and only the first ATR byte is cleared.
        contexte[kCtxAtr] = 0;
    }
    // IIN packs the first 11 bytes of the record (at most 10 digits into 5 bytes). PIX packs from
    // offset 11 (at most 4 digits into 2 bytes).
    PackChiffres(contexte + kCtxIIN, 5, g_noltInfoCarteContexte + kInfoCarteIIN, kInfoCartePIX - kInfoCarteIIN);
    PackChiffres(contexte + kCtxPIX, 2, g_noltInfoCarteContexte + kInfoCartePIX, kTailleInfoCarteCps - kInfoCartePIX);
    Ecrit16(contexte, kCtxLgInfo, 7);

    NoltDebug("API = GEST_EcrireContexte start ... ");
    std::uint16_t taille = kTailleContextePartage;
    code = GEST_EcrireContexte(num_lect, session, contexte, &taille);
    NoltDebug("API = GEST_EcrireContexte end ... code retour : 0x%hx", code);
    return code;
}

} // namespace

void NoltContexteParDefaut(std::uint8_t* contexte)
{
    std::memset(contexte, 0, kTailleContextePartage);
    std::memcpy(contexte + kCtxDenomination, "APICPS", 6);
    Ecrit16(contexte, kCtxLg, static_cast<std::uint16_t>(kTailleContextePartage));
    Ecrit16(contexte, kCtxNumLAD, 1);
    Ecrit16(contexte, kCtxEtatCarte, kEtatCarteSousTension);
    Ecrit16(contexte, kCtxLgInfo, 7);
}

NOLT_ERROR usNoltEcritContexteCasPCSC(std::uint16_t num_lect, std::uint16_t etatBase)
{
    NoltEntree("[usNoltEcritContexteCasPCSC]");
    NOLT_ERROR code = NOLT_OK;
    // A nothrow allocation turns memory exhaustion into a returned code instead of an exception.
    // The unique_ptr frees the block on every path.
    std::unique_ptr<std::uint8_t[]> contexte(new (std::nothrow) std::uint8_t[kTailleContextePartage]);
    if (!contexte) {
        NoltErreur("Probleme d allocation memoire");
        code = NOLT_ERR_ALLOCATION;
    } else {
        code = Ecrire(num_lect, etatBase, contexte.get());
    }
    NoltSortie("[usNoltEcritContexteCasPCSC  code retour : 0x%hx]", code);
    return code;
}
