// Sessions, exclusivity and contexts of manager readers: the implicit ones of access
// mode 1, the caller's own through the GEST_ functions in access mode 2, and the end.
#include <stdio.h>
#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/torvex/torvex_api.h"
#include "cardaccess/torvex/torvex_libraries.h"
#include "cardaccess/torvex/torvex_module.h"
#include "cardaccess/torvex/torvex_per_reader.h"
#include "platform/clock.h"
#include "trace/category.h"

namespace {

// The type digit of implicit sessions, used also when DebutExclusiviteTorvex restores the previous
// session text.
constexpr char kTypeExcluDefaut = '3';
// The manager's detail for an exclusivity held elsewhere: wait and try again.
constexpr uint16_t kExcluTenueAilleurs = TVX_ERR_EXCLU_AILLEURS;

// Retry settings copied from the reader's general entry. Zeros mean one attempt and no wait.
struct ReglagesExclu {
    uint16_t tempo = 0;
    uint16_t repetition = 0;
};

ReglagesExclu ReglagesDe(uint16_t num_lect)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    return lecteur ? ReglagesExclu{lecteur->tempoExclu, lecteur->repetitionExclu} : ReglagesExclu{};
}

// Traces BRIM_ERR_MODULE rather than the manager's raw code; tentative counts from 1.
void TraceEchecTentative(uint16_t num_lect, unsigned tentative)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Echec (DebutExclusivite ret = %08lXH) lors de la tentative N\xB0 %d)",
                 static_cast<unsigned long>(BRIM_ERR_MODULE), static_cast<int>(tentative));
}

CodeRetourBrimsel OuvreSessionImplicite(uint16_t num_lect, DonneesTorvexLecteur& lecteur)
{
    // Cleared first, so a failed open leaves sessionOuverte at 0 and GestionImpliciteTorvex skips
    // the exclusivity.
    lecteur.sessionOuverte = 0;
    char nomAppli[32];
    // Up to eight characters of the application name, then num_lect + 1 in at least two digits:
    // application "APPLI" on reader 3 gives "APPLI04".
    snprintf(nomAppli, sizeof nomAppli, "%.8s%02u", G_Brimsel.nomApplication, static_cast<unsigned>(num_lect + 1u));
    const auto ouvrir = FonctionTorvex<OuvrirSessionFn>(FonctionTorvexClient, "OuvrirSession");
    if (!ouvrir) return BRIM_ERR_INTERNE;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "   gestion_appels : appel a OuvrirSession");
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "nom_appli : %s", nomAppli);
    uint16_t session = 0;
    uint8_t octet = 0;
    const uint16_t code = ouvrir(nomAppli, lecteur.nomRessource, &session, &octet);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "   gestion_appels : OuvrirSession : Code retour Torvex = 0x%hx, nom_appli=%s, ressource=%.8s, "
                 "session = 0x%hx",
                 code, nomAppli, lecteur.nomRessource, session);
    const CodeRetourBrimsel resultat = usConvErreurTorvex(num_lect, code);
    // Only a successful open sets both flags and the session text, with the default type digit.
    if (resultat == BRIM_OK) {
        lecteur.sessionOuverte = 1;
        lecteur.sessionImpliciteOuverte = 1;
        DefinitSessionTorvex(lecteur, session, kTypeExcluDefaut);
    }
    return resultat;
}

CodeRetourBrimsel PrendExcluImplicite(uint16_t num_lect, DonneesTorvexLecteur& lecteur)
{
    const auto debut = FonctionTorvex<DebutExclusiviteFn>(FonctionTorvexClient, "DebutExclusivite");
    if (!debut) return BRIM_ERR_INTERNE;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "   gestion_appels : appel a DebutExclusivite");
    const ReglagesExclu reglages = ReglagesDe(num_lect);
    CodeRetourBrimsel resultat = BRIM_OK;
    // The number of attempts is repetition + 1. With repetition 2 and tempo 100 there are up to
    // three calls and 200 ms of sleep.
    for (unsigned tentative = 0;; ++tentative) {
        resultat = usConvErreurTorvex(num_lect, debut(lecteur.texteSession, 0, 0, &lecteur.exclusivite));
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                     "   gestion_appels : DebutExclusivite : Code retour Torvex = 0x%hx, session = %s,  "
                     "exclusivit\xE9 = 0x%hx ",
                     resultat, lecteur.nomRessource, lecteur.exclusivite);
        // A retry happens only when the conversion gives BRIM_ERR_MODULE and the reader's
        // derniereErreur holds the "held elsewhere" code. Any other failure ends at once.
        const bool tenueAilleurs = resultat == BRIM_ERR_MODULE && lecteur.derniereErreur == kExcluTenueAilleurs;
        if (!tenueAilleurs || tentative >= reglages.repetition) break;
        platform::SleepMilliseconds(reglages.tempo);
        TraceEchecTentative(num_lect, tentative + 1);
    }
    // A failure is reported, never taken as an exclusivity held: the next operation
    // tries again.
    if (resultat == BRIM_OK) lecteur.excluImplicitePrise = 1;
    return resultat;
}

} // namespace

