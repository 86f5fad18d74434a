/*
 * Powers the CPS on. Outside a terminal this is a plain M_Mst. On a terminal of the reader access
 * manager, the shared context is read first to learn whether the card is still powered from
 * another session; if so, it is restarted from the stored ATR. Module errors from M_Mst and L_Etat
 * are retried once, and a retry that succeeds sets the terminal reboot warning in enAttente.
 * RemiseSousTensionCPS wraps this with reader initialisation, an exclusive session and code
 * conversion.
 */
#include "cardservice/nolt/cps/cps_mise_sous_tension.h"

#include <cstring>

#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_contexte_partage.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/cps/cps_appels_carte.h"

namespace {

constexpr std::uint16_t kModeTerminal = 3;
// The low byte of a module error. The checks here look at the low byte only, so the high bits can
// carry warnings alongside a success.
constexpr std::uint8_t kErreurModule = 192;
// The low byte for a card that the M_Mst with ATR does not recognise; it sends the start back to a
// plain M_Mst.
constexpr std::uint8_t kCarteInconnue = 35;

bool Succes(std::uint16_t code)
{
    return (code & 0xFF) == 0;
}
bool ErreurModule(std::uint16_t code)
{
    return (code & 0xFF) == kErreurModule;
}

std::uint16_t LireMot(const std::uint8_t* octets)
{
    // Little-endian: the bytes 0x03, 0x00 give 3.
    return static_cast<std::uint16_t>(octets[0] | (octets[1] << 8));
}

std::uint16_t MstSansAtr(std::uint16_t num_lect)
{
    NoltDebug("API = M_Mst start ... ");
    const std::uint16_t code = g_appelsCarteCps.M_Mst(num_lect, nullptr);
    NoltDebug("API = M_Mst end ... code retour : 0x%hx", code);
    return code;
}

// M_Mst without ATR, once more after a reader error: a terminal that rebooted answers
// one error, then works.
std::uint16_t MstAvecReprise(std::uint16_t num_lect, NOLT_ERROR* enAttente)
{
    std::uint16_t code = MstSansAtr(num_lect);
    // Only a module error is retried, and only once; any other code, success or not, returns at
    // once.
    if (!ErreurModule(code)) return code;
    NoltDebug("API = M_Mst start (RETRY) ... ");
    code = g_appelsCarteCps.M_Mst(num_lect, nullptr);
    NoltDebug("API = M_Mst (RETRY) end ... code retour : 0x%hx", code);
    // Only a successful retry sets the warning; a second failure returns its code with no warning.
    if (Succes(code)) {
        NoltWarn("Retry M_Mst r\xE9ussi, warning probable reboot TL ... ");
        *enAttente = NOLT_WAR_REDEMARRAGE_TERMINAL;
    }
    return code;
}

// L_Etat, once more after a reader error.
std::uint16_t EtatAvecReprise(std::uint16_t num_lect, std::uint8_t* etat, NOLT_ERROR* enAttente)
{
    NoltDebug("API = L_Etat start ... ");
    std::uint16_t code = g_appelsCarteCps.L_Etat(num_lect, etat);
    NoltDebug("API = L_Etat end ... code retour : 0x%hx", code);
    if (!ErreurModule(code)) return code;
    NoltDebug("API = L_Etat start (RETRY)... ");
    code = g_appelsCarteCps.L_Etat(num_lect, etat);
    NoltDebug("API = L_Etat (RETRY) end ... code retour : 0x%hx", code);
    if (Succes(code)) {
        NoltWarn("Retry L_Etat r\xE9ussi, warning probable reboot TL ... ");
        *enAttente = NOLT_WAR_REDEMARRAGE_TERMINAL;
    }
    return code;
}

// The terminal's road. `depuisAtr` tells a card restarted from the context's ATR.
std::uint16_t MiseSousTensionTerminal(std::uint16_t num_lect, NOLT_ERROR* enAttente, bool* depuisAtr)
{
    std::uint8_t contexte[kTailleContextePartage] = {};
    const NoltLecteur* lecteur = NoltLecteurNumero(num_lect);
    const std::uint16_t session = lecteur != nullptr ? lecteur->session : 0;
    std::uint16_t longueur = kTailleContextePartage;
    NoltDebug("API = GEST_LireContexte start, lecteur:%d  taille contexte:%d ... ", num_lect,
              static_cast<int>(kTailleContextePartage));
    std::uint16_t code = g_appelsCarteCps.GEST_LireContexte(num_lect, session, contexte, &longueur);
    NoltDebug("API = GEST_LireContexte end taille contexte :%d ... code retour : 0x%hx", longueur, code);
    // A module error is replaced by the reader's detailed error when GEST_RecupErreur succeeds;
    // otherwise the module error stays.
    if (ErreurModule(code)) {
        std::uint16_t detail = 0;
        if (g_appelsCarteCps.GEST_RecupErreur(num_lect, &detail) == 0) code = detail;
    }
    // Without a readable context, the card is simply started afresh, with the one retry.
    if (code != 0) return MstAvecReprise(num_lect, enAttente);

    // Another application's context is outside input: a short one counts as none.
    if (longueur < kTailleContextePartage) NoltContexteParDefaut(contexte);
    // Both low bits of the context's card state must be set for the card to count as still
    // powered; a state of 0x0002, for example, leads to a fresh start.
    if ((LireMot(contexte + kCtxEtatCarte) & 3) != 3) return MstAvecReprise(num_lect, enAttente);

    std::uint8_t etat = 0;
    code = EtatAvecReprise(num_lect, &etat, enAttente);
    if (!Succes(code)) return code;
    // A reader state of 0 ends the power-on with code 66, without any M_Mst.
    if (etat == 0) return 66;
    // Only state 3 tries the restart from the context's ATR; any other non-zero state gets a plain
    // M_Mst without a retry.
    if (etat == 3) {
        NoltDebug("API = M_Mst avec ATR start ... ");
        code = g_appelsCarteCps.M_Mst(num_lect, contexte + kCtxAtr);
        NoltDebug("API = M_Mst avec ATR end ... code retour : 0x%hx", code);
        // Any answer other than an unknown card, failure included, is final and marks the restart
        // as coming from the ATR; that path has no retry.
        if ((code & 0xFF) != kCarteInconnue) {
            *depuisAtr = true;
            return code;
        }
    }
    return MstSansAtr(num_lect);
}

} // namespace

