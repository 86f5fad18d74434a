/*
 * Drives the reader side of a card operation. initLecteurNolt registers the resource with L_Init
 * and grows the reader table when the returned number exceeds it. ouvrirSessionExclu opens a
 * session only when the reader's NoltLecteur record holds none, then takes exclusivity. On a
 * stale-session answer it closes and reopens through RouvrirSession. NoltFinExclu releases the
 * exclusivity, and controleEtatCarte reads the card state with one retry. The session number lives
 * in the reader record shared with the rest of the layer, where 0 means no session.
 */
#include "cardservice/nolt/context/nolt_session.h"

#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"

namespace {

// Exclusivity type asked of GEST_DebutExclu.
constexpr std::uint16_t kTypeExclusivite = 3;

CodeRetourBrimsel DebutExclu(std::uint16_t num_lect, std::uint16_t session)
{
    NoltDebug("API = GEST_DebutExclu start ... ");
    const CodeRetourBrimsel code = GEST_DebutExclu(num_lect, session, kTypeExclusivite);
    NoltDebug("API = GEST_DebutExclu end ... code retour : 0x%hx", code);
    return code;
}

// A stale session: closed, reopened, and the exclusivity asked once more.
CodeRetourBrimsel RouvrirSession(std::uint16_t num_lect, NoltLecteur& lecteur)
{
    NoltDebug("API = GEST_FermerSession start numlect = %i, num_session = %i... ", num_lect, lecteur.session);
    const CodeRetourBrimsel fermeture = GEST_FermerSession(num_lect, lecteur.session);
    NoltDebug("API = GEST_FermerSession end ... code retour : 0x%hx", fermeture);

    NoltDebug("API = GEST_OuvrirSession start ... ");
    // The byte filled by GEST_OuvrirSession is not read afterwards.
    std::uint8_t octet = 0;
    const CodeRetourBrimsel ouverture = GEST_OuvrirSession(num_lect, g_nolt.nomApplication, &lecteur.session, &octet);
    NoltDebug("API = GEST_OuvrirSession end ... code retour : 0x%hx num_session = %i", ouverture, lecteur.session);
    if (ouverture == BRIM_OK) return DebutExclu(num_lect, lecteur.session);

    // The session just closed must not be closed again at the layer's end.
    lecteur.session = 0;
    NoltDebug("API = GEST_RecupErreur start ... ");
    std::uint16_t detail = 0;
    const CodeRetourBrimsel recup = GEST_RecupErreur(num_lect, &detail);
    NoltDebug("API = GEST_RecupErreur end ... code retour : 0x%hx", recup);
    if (recup == BRIM_OK)
        NoltDebug("GEST_RecupErreur suite echec API GEST_OuvrirSession, ... code erreur : 0x%hx num_session = %i",
                  detail, lecteur.session);
    return ouverture;
}

} // namespace

CodeRetourBrimsel initLecteurNolt(std::uint16_t mode_acces, std::uint16_t type_carte, const char* nom_ressource,
                                  std::uint16_t* num_lect)
{
    std::uint16_t coupleur = 0;
    // Mode 1 takes coupler 1. Mode 3 takes coupler 1 for a CPS and 2 for any other kind, so mode 3
    // with kTypeOrvane uses coupler 2.
    if (mode_acces == 1) {
        NoltDebug("Mode d'acc\xE8s FULL PC/CS ou TORVEX PC/CS");
        coupleur = 1;
    } else if (mode_acces == 3) {
        NoltDebug("Mode d'acc\xE8s TORVEX TL");
        coupleur = type_carte == kTypeCps ? 1 : 2;
    } else {
        return NOLT_ERR_INTERNE;
    }
    NoltDebug("API = L_Init start ... ");
    const CodeRetourBrimsel code = L_Init(nom_ressource, coupleur, g_nolt.TempoExclu, g_nolt.RepetitionExclu, num_lect);
    NoltDebug("API = L_Init end ... code retour : 0x%hx", code);
    if (code != BRIM_OK) return code;
    // A reader number above the table's current size grows the table to that number, and the
    // growth's code replaces BRIM_OK.
    if (*num_lect > NoltNombreLecteurs()) return agrandirTableLecteurs(*num_lect);
    return BRIM_OK;
}