// Runs only in access mode 1. The implicit session is opened once and never reopened, since
// sessionImpliciteOuverte stays 1. A failed exclusivity is tried again on the next call.
CodeRetourBrimsel GestionImpliciteTorvex(uint16_t num_lect)
{
    if (G_Brimsel.modeAcces != 1) return BRIM_OK;
    DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect);
    if (!lecteur) return BRIM_ERR_NON_INITIALISE;
    if (lecteur->sessionImpliciteOuverte == 0) {
        const CodeRetourBrimsel resultat = OuvreSessionImplicite(num_lect, *lecteur);
        if (resultat != BRIM_OK) return resultat;
    }
    if (lecteur->sessionOuverte == 1 && lecteur->excluImplicitePrise == 0)
        return PrendExcluImplicite(num_lect, *lecteur);
    return BRIM_OK;
}

CodeRetourBrimsel DebutExclusiviteTorvex(uint16_t num_lect, uint16_t numeroSession, uint16_t type)
{
    DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect);
    if (!lecteur) return BRIM_ERR_NON_INITIALISE;
    // Saved so that a failure can restore the previous session number; the type digit is restored
    // to the default, not to the previous one.
    const uint16_t sessionPrecedente = lecteur->numeroSession;
    // The manager takes the session as text, so it is rebuilt before the call. Session 7 with type
    // 2 gives "00007:2", and any type outside 1 to 3 gives '3'.
    const char typeTexte = (type >= 1 && type <= 3) ? static_cast<char>('0' + type) : kTypeExcluDefaut;
    DefinitSessionTorvex(*lecteur, numeroSession, typeTexte);

    CodeRetourBrimsel resultat = BRIM_ERR_INTERNE;
    if (const auto debut = FonctionTorvex<DebutExclusiviteFn>(FonctionTorvexClient, "DebutExclusivite")) {
        const ReglagesExclu reglages = ReglagesDe(num_lect);
        for (unsigned tentative = 0;; ++tentative) {
            const uint16_t code = debut(lecteur->texteSession, 0, 0, &lecteur->exclusivite);
            TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                         "gestion_appels : DebutExclusivite : Code retour Torvex = 0x%hx, "
                         "G_sTabListeRessourceTorvex[num_lect-1U]=%s, num_lect=0x%hx, G_sTabExclu[num_lect-1U]=0x%hx",
                         code, lecteur->texteSession, num_lect, lecteur->exclusivite);
            resultat = usConvErreurTorvex(num_lect, code);
            if (resultat == BRIM_OK) return BRIM_OK;
            if (resultat != BRIM_ERR_MODULE) break;
            uint16_t detail = 0;
            // Unlike PrendExcluImplicite, the retry decision uses the detail fetched through
            // RecupErreurTorvex.
            RecupErreurTorvex(num_lect, &detail);
            if (detail != kExcluTenueAilleurs || tentative >= reglages.repetition) break;
            platform::SleepMilliseconds(reglages.tempo);
            TraceEchecTentative(num_lect, tentative + 1);
        }
    }
    // Reached on every failure, including a missing entry point, which returns BRIM_ERR_INTERNE.
    DefinitSessionTorvex(*lecteur, sessionPrecedente, kTypeExcluDefaut);
    return resultat;
}

CodeRetourBrimsel OuvrirSessionTorvex(uint16_t num_lect, const char* nomApplication, uint16_t* numeroSession,
                                      uint8_t* octet)
{
    const auto ouvrir = FonctionTorvex<OuvrirSessionFn>(FonctionTorvexClient, "OuvrirSession");
    if (!ouvrir) return BRIM_ERR_INTERNE;
    // An unregistered number opens on the resource "".
    const char* ressource = RessourceLecteurTorvex(num_lect);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Appel a OuvrirSession");
    const uint16_t code = ouvrir(nomApplication, ressource, numeroSession, octet);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "gestion_appels : OuvrirSession : Code retour Torvex = 0x%hx, nom_appli=%s, num_lect=0x%hx, "
                 "ressource=%.8s, *num_session = 0x%hx",
                 code, nomApplication, num_lect, ressource, numeroSession ? *numeroSession : uint16_t{0});
    return usConvErreurTorvex(num_lect, code);
}