NOLT_ERROR miseSousTensionCarteCPS(std::uint16_t num_lect, std::uint16_t mode_acces)
{
    NoltEntree("[miseSousTensionCarteCPS]");
    NOLT_ERROR enAttente = NOLT_OK;
    std::uint16_t code;
    // Outside a terminal there is one plain M_Mst, with no context and no retry.
    if (mode_acces != kModeTerminal) {
        code = MstSansAtr(num_lect);
    } else {
        bool depuisAtr = false;
        code = MiseSousTensionTerminal(num_lect, &enAttente, &depuisAtr);
        // The context is written only after a successful fresh start; a card restarted from the
        // ATR leaves the context as it was, and a failed write replaces the start's code.
        if (Succes(code) && !depuisAtr) {
            const NOLT_ERROR ecriture = usNoltEcritContexteCasPCSC(num_lect, kEtatCarteSousTension);
            if (ecriture != NOLT_OK) code = ecriture;
        }
    }
    // A failure first; then the reboot warning, which a start's warning bits do not hide.
    const NOLT_ERROR resultat = !NoltSucces(code) ? code : enAttente != NOLT_OK ? enAttente : code;
    NoltSortie("[miseSousTensionCarteCPS code retour :0x%hx]", resultat);
    return resultat;
}

NOLT_ERROR RemiseSousTensionCPS(const InfosLecteur* infos, std::uint16_t mode_acces)
{
    NoltEntree("[RemiseSousTensionCPS]");
    std::uint16_t num_lect = 0;
    NOLT_ERROR code = initLecteurNolt(mode_acces, kTypeCps, infos->nom, &num_lect);
    // NoltSucces lets codes with warning bits go on to the next step.
    if (NoltSucces(code)) code = ouvrirSessionExclu(num_lect, 1);
    if (NoltSucces(code)) code = miseSousTensionCarteCPS(num_lect, mode_acces);
    // A card access success, warning bits included, becomes 0, and any other card access code is
    // converted; codes already in the layer's range pass unchanged.
    if (!NoltEstCodeNolt(code) && NoltSucces(code)) {
        code = NOLT_OK; // the start's warning bits are the read control's business
    } else if (!NoltEstCodeNolt(code)) {
        NoltDebug("le code erreur brimsel a convertir en erreur NOLT :0x%hx", code);
        code = usConvCRBRM_CRNOLT(code, num_lect, kConvCarteCps, 0);
        if (code != NOLT_OK) NoltErreur("code retour de la fonction usConvCRBRM_CRNOLT est :0x%hx", code);
    }
    // Exclusivity ends whenever a reader number was set, even when a later step failed.
    if (num_lect != 0) NoltFinExclu(num_lect);
    NoltSortie("[RemiseSousTensionCPS]");
    return code;
}
