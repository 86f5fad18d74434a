// The CPS certificates, read by class and label.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/pkcs11/crypto_etat.h"

namespace {

// Maps certificate type 1 or 2 to the label searched on the card; any other type gives null, which
// CRYPTO_LireCertificat turns into NOLT_ERR_INTERNE.
const char* LabelCertificat(std::uint8_t type)
{
    if (type == kCertificatSignature) return "Certificat de Signature CPS";
    if (type == kCertificatAuthentification) return "Certificat d'Authentification CPS";
    return nullptr;
}

// The one object of the template; every search that started is finished.
NOLT_ERROR TrouverObjet(CK_SESSION_HANDLE session, CK_ATTRIBUTE* modele, CK_ULONG taille, CK_OBJECT_HANDLE& objet)
{
    CK_FUNCTION_LIST_PTR f = Crypto().fonctions;
    CK_RV rv = AppelPkcs11("C_FindObjectsInit", [&] { return f->C_FindObjectsInit(session, modele, taille); });
    if (rv != CKR_OK) return ErreurCrypto("C_FindObjectsInit", rv);
    CK_OBJECT_HANDLE objets[2] = {};
    CK_ULONG trouves = 0;
    // Up to two handles are requested, so a duplicated label shows up as a count of 2 instead of
    // going unnoticed.
    const CK_RV recherche =
        AppelPkcs11("C_FindObjects", [&] { return f->C_FindObjects(session, objets, 2, &trouves); });
    // C_FindObjectsFinal runs whenever the init succeeded, even after a failed C_FindObjects, so
    // no search is left active on the session; the search's own error is reported before the
    // final's.
    rv = AppelPkcs11("C_FindObjectsFinal", [&] { return f->C_FindObjectsFinal(session); });
    if (recherche != CKR_OK) return ErreurCrypto("C_FindObjects", recherche);
    if (rv != CKR_OK) return ErreurCrypto("C_FindObjectsFinal", rv);
    if (trouves == 0) {
        NoltErreur("Erreur, aucun certificat de signature n'a \xE9t\xE9 trouv\xE9");
        return NOLT_ERR_CPS_INVALIDE;
    }
    if (trouves > 1) {
        NoltErreur("Erreur, %d certificats de signature CPS ont \xE9t\xE9 trouv\xE9s", static_cast<int>(trouves));
        return NOLT_ERR_CPS_INVALIDE;
    }
    objet = objets[0];
    return NOLT_OK;
}

// Reads CKA_VALUE in two calls: first with a null buffer to learn the length, then into a vector
// of that length.
NOLT_ERROR LireValeur(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE objet, std::vector<std::uint8_t>& valeur)
{
    CK_FUNCTION_LIST_PTR f = Crypto().fonctions;
    CK_ATTRIBUTE attribut = {CKA_VALUE, nullptr, 0};
    const auto lire = [&] {
        return AppelPkcs11("C_GetAttributeValue", [&] { return f->C_GetAttributeValue(session, objet, &attribut, 1); });
    };
    CK_RV rv = lire();
    if (rv != CKR_OK) return ErreurCrypto("C_GetAttributeValue", rv);
    // Nothing larger than the layers above can hold goes on.
    if (attribut.ulValueLen == 0 || attribut.ulValueLen > kTailleMaxCertificat) {
        NoltErreur("Erreur, taille du certificat incorrecte : %lu", attribut.ulValueLen);
        return NOLT_ERR_CPS_INVALIDE;
    }
    // ulValueLen stays at the length from the first call, and pValue is set only after assign,
    // which may reallocate the vector's storage.
    valeur.assign(attribut.ulValueLen, 0);
    attribut.pValue = valeur.data();
    rv = lire();
    if (rv != CKR_OK) return ErreurCrypto("C_GetAttributeValue", rv);
    // The second call may report a shorter length than the first, and the vector is trimmed to it;
    // a zero length, or one larger than the buffer, is rejected.
    if (attribut.ulValueLen == 0 || attribut.ulValueLen > valeur.size()) return NOLT_ERR_CPS_INVALIDE;
    valeur.resize(attribut.ulValueLen);
    return NOLT_OK;
}

} // namespace

NOLT_ERROR CRYPTO_LireCertificat(SessionCrypto* session, std::uint8_t type, std::uint16_t* longueur,
                                 std::uint8_t** certificat, int* handle)
{
    NoltEntree("[CRYPTO_LireCertificat]");
    // The outputs are cleared first, so every failure leaves length 0, a null buffer and handle 0.
    if (longueur) *longueur = 0;
    if (certificat) *certificat = nullptr;
    if (handle) *handle = 0;
    NOLT_ERROR code = NOLT_OK;
    const char* label = LabelCertificat(type);
    if (!label) {
        NoltErreur("Erreur type certificat(%d) incorrect.", type);
        code = NOLT_ERR_INTERNE;
    } else if (!session || !Crypto().initialise || !longueur || !certificat || !handle) {
        code = NOLT_ERR_INTERNE;
    } else {
        CK_OBJECT_CLASS classe = CKO_CERTIFICATE;
        // The search matches certificate-class objects whose label equals the type's label; the
        // label's length excludes its NUL.
        CK_ATTRIBUTE modele[] = {
            {CKA_CLASS, &classe, sizeof classe},
            {CKA_LABEL, const_cast<char*>(label), std::strlen(label)},
        };
        CK_OBJECT_HANDLE objet = CK_INVALID_HANDLE;
        std::vector<std::uint8_t> valeur;
        code = TrouverObjet(session->session, modele, 2, objet);
        if (code == NOLT_OK) code = LireValeur(session->session, objet, valeur);
        if (code == NOLT_OK) {
            // The certificate is copied into a malloc buffer registered as a kHandleCertificat
            // handle, and the caller receives it with the handle's number. It holds at most 8000
            // bytes, so the uint16_t length cannot overflow.
            auto* copie = static_cast<std::uint8_t*>(std::malloc(valeur.size()));
            if (!copie) {
                NoltErreur("Probleme d allocation");
                code = NOLT_ERR_ALLOCATION;
            } else if (const int numero = new_Handle(copie, kHandleCertificat); numero == 0) {
                // Handle number 0 means registration failed, so the buffer is freed here and
                // nothing is handed out.
                std::free(copie);
                code = NOLT_ERR_HANDLE;
            } else {
                std::memcpy(copie, valeur.data(), valeur.size());
                *longueur = static_cast<std::uint16_t>(valeur.size());
                *certificat = copie;
                *handle = numero;
            }
        }
    }
    NoltSortie("[CRYPTO_LireCertificat]");
    return code;
}