CodeRetourBrimsel ouvrirSessionExclu(std::uint16_t num_lect, std::uint8_t exclusivite)
{
    NoltLecteur* lecteur = NoltLecteurNumero(num_lect);
    // A number with no reader record is an internal error, and no library call is made.
    if (!lecteur) return NOLT_ERR_INTERNE;
    CodeRetourBrimsel code = BRIM_OK;
    if (lecteur->session == 0) {
        // External session management is declared before each open.
        GEST_GestionExterne();
        NoltDebug("API = GEST_OuvrirSession start, numlect = %i", num_lect);
        std::uint8_t octet = 0;
        code = GEST_OuvrirSession(num_lect, g_nolt.nomApplication, &lecteur->session, &octet);
        NoltDebug("API = GEST_OuvrirSession end ... code retour : 0x%hx", code);
        if (code != BRIM_OK) {
            // The session is reset so that a later call tries the open again instead of using
            // whatever the failed call left.
            lecteur->session = 0;
            return code;
        }
    }
    // Without exclusivity the open's code is returned, which is BRIM_OK here.
    if (exclusivite != 1) return code;
    code = DebutExclu(num_lect, lecteur->session);
    // Only the two stale-session answers, and only with a recorded session, lead to one close and
    // reopen. Any other exclusivity code is returned as it is.
    if ((NoltErreurCarte(code, BRIM_ERR_MODULE) || NoltErreurCarte(code, BRIM_ERR_NON_CONNECTE)) &&
        lecteur->session != 0)
        return RouvrirSession(num_lect, *lecteur);
    return code;
}

CodeRetourBrimsel NoltFinExclu(std::uint16_t num_lect)
{
    // The exclusivity's code is returned, and the trace is written whatever it was.
    const CodeRetourBrimsel code = GEST_FinExclu(num_lect);
    NoltDebug("Fin Exclu");
    return code;
}

NOLT_ERROR controleEtatCarte(std::uint16_t num_lect, std::uint8_t* etat, std::uint8_t sousTensionInvalide)
{
    NoltDebug("API = L_Etat start ... ");
    std::uint8_t lu = 0;
    CodeRetourBrimsel brut = L_Etat(num_lect, &lu);
    // One more L_Etat after BRIM_ERR_MODULE. A success on that second read is traced as a probable
    // terminal reboot.
    if (NoltErreurCarte(brut, BRIM_ERR_MODULE)) {
        brut = L_Etat(num_lect, &lu);
        if (brut == BRIM_OK) NoltWarn("Warning : Le lecteur TL a probablement \xE9t\xE9 reboot\xE9");
    }
    // A failed read returns the raw L_Etat code, and `etat` is left untouched.
    NOLT_ERROR resultat = brut;
    if (brut == BRIM_OK) {
        if (etat) *etat = lu;
        // With sousTensionInvalide 0, a powered card (state 3) gives 0; with 1 it gives
        // NOLT_ERR_CPS_INVALIDE. Other states above 1 give 0.
        if (lu == 1) {
            NoltDebug("Carte muette");
            resultat = BRIM_ERR_CARTE_MUETTE;
        } else if (lu == 0) {
            NoltDebug("EtatCarte = CARTE_ABSENTE (0x03)");
            resultat = NOLT_ERR_CARTE_ABS;
        } else if (lu == 3 && sousTensionInvalide == 1) {
            NoltErreur("Carte Invalide");
            resultat = NOLT_ERR_CPS_INVALIDE;
        }
    }
    NoltDebug("API = L_Etat end ... code retour : 0x%hx,  (L_Etat=0x%hx)", resultat, brut);
    return resultat;
}
