/*
 * Manages the application sessions open on each PC/SC reader, kept in the reader's
 * DonneesPcscLecteur. Opening the first session connects the reader, and closing the last one
 * disconnects it. Session numbers are unique across all readers while the sessions are open. The
 * exclusivity is flagged on the reader and on the session holding it, and only a session holding
 * it may read or write the reader's stored context bytes. In access mode 1, GestionImplicitePCSC
 * opens one session per reader and takes the exclusivity for it.
 */
#include "cardaccess/pcsc/sessions.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "cardaccess/core/globals.h"
#include "cardaccess/pcsc/connection.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/pcsc_per_reader.h"
#include "cardaccess/pcsc/reader_table.h"

namespace {

// Null when the reader has no PC/SC data. Callers check for this, or are guarded first by
// ExclusiviteSessionPCSC, which returns 0 in that case.
SessionsLecteurPCSC* Sessions(uint16_t num_lect)
{
    DonneesPcscLecteur* donnees = DonneesPcscDuLecteur(num_lect);
    return donnees ? &donnees->sessions : nullptr;
}

SessionPCSC* ChercheSession(SessionsLecteurPCSC& lecteur, uint16_t numero)
{
    for (SessionPCSC& session : lecteur.sessions)
        if (session.numero == numero) return &session;
    return nullptr;
}

// One more than the highest number open on any reader: with sessions 2 and 5 open the next is 6,
// and a number is reused once the highest one is closed. Expects data for every reader number from
// 1 to NombreEntreesPcsc.
uint16_t ProchainNumeroSession()
{
    uint16_t maximum = 0;
    for (uint16_t num = 1; num <= NombreEntreesPcsc(); ++num)
        for (const SessionPCSC& session : DonneesPcscDuLecteur(num)->sessions.sessions)
            maximum = std::max(maximum, session.numero);
    return static_cast<uint16_t>(maximum + 1);
}

} // namespace

CodeRetourBrimsel OuvrirSessionPCSC(uint16_t num_lect, const char* nomApplication, uint16_t* numeroSession,
                                    uint8_t* index)
{
    if (numeroSession) *numeroSession = 0;
    if (index) *index = 0;
    SessionsLecteurPCSC* lecteur = Sessions(num_lect);
    if (!lecteur || !nomApplication) return BRIM_ERR_NON_INITIALISE;
    for (const SessionPCSC& session : lecteur->sessions)
        if (session.nomApplication == nomApplication) return BRIM_ERR_SESSION_EXISTANTE;
    const uint16_t numero = ProchainNumeroSession();
    // Computed before the push so that only the first session connects, and so the connection can
    // be undone if the push fails.
    const bool premiere = lecteur->sessions.empty();
    if (premiere) {
        const CodeRetourBrimsel connexion = usConvErreurPCSC(num_lect, PCSC_Connexion(num_lect));
        if (connexion != BRIM_OK) return connexion;
    }
    try {
        lecteur->sessions.push_back(SessionPCSC{nomApplication, numero, 0});
    } catch (const std::bad_alloc&) {
        if (premiere) PCSC_Deconnexion(num_lect);
        return BRIM_ERR_INTERNE;
    }
    if (numeroSession) *numeroSession = numero;
    if (index) *index = static_cast<uint8_t>(num_lect & 0xFF);
    return BRIM_OK;
}

CodeRetourBrimsel FermerSessionPCSC(uint16_t num_lect, uint16_t numeroSession)
{
    SessionsLecteurPCSC* lecteur = Sessions(num_lect);
    if (!lecteur) return BRIM_ERR_NON_CONNECTE;
    const SessionPCSC* session = ChercheSession(*lecteur, numeroSession);
    // A session holding the exclusivity must end it with FinExcluPCSC before it can close.
    if (session && session->exclusivite) return BRIM_ERR_EXCLU_DEJA_PRISE;
    if (!session) return BRIM_ERR_NON_CONNECTE;
    lecteur->sessions.erase(lecteur->sessions.begin() + (session - lecteur->sessions.data()));
    // When the last session closes, the reader is disconnected and the disconnection's result is
    // returned.
    if (lecteur->sessions.empty()) return usConvErreurPCSC(num_lect, PCSC_Deconnexion(num_lect));
    return BRIM_OK;
}

CodeRetourBrimsel DebutExcluPCSC(uint16_t num_lect, uint16_t numeroSession)
{
    SessionsLecteurPCSC* lecteur = Sessions(num_lect);
    if (!EstConnecte(num_lect) || !lecteur) return BRIM_ERR_NON_CONNECTE;
    if (lecteur->exclusivite) return BRIM_ERR_EXCLU_DEJA_PRISE;
    SessionPCSC* session = ChercheSession(*lecteur, numeroSession);
    if (!session) return BRIM_ERR_NON_CONNECTE;
    // The flags are set before the request. If PC/SC refuses, FinExcluPCSC clears them again and
    // releases, so a failed start leaves no holder.
    session->exclusivite = 1;
    lecteur->exclusivite = 1;
    const CodeRetourBrimsel resultat = usConvErreurPCSC(num_lect, PCSC_SetExclusivity(num_lect));
    if (resultat != BRIM_OK) FinExcluPCSC(num_lect);
    return resultat;
}

