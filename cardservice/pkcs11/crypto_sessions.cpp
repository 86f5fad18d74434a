// Sessions per resource, their test, and the PIN presentation.
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/pkcs11/crypto_etat.h"

namespace {

// Names up to this length are used whole as the session key.
constexpr std::size_t kLongueurCle = 64;
// The close of no record of the list.
constexpr NOLT_ERROR kAucuneSession = 0xA133;

// A name of at most 64 characters is its own key; a longer one its first 30
// characters, "..." and its last 31.
void CleSession(const char* nom, char (&cle)[kTailleCleSession])
{
    // A 100-character name becomes characters 0 to 29, then "...", then characters 69 to 99. That
    // is 30 + 3 + 31 = 64 characters, the same as the longest name kept whole.
    const std::size_t longueur = std::strlen(nom);
    if (longueur <= kLongueurCle) {
        std::snprintf(cle, sizeof cle, "%s", nom);
        return;
    }
    std::snprintf(cle, sizeof cle, "%.30s...%s", nom, nom + longueur - 31);
}

// Opens a serial session without CKF_RW_SESSION, so it is read-only, with the application name and
// no notification callback. The const_cast is needed because the PKCS#11 signature takes a
// non-const pointer.
CK_RV Ouvrir(CK_SLOT_ID slot, CK_SESSION_HANDLE* session)
{
    EtatCrypto& etat = Crypto();
    return AppelPkcs11("C_OpenSession", [&] {
        return etat.fonctions->C_OpenSession(slot, CKF_SERIAL_SESSION, const_cast<char*>(etat.nomApplication.c_str()),
                                             nullptr, session);
    });
}

CK_RV Fermer(CK_SESSION_HANDLE session)
{
    return AppelPkcs11("C_CloseSession", [&] { return Crypto().fonctions->C_CloseSession(session); });
}

CK_RV InfosSession(CK_SESSION_HANDLE session, CK_SESSION_INFO* infos)
{
    return AppelPkcs11("C_GetSessionInfo", [&] { return Crypto().fonctions->C_GetSessionInfo(session, infos); });
}

} // namespace

// The name must be non-null and shorter than kTailleNomRessource so that it fits the record. On
// success the record is pushed on the list and returned through `session`. The caller releases it
// with CRYPTO_FermerSession, which also frees it.
NOLT_ERROR CRYPTO_ouvrirSession(const char* nomRessource, std::uint16_t modeAcces, SessionCrypto** session)
{
    NoltEntree("[CRYPTO_ouvrirSession]");
    EtatCrypto& etat = Crypto();
    NOLT_ERROR code = NOLT_OK;
    // Cleared first, so every failure path leaves a null output.
    if (session) *session = nullptr;
    if (!nomRessource) {
        NoltErreur("Erreur interne, parametre pcNomRessource=NULL");
        code = NOLT_ERR_RESSOURCE_CPS;
    } else if (std::strlen(nomRessource) >= kTailleNomRessource) {
        code = NOLT_ERR_RESSOURCE_CPS;
    } else if (!etat.initialise) {
        code = NOLT_ERR_INTERNE;
    } else {
        char cle[kTailleCleSession];
        CleSession(nomRessource, cle);
        CK_SLOT_ID slot = 0;
        CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
        // CRYPTO_RechercheSlot may itself rebuild the slot table once before it fails.
        code = CRYPTO_RechercheSlot(nomRessource, &slot);
        CK_RV rv = CKR_OK;
        if (code == NOLT_OK) {
            rv = Ouvrir(slot, &handle);
            if (rv == CKR_TOKEN_NOT_PRESENT) {
                // The table may be stale: rebuild it, find the slot again, open once more.
                if (const NOLT_ERROR c = CRYPTO_MemorisationSlot(); c != NOLT_OK) {
                    NoltErreur("Erreur 0x%08X retournee par CRYPTO_MemorisationSlot", c);
                    // The NOLT code is carried in rv, so the single conversion below also handles
                    // this path.
                    rv = c;
                } else if (const NOLT_ERROR s = CRYPTO_RechercheSlot(nomRessource, &slot); s != NOLT_OK) {
                    NoltErreur("Erreur 0x%08X retournee par CRYPTO_RechercheSlot", s);
                    rv = s;
                } else {
                    rv = Ouvrir(slot, &handle);
                    if (rv != CKR_OK)
                        NoltErreur("Erreur 0x%08X retournee par C_OpenSession", static_cast<unsigned>(rv));
                }
            } else if (rv != CKR_OK) {
                NoltErreur("Erreur 0x%08X retournee par C_OpenSession", static_cast<unsigned>(rv));
            }
            // Any remaining failure is converted using the resource name and the access mode.
            if (rv != CKR_OK) code = getErrNoltWithNomRessourceCPS(nomRessource, modeAcces, rv);
        }
        if (code == NOLT_OK) {
            // calloc zeroes the record, so fields not set here, such as `connecte`, start at 0.
            auto* record = static_cast<SessionCrypto*>(std::calloc(1, sizeof(SessionCrypto)));
            if (!record) {
                // The module session just opened is closed again, so no handle stays open without
                // a record.
                Fermer(handle);
                NoltErreur("Erreur interne, probleme d'allocation m\xE9moire");
                code = NOLT_ERR_INTERNE;
            } else {
                std::memcpy(record->cle, cle, sizeof cle);
                std::snprintf(record->nomRessource, sizeof record->nomRessource, "%s", nomRessource);
                record->session = handle;
                if (list_push(etat.sessions, record) != 0) {
                    Fermer(handle);
                    std::free(record);
                    NoltErreur("Erreur interne, probleme lors de l'ajout de la session dans la liste");
                    code = NOLT_ERR_INTERNE;
                } else if (session) {
                    *session = record;
                }
            }
        }
    }
    NoltSortie("[CRYPTO_ouvrirSession]");
    return code;
}

