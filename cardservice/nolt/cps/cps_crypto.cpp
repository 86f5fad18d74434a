/*
 * Presents the PIN and reads certificates through the PKCS#11 layer, reusing the resource's
 * session when CRYPTO_TestSession finds it usable. GarderSessionValide closes a stale session and
 * nulls the pointer, so each caller then opens a fresh one with CRYPTO_ouvrirSession. For the PIN,
 * the card is also powered on again first. A terminal reboot warning is held aside and returned
 * only when every later step succeeded, so a real failure always wins over it.
 */
#include "cardservice/nolt/cps/cps_crypto.h"

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/cps/cps_mise_sous_tension.h"

namespace {

// The resource's session when it still works; a stale one is closed and `*session`
// becomes null. `*redemarrage` tells a terminal that rebooted since.
NOLT_ERROR GarderSessionValide(SessionCrypto** session, bool* redemarrage)
{
    std::uint8_t utilisable = 0;
    const NOLT_ERROR code = CRYPTO_TestSession(*session, &utilisable);
    // Only 0 and the reboot warning count as a test that ran; any other code is returned with the
    // session left as it was.
    if (code != NOLT_OK && code != NOLT_WAR_REDEMARRAGE_TERMINAL) return code;
    *redemarrage = code == NOLT_WAR_REDEMARRAGE_TERMINAL;
    // utilisable 0 means the session can no longer be used; closing it here lets callers check
    // only for a null pointer.
    if (utilisable == 0) {
        CRYPTO_FermerSession(*session);
        *session = nullptr;
    }
    return NOLT_OK;
}

} // namespace

NOLT_ERROR PresentationCodeCPSNolt(const char* codePorteur, SessionCrypto* session, const InfosLecteur* infos)
{
    NoltEntree("[PresentationCodeCPSNolt]");
    if (session == nullptr)
        NoltDebug("Utilisation de la session locale");
    else
        NoltDebug("Utilisation de la session pass\xE9 en param\xE8tre");
    NOLT_ERROR enAttente = NOLT_OK;
    NOLT_ERROR code = CRYPTO_initLib();
    // Its return is ignored; whether a session was found is judged by the pointer alone, and a
    // null one is opened below.
    if (code == NOLT_OK && session == nullptr) CRYPTO_ChercheSession(infos->nom, &session);
    if (code == NOLT_OK && session != nullptr) {
        bool redemarrage = false;
        code = GarderSessionValide(&session, &redemarrage);
        if (redemarrage) enAttente = NOLT_WAR_REDEMARRAGE_TERMINAL;
        // Only a stale session leads to the card being powered on again; a reboot warning from
        // that step replaces any earlier one and the login still goes on.
        if (code == NOLT_OK && session == nullptr) {
            NoltDebug("la session est plus valide : Remise de la carte CPs sous tension.");
            code = RemiseSousTensionCPS(infos, infos->mode_acces);
            if (code == NOLT_WAR_REDEMARRAGE_TERMINAL) {
                enAttente = code;
                code = NOLT_OK;
            }
        }
    }
    if (code == NOLT_OK && session == nullptr) code = CRYPTO_ouvrirSession(infos->nom, infos->mode_acces, &session);
    if (code == NOLT_OK) code = CRYPTO_Login(session, codePorteur);
    // The held warning is returned only when the login itself succeeded.
    if (code == NOLT_OK) code = enAttente;
    NoltSortie("[PresentationCodeCPSNolt : 0x%hx]", code);
    return code;
}

NOLT_ERROR LireCertificatCPSNolt(const char* nom_ressource, std::uint8_t type, std::uint16_t* taille,
                                 std::uint8_t** certificat, int* handle)
{
    NoltEntree("[LireCertificatCPSNolt]");
    *handle = 0;
    *certificat = nullptr;
    InfosLecteur infos{};
    NOLT_ERROR code = rechercheRessource(nom_ressource, kTypeCps, &infos);
    if (code == NOLT_OK) code = CRYPTO_initLib();
    SessionCrypto* session = nullptr;
    // Here the search result decides, with 0 meaning found. A reboot reported by the session test
    // is dropped, unlike in the PIN presentation.
    if (code == NOLT_OK && CRYPTO_ChercheSession(infos.nom, &session) == 0) {
        bool redemarrage = false;
        code = GarderSessionValide(&session, &redemarrage);
    }
    if (code == NOLT_OK && session == nullptr) code = CRYPTO_ouvrirSession(infos.nom, infos.mode_acces, &session);
    if (code == NOLT_OK) code = CRYPTO_LireCertificat(session, type, taille, certificat, handle);
    // NOLT_ERR_PARAM_LONGUEUR is returned with taille, certificat and handle as the read left
    // them; every other failure frees any handle and resets all three outputs.
    if (code != NOLT_OK && code != NOLT_ERR_PARAM_LONGUEUR) {
        *taille = 0;
        *certificat = nullptr;
        if (*handle != 0) libererHandle(*handle);
        *handle = 0;
    }
    NoltSortie("[LireCertificatCPSNolt]");
    return code;
}