CodeRetourBrimsel FinExcluPCSC(uint16_t num_lect)
{
    if (NombreEntreesPcsc() == 0) return 255;
    CodeRetourBrimsel resultat = BRIM_OK;
    // The flags are cleared and the release is requested even for a reader that is not connected;
    // such a reader still gets BRIM_ERR_NON_CONNECTE.
    if (SessionsLecteurPCSC* lecteur = Sessions(num_lect)) {
        lecteur->exclusivite = 0;
        for (SessionPCSC& session : lecteur->sessions) session.exclusivite = 0;
        resultat = usConvErreurPCSC(num_lect, PCSC_RelExclusivity(num_lect));
    }
    if (!EstConnecte(num_lect)) return BRIM_ERR_NON_CONNECTE;
    return resultat;
}

CodeRetourBrimsel EcrireContextePCSC(uint16_t num_lect, uint16_t numeroSession, const uint8_t* contexte,
                                     const uint16_t* longueur)
{
    if (ExclusiviteSessionPCSC(num_lect, numeroSession) != 1) return BRIM_ERR_EXCLU_NON_PRISE;
    SessionsLecteurPCSC* lecteur = Sessions(num_lect);
    // A length of 0 with a null buffer is allowed and empties the stored context.
    if (!longueur || (*longueur != 0 && !contexte)) return BRIM_ERR_PARAMETRE;
    try {
        lecteur->contexte.assign(contexte, contexte + *longueur);
    } catch (const std::bad_alloc&) {
        lecteur->contexte.clear();
        return BRIM_ERR_INTERNE;
    }
    return BRIM_OK;
}

CodeRetourBrimsel LireContextePCSC(uint16_t num_lect, uint16_t numeroSession, uint8_t* contexte, uint16_t* longueur)
{
    // *longueur is the buffer capacity on entry and the stored size on return. With 10 bytes
    // stored, a capacity of 16 gets 10 bytes copied and *longueur set to 10; a capacity of 8 is
    // refused.
    if (ExclusiviteSessionPCSC(num_lect, numeroSession) != 1) return BRIM_ERR_EXCLU_NON_PRISE;
    const SessionsLecteurPCSC* lecteur = Sessions(num_lect);
    if (!longueur) return BRIM_ERR_PARAMETRE;
    const size_t taille = lecteur->contexte.size();
    // The stored context must fit the caller's buffer: refused, never cut or overrun.
    if (taille > *longueur || (taille != 0 && !contexte)) return BRIM_ERR_PARAMETRE;
    if (taille != 0) memcpy(contexte, lecteur->contexte.data(), taille);
    *longueur = static_cast<uint16_t>(taille);
    return BRIM_OK;
}

CodeRetourBrimsel RecupErreurPCSC(uint16_t num_lect, uint16_t* detail)
{
    const DonneesPcscLecteur* donnees = DonneesPcscDuLecteur(num_lect);
    if (detail) *detail = donnees ? donnees->derniereErreur : 0;
    return BRIM_OK;
}

CodeRetourBrimsel RazErreurPCSC(uint16_t num_lect)
{
    DefinitDerniereErreurPCSC(num_lect, 0);
    return BRIM_OK;
}

CodeRetourBrimsel GestionImplicitePCSC(uint16_t num_lect)
{
    // Only access mode 1 manages sessions implicitly; in other modes the call returns BRIM_OK
    // without doing anything.
    if (G_Brimsel.modeAcces != 1) return BRIM_OK;
    DonneesPcscLecteur* donnees = DonneesPcscDuLecteur(num_lect);
    if (!donnees) return BRIM_ERR_NON_INITIALISE;
    if (donnees->sessionImplicite == 0) {
        // Room for any reader number: "BRIMSEL" and up to five digits.
        char nom[16];
        // Named from the reader number plus one, with at least two digits: reader 3 gives
        // BRIMSEL04.
        snprintf(nom, sizeof nom, "BRIMSEL%02u", static_cast<unsigned>(num_lect) + 1u);
        uint16_t numero = 0;
        uint8_t index = 0;
        const CodeRetourBrimsel resultat = OuvrirSessionPCSC(num_lect, nom, &numero, &index);
        if (resultat != BRIM_OK) return resultat;
        donnees->sessionImplicite = numero;
    }
    // Takes the exclusivity only when no session on the reader holds it.
    if (!donnees->sessions.exclusivite) return DebutExcluPCSC(num_lect, donnees->sessionImplicite);
    return BRIM_OK;
}

uint16_t ExclusiviteLecteurPCSC(uint16_t num_lect)
{
    if (NombreEntreesPcsc() == 0) return 1;
    const SessionsLecteurPCSC* lecteur = Sessions(num_lect);
    return lecteur ? lecteur->exclusivite : 0;
}

uint16_t ExclusiviteSessionPCSC(uint16_t num_lect, uint16_t numeroSession)
{
    SessionsLecteurPCSC* lecteur = Sessions(num_lect);
    if (!lecteur) return 0;
    const SessionPCSC* session = ChercheSession(*lecteur, numeroSession);
    return session ? session->exclusivite : 0;
}

uint16_t NombreSessionsPCSC(uint16_t num_lect)
{
    const SessionsLecteurPCSC* lecteur = Sessions(num_lect);
    return lecteur ? static_cast<uint16_t>(lecteur->sessions.size()) : 0;
}