// Returns 0 and the record when a session for this exact resource name is listed. It returns 1 and
// null when none is found or the name is null.
int CRYPTO_ChercheSession(const char* nomRessource, SessionCrypto** session)
{
    const CadreCrypto cadre("[CRYPTO_ChercheSession]");
    EtatCrypto& etat = Crypto();
    list_dump(etat.sessions);
    auto* trouvee = nomRessource ? static_cast<SessionCrypto*>(list_find(etat.sessions, nomRessource)) : nullptr;
    if (session) *session = trouvee;
    return trouvee ? 0 : 1;
}

// `utilisable` becomes 1 only on CKR_OK or CKR_USER_ALREADY_LOGGED_IN. If CKR_DEVICE_ERROR is
// followed by CKR_OK on the retry, the result is NOLT_WAR_REDEMARRAGE_TERMINAL with `utilisable`
// at 0. If both calls fail that way, the slot table is rebuilt and the result is NOLT_OK with
// `utilisable` still 0, so callers must read the flag.
NOLT_ERROR CRYPTO_TestSession(SessionCrypto* session, std::uint8_t* utilisable)
{
    const CadreCrypto cadre("[CRYPTO_TestSession]");
    EtatCrypto& etat = Crypto();
    if (utilisable) *utilisable = 0;
    if (!session || !etat.initialise) return NOLT_ERR_INTERNE;
    CK_SESSION_INFO infos{};
    CK_RV rv = InfosSession(session->session, &infos);
    if (rv == CKR_DEVICE_ERROR || rv == CKR_SESSION_HANDLE_INVALID) {
        NoltDebug("Erreur 0x%08X : Nouvel appel \xE0 C_GetSessionInfo ...", static_cast<unsigned>(rv));
        rv = InfosSession(session->session, &infos);
        NoltDebug("Erreur 0x%08X : Fin nouvel appel \xE0 C_GetSessionInfo ...", static_cast<unsigned>(rv));
        if (rv == CKR_OK) {
            NoltDebug("Probable reboot TL : on ferme la session et on remet la CPS sous tension");
            return NOLT_WAR_REDEMARRAGE_TERMINAL;
        }
    }
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
        NoltDebug("CRYPTO_TestSession end ...");
        if (utilisable) *utilisable = 1;
        return NOLT_OK;
    }
    if (rv == CKR_DEVICE_ERROR || rv == CKR_SESSION_HANDLE_INVALID) {
        // Its result is ignored; only the rebuilt table matters for the next open.
        CRYPTO_MemorisationSlot();
        NoltDebug("Handle session invalide (carte arrach\xE9"
                  "e ou lecteur d\xE9"
                  "branch\xE9)");
        return NOLT_OK;
    }
    return ErreurCrypto("C_GetSessionInfo", rv);
}