CodeRetourBrimsel FermerSessionTorvex(uint16_t num_lect, uint16_t numeroSession)
{
    const auto fermer = FonctionTorvex<FermerSessionFn>(FonctionTorvexClient, "FermerSession");
    if (!fermer) return BRIM_ERR_INTERNE;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Appel a FermerSession");
    // The manager's output value is discarded.
    uint32_t inutilise = 0;
    const uint16_t code = fermer(numeroSession, &inutilise);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Retour de l appel a FermerSession");
    return usConvErreurTorvex(num_lect, code);
}

CodeRetourBrimsel FinExclusiviteTorvex(uint16_t num_lect)
{
    const auto fin = FonctionTorvex<FinExclusiviteFn>(FonctionTorvexClient, "FinExclusivite");
    if (!fin) return BRIM_ERR_INTERNE;
    const DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Appel a FinExclusivite");
    // Without an entry the handle passed is 0.
    const uint16_t code = fin(lecteur ? lecteur->exclusivite : 0);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Retour de l appel a FinExclusivite");
    return usConvErreurTorvex(num_lect, code);
}

CodeRetourBrimsel EcritContexteTorvex(uint16_t num_lect, uint16_t numeroSession, const uint8_t* contexte,
                                      uint16_t* longueur)
{
    const auto ecrit = FonctionTorvex<EcritContexteFn>(FonctionTorvexClient, "EcritContexte");
    if (!ecrit) return BRIM_ERR_INTERNE;
    // Both context calls use the same constant context type kTorvexTypeContexte.
    return usConvErreurTorvex(num_lect, ecrit(kTorvexTypeContexte, numeroSession, contexte, longueur));
}

CodeRetourBrimsel LitContexteTorvex(uint16_t num_lect, uint16_t numeroSession, uint8_t* contexte, uint16_t* longueur)
{
    const auto lit = FonctionTorvex<LitContexteFn>(FonctionTorvexClient, "LitContexte");
    if (!lit) return BRIM_ERR_INTERNE;
    return usConvErreurTorvex(num_lect, lit(kTorvexTypeContexte, numeroSession, contexte, longueur));
}

void FinTorvex()
{
    // Registered numbers run from 1 to G_usCompteurLecteurs - 1.
    const uint16_t dernier = static_cast<uint16_t>(G_usCompteurLecteurs - 1u);
    bool echec = false;
    // The exclusivities first, then the sessions; the first failure stops both.
    for (uint16_t num = 1; num <= dernier && !echec; ++num) {
        const DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num);
        if (TypeDuLecteur(num) != TYPE_LECTEUR_GESTIONNAIRE || !lecteur) continue;
        // An exclusivity is ended only for an open session with a nonzero handle.
        if (lecteur->sessionOuverte != 1 || lecteur->exclusivite == 0) continue;
        const auto fin = FonctionTorvex<FinExclusiviteFn>(FonctionTorvexClient, "FinExclusivite");
        echec = !fin || fin(lecteur->exclusivite) != 0;
    }
    for (uint16_t num = 1; num <= dernier && !echec; ++num) {
        const DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num);
        if (TypeDuLecteur(num) != TYPE_LECTEUR_GESTIONNAIRE || !lecteur) continue;
        // A session is closed only for a reader with a nonzero coupler and an open session.
        if (lecteur->numCoupleur == 0 || lecteur->sessionOuverte != 1) continue;
        const auto fermer = FonctionTorvex<FermerSessionFn>(FonctionTorvexClient, "FermerSession");
        uint32_t inutilise = 0;
        echec = !fermer || fermer(lecteur->numeroSession, &inutilise) != 0;
    }
    // The libraries are unloaded even after a failure has stopped the loops above.
    DechargeTorvexClient();
    DechargeTorvexInfo();
    // Every entry of the table is reset, up to its size and not the counter, so entries past the
    // last number also return to their defaults. The last-error type is cleared only for manager
    // readers.
    for (uint16_t num = 1; num <= NombreEntreesTorvex(); ++num) {
        *DonneesTorvexDuLecteur(num) = DonneesTorvexLecteur{};
        if (TypeDuLecteur(num) == TYPE_LECTEUR_GESTIONNAIRE) DonneesDuLecteur(num)->typeDerniereErreur = 0;
    }
}
