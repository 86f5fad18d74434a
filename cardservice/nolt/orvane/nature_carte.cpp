/*
 * Opens and starts a reader's card for the card-information items, and judges a card's physical
 * nature from its M_InfoGen result. findandconnect runs resource lookup, reader start, exclusive
 * session and card-state check in order, each only after the previous step returned 0. It then
 * loads an Orvane card or powers a CPS, and leaves the exclusive session open for its caller.
 * determinerNatureCarte reads InfoGen and leaves the verdict to JugerCodeInfoGen, which tests the
 * raw code's low byte first and its warning bits after.
 */
#include "cardservice/nolt/orvane/nature_carte.h"

#include <cstring>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/cps/cps_mise_sous_tension.h"
#include "cardservice/nolt/orvane_data/acces_carte.h"
#include "cardservice/nolt/orvane_data/appels_carte.h"

namespace {

constexpr std::uint16_t kModeAccesPcsc = 1;
constexpr std::uint16_t kModeAccesTerminal = 3;
constexpr std::uint16_t kTypeCarteInconnu = 255;

// A card access code that counts as a success but says the card is unusable.
bool RejetBrut(unsigned code)
{
    // True for a raw code that passes as a success yet carries reject warning bits; layer codes
    // never match.
    return !NoltEstCodeNolt(code) && NoltSucces(code) && AvertissementsRejet(code);
}

} // namespace

NOLT_ERROR findandconnect(const char* ressource, std::uint16_t type, std::uint16_t* num_lect, std::uint16_t* typeCarte)
{
    NoltEntree("findandconnect");
    *typeCarte = kTypeCarteInconnu;
    *num_lect = 0;
    InfosLecteur infos{};
    NOLT_ERROR code = rechercheRessource(ressource, type, &infos);
    if (code == 0) code = initLecteurNolt(infos.mode_acces, type, infos.nom, num_lect);
    if (code == 0) code = ouvrirSessionExclu(*num_lect, 1);
    if (code == 0) {
        std::uint8_t etat = 0;
        code = controleEtatCarte(*num_lect, &etat, 0);
        // Only in access mode 1 is a mute card given a power-on through M_Mst; in other modes the
        // mute code stands.
        if (infos.mode_acces == kModeAccesPcsc && NoltErreurCarte(code, BRIM_ERR_CARTE_MUETTE))
            code = AppelCarte("M_Mst", [&] { return M_Mst(*num_lect, nullptr); });
    }
    // A card with a raw reject is not started; it falls to the invalid-card check below.
    if (NoltSucces(code) && !RejetBrut(code)) {
        if (type == kTypeOrvane) {
            code = ORV_AccesCarte(*num_lect, typeCarte);
        } else if (type == kTypeCps) {
            if (infos.mode_acces == kModeAccesTerminal) code = miseSousTensionCarteCPS(*num_lect, infos.mode_acces);
            // M_TypeCarte's own result is not kept, so the code stays that of the state check or
            // the power-on.
            M_TypeCarte(*num_lect, typeCarte);
        } else {
            code = NOLT_ERR_CPS_ABS;
        }
    }
    // The check runs after the start too, so a reject warning from ORV_AccesCarte or the power-on
    // also becomes NOLT_ERR_CARTE_INVALIDE.
    if (RejetBrut(code)) {
        NoltErreur("Carte invalide");
        code = NOLT_ERR_CARTE_INVALIDE;
    }
    // The type is reset on any failure, even after ORV_AccesCarte has written one.
    if (!NoltSucces(code)) *typeCarte = kTypeCarteInconnu;
    NoltSortie("findandconnect usRet=0x%04hX", code);
    return code;
}

NOLT_ERROR JugerCodeInfoGen(CodeRetourBrimsel code, std::uint16_t mode, char* nature)
{
    // A torn-out card may still carry the warning bits of its start.
    if ((code & 0xFF) == BRIM_ERR_CARTE_ABSENTE)
        return mode == kModeNatureLecture ? NOLT_ERR_ORV_ABS : NOLT_ERR_CARTE_ABS;
    // Any other error in the low byte is returned raw.
    if ((code & 0xFF) != 0) return code;
    if (AvertissementsRejet(code)) return mode == kModeNatureLecture ? NOLT_ERR_ORV_INVALIDE : NOLT_ERR_CARTE_INVALIDE;
    // With both marks set the nature is 'T', because the application mark is tested first; with
    // neither it is 'R'.
    if (code & BRIM_AVERT_MARQUE_APPLI)
        *nature = kNatureTest;
    else if (code & BRIM_AVERT_MARQUE_TYPE)
        *nature = kNatureDemonstration;
    else
        *nature = kNatureReelle;
    return NOLT_OK;
}

NOLT_ERROR determinerNatureCarte(std::uint16_t num_lect, std::uint16_t mode, InfoGen* infoGen, char* nature)
{
    NoltDebug("Determination de la nature physique de la carte");
    InfoGen lu{};
    const CodeRetourBrimsel brut = M_InfoGen(num_lect, &lu);
    char lue = 0;
    const NOLT_ERROR code = JugerCodeInfoGen(brut, mode, &lue);
    if ((brut & 0xFF) == BRIM_ERR_CARTE_ABSENTE) {
        NoltErreur("Carte arrach\xE9"
                   "e");
    } else if ((brut & 0xFF) == 0) {
        // The nature changes only on a 0 verdict, but infoGen below is written whenever the low
        // byte is 0, even for a rejected card.
        if (code != 0) {
            NoltErreur("Carte invalide");
        } else {
            NoltDebug("Mise a jour de la nature de la carte");
            *nature = lue;
        }
        if (infoGen != nullptr) *infoGen = lu;
    }
    NoltDebug("Determination de la nature physique de la carte usRet=0x%hx", code);
    return code;
}

void convertCarteInvalide(NOLT_ERROR* code)
{
    if (*code == NOLT_ERR_CPS_INVALIDE || *code == NOLT_ERR_ORV_INVALIDE) *code = NOLT_ERR_CARTE_INVALIDE;
}