// With a non-empty PIN it logs out and then logs in with that PIN. Without one, it checks the
// session state and calls C_Login with no PIN only when the session is still public. `connecte` is
// 1 after each successful login.
NOLT_ERROR CRYPTO_Login(SessionCrypto* session, const char* codePorteur)
{
    const CadreCrypto cadre("[CRYPTO_Login]");
    EtatCrypto& etat = Crypto();
    if (!etat.initialise || !session) {
        NoltErreur("Erreur interne, cryptolib non initialisee");
        return NOLT_ERR_CRYPTOLIB_INCONNU;
    }
    if (codePorteur && codePorteur[0] != '\0') {
        CK_RV rv = AppelPkcs11("C_Logout", [&] { return etat.fonctions->C_Logout(session->session); });
        // CKR_USER_NOT_LOGGED_IN is accepted, so a session that was never logged in still proceeds
        // to C_Login.
        if (rv != CKR_OK && rv != CKR_USER_NOT_LOGGED_IN) return ErreurCrypto("C_Logout", rv);
        // Reset before the login, so a failed C_Login leaves the record marked as not logged in.
        session->connecte = 0;
        // The PIN goes to the module only; the copy it needs is wiped at once.
        const std::size_t longueur = std::strlen(codePorteur);
        // C_Login takes a non-const CK_UTF8CHAR pointer and an explicit length, so the PIN is
        // copied without a terminator.
        std::vector<CK_UTF8CHAR> pin(codePorteur, codePorteur + longueur);
        rv = AppelPkcs11("C_Login",
                         [&] { return etat.fonctions->C_Login(session->session, CKU_USER, pin.data(), pin.size()); });
        // Wiped before the result is checked, so every path clears the copy. OPENSSL_cleanse is
        // not removed by the optimizer.
        OPENSSL_cleanse(pin.data(), pin.size());
        if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) return ErreurCrypto("C_Login", rv);
        session->connecte = 1;
        return NOLT_OK;
    }
    NoltDebug("CP NULL ");
    CK_SESSION_INFO infos{};
    if (const CK_RV rv = InfosSession(session->session, &infos); rv != CKR_OK)
        return ErreurCrypto("C_GetSessionInfo", rv);
    // Any state other than the two public ones means a user is already logged in. NOLT_OK is
    // returned without a call and `connecte` is left as it was.
    if (infos.state != CKS_RO_PUBLIC_SESSION && infos.state != CKS_RW_PUBLIC_SESSION) {
        NoltInfo("Code porteur deja present\xE9 \xE0 la crypto");
        return NOLT_OK;
    }
    NoltInfo("Code porteur non present\xE9 \xE0 la crypto, il faut le presenter");
    const CK_RV rv =
        AppelPkcs11("C_Login", [&] { return etat.fonctions->C_Login(session->session, CKU_USER, nullptr, 0); });
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
        NoltInfo("Code porteur correctement pr\xE9sent\xE9 \xE0 la crypto");
        session->connecte = 1;
        return NOLT_OK;
    }
    // A wrong PIN maps to NOLT_ERR_CPS_CONDITIONS instead of going through ErreurCrypto.
    if (rv == CKR_PIN_INCORRECT) {
        NoltErreur("Erreur 0x%08X retournee par C_Login", static_cast<unsigned>(rv));
        return NOLT_ERR_CPS_CONDITIONS;
    }
    return ErreurCrypto("C_Login", rv);
}

NOLT_ERROR CRYPTO_FermerSession(SessionCrypto* session)
{
    const CadreCrypto cadre("[CRYPTO_FermerSession]");
    EtatCrypto& etat = Crypto();
    if (!session) {
        NoltErreur("Erreur interne, parametre pSession NULL");
        return kAucuneSession;
    }
    // A nonzero return means the pointer is not a record of the list.
    if (list_find_data(etat.sessions, session) != 0) {
        // Not a record of the list: a stale pointer (already closed and freed) or one
        // the layer does not own. It is neither read nor freed, so never freed twice.
        NoltWarn("Warning, la session ferm\xE9"
                 "e n'a pas \xE9t\xE9 enregistr\xE9"
                 "e auparavant");
        return kAucuneSession;
    }
    list_del(etat.sessions);
    // The handle is read before the record is freed, because the close needs it afterwards.
    const CK_SESSION_HANDLE handle = session->session;
    std::free(session);
    // The record is already removed and freed here, so a missing function list returns an error
    // without closing the module session.
    if (!etat.fonctions) return NOLT_ERR_INTERNE;
    const CK_RV rv = Fermer(handle);
    if (rv != CKR_OK) {
        NoltErreur("Code 0x%08X retourne par C_CloseSession", static_cast<unsigned>(rv));
        return getErrNolt(rv);
    }
    return NOLT_OK;
}
