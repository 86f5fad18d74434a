/*
 * Runs the CPS half of a protected Orvane read. It obtains a reader number with initLecteurNolt,
 * opens a session with exclusivity and runs controleLectureCPS in Orvane (warning) mode. It then
 * reads the card information and identity and checks type and validity. Raw library codes are
 * converted to NOLT codes, and for a terminal the shared context is written. The exclusivity is
 * released whenever a reader number was obtained. A pending terminal-restart warning is held aside
 * and returned only when everything else succeeded.
 */
#include "cardservice/nolt/cps/cps_acces_carte.h"

#include <cstring>

#include "cardaccess/api/cartes.h"
#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_contexte_partage.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/cps/cps_appels_carte.h"
#include "cardservice/nolt/cps/cps_controle_lecture.h"
#include "cardservice/nolt/cps_data/cps_controles.h"

namespace {

// The context mode of a terminal; access mode 4 is counted as this mode.
constexpr std::uint16_t kModeTerminal = 3;
constexpr std::uint16_t kCarteArrachee = 67;

// A CPS read as the full read judges it: a success (warning bits included) is 0, its
// 67 is a card torn out.
NOLT_ERROR Lire(std::uint16_t code, const char* nom)
{
    NoltDebug("API = %s end ... code retour : 0x%hx", nom, code);
    // A success carrying warning bits counts as 0; only a failure's low byte 67 is turned into a
    // torn-out card.
    if (NoltSucces(code)) return NOLT_OK;
    if ((code & 0xFF) == kCarteArrachee) {
        NoltErreur("Carte CPS Arrach\xE9"
                   "e");
        return NOLT_ERR_CPS_ARRACHEE;
    }
    return code;
}

// The card information and identity, then the type and validity checks as warnings.
NOLT_ERROR LireEtControler(std::uint16_t num_lect, std::uint16_t modeContexte, char nature, const InfoGen& infoGen)
{
    InfoCarte info{};
    IdentPS ident{};
    NoltDebug("API = CPS_Lecture_InfoCarte start ... ");
    NOLT_ERROR code = Lire(g_appelsCarteCps.CPS_Lecture_InfoCarte(num_lect, &info), "CPS_Lecture_InfoCarte");
    if (code != NOLT_OK) return code;
    // In terminal context the card information is also copied into the shared context buffer. The
    // static_assert in CPS_AccesCarte keeps the copy's size equal to the buffer's expected size.
    if (modeContexte == kModeTerminal) std::memcpy(g_noltInfoCarteContexte, &info, sizeof info);
    NoltDebug("API = CPS_Lecture_IdentPS start ... ");
    code = Lire(g_appelsCarteCps.CPS_Lecture_IdentPS(num_lect, &ident), "CPS_Lecture_IdentPS");
    if (code != NOLT_OK) return code;
    code = SCPS_ctrlTypeCarte(&infoGen, &ident);
    if (code == NOLT_OK) code = SCPS_Validite(nature, &info);
    // The card runs in warning mode here, so an invalid-card error from the checks is returned as
    // the matching warning.
    return code == NOLT_ERR_CPS_INVALIDE ? NOLT_WAR_CPS_INVALIDE : code;
}

} // namespace

NOLT_ERROR CPS_AccesCarte(const InfosLecteur* infos, std::uint16_t mode_acces, const char* codePorteur, char* nature,
                          std::uint16_t* num_lect, std::uint8_t depuisOrvane)
{
    NoltEntree("[CPS_AccesCarte]");
    static_assert(sizeof(InfoCarte) == kTailleInfoCarteCps);
    const std::uint16_t modeContexte = mode_acces == 4 ? kModeTerminal : mode_acces;
    std::uint16_t etatCps = 0;
    NOLT_ERROR enAttente = NOLT_OK;
    *num_lect = 0;

    NOLT_ERROR code = initLecteurNolt(mode_acces, kTypeCps, infos->nom, num_lect);
    if (code == NOLT_OK) code = ouvrirSessionExclu(*num_lect, 1);
    const bool ouvert = code == NOLT_OK;
    if (ouvert) {
        InfoGen infoGen{};
        code = controleLectureCPS(*num_lect, mode_acces, codePorteur, nature, &etatCps, kModeAccesOrvane, &infoGen);
        // The restart warning is held and the read goes on; it is returned at the end only if no
        // other result overrides it.
        if (code == NOLT_WAR_REDEMARRAGE_TERMINAL) {
            enAttente = code;
            code = NOLT_OK;
        } else if (code != NOLT_OK) {
            NoltErreur("controleLectureCPS N\xB0"
                       "2 usRet : 0x%hx, ",
                       code);
        }
        if (code == NOLT_OK) code = LireEtControler(*num_lect, modeContexte, *nature, infoGen);
        // Codes still in the library's form are converted with the reader number, the CPS kind and
        // warning mode 1.
        if (!NoltEstCodeNolt(code)) {
            NoltDebug("le code erreur brimsel a convertir en erreur NOLT :0x%hx", code);
            code = usConvCRBRM_CRNOLT(code, *num_lect, kConvCarteCps, 1);
            if (code != NOLT_OK) NoltErreur("code retour de la fonction usConvCRBRM_CRNOLT est :0x%hx", code);
        }
    }
    // The shared context of a terminal, only for a reader actually obtained.
    if (modeContexte == kModeTerminal && *num_lect != 0) {
        const NOLT_ERROR ecriture = usNoltEcritContexteCasPCSC(*num_lect, etatCps);
        // The context write's failure replaces the result only when the result is 0, the
        // CPS-absent warning, or a raw code whose low byte is 0. Any other error is kept.
        const bool remplacable =
            code == NOLT_OK || code == NOLT_WAR_CPS_ABS || (!NoltEstCodeNolt(code) && (code & 0xFF) == 0);
        if (ecriture != NOLT_OK && remplacable) code = ecriture;
    }
    if (*num_lect != 0) NoltFinExclu(*num_lect);

    NOLT_ERROR resultat;
    // Coming from Orvane, a raw code below 0x1000 such as 0x0042 becomes NOLT_WAR_CPS_ACCES; NOLT
    // codes pass unchanged.
    if (code != NOLT_OK)
        resultat = code < 0x1000 && depuisOrvane == 1 ? NOLT_WAR_CPS_ACCES : code;
    else
        resultat = enAttente;
    NoltSortie("[CPS_AccesCarte  code retour: 0x%hx]", resultat);
    return resultat;
}
