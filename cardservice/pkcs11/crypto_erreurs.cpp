// PKCS#11 codes into NOLT_ERROR, and the card's own answer when the module sees no token.
#include <array>
#include <utility>

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/pkcs11/crypto_etat.h"

namespace {

// One NOLT code and the PKCS#11 return values that map to it.
struct Famille {
    NOLT_ERROR code;
    std::vector<CK_RV> valeurs;
};

const std::array<Famille, 14>& Familles()
{
    // Thirteen families list PKCS#11 values. The last family has none; it only names the fallback
    // code used when nothing matches.
    static const std::array<Famille, 14> familles = {{
        {NOLT_ERR_CPS_ABS, {CKR_TOKEN_NOT_PRESENT, CKR_TOKEN_NOT_RECOGNIZED}},
        {NOLT_ERR_CPS_BLOQUEE, {CKR_PIN_LOCKED}},
        {NOLT_ERR_CPS_PRESENTATIONS, {CKR_PIN_INCORRECT, CKR_PIN_INVALID, CKR_PIN_LEN_RANGE}},
        {NOLT_ERR_ECHANGE, {CKR_DEVICE_ERROR, CKR_DEVICE_MEMORY, CKR_DEVICE_REMOVED}},
        {NOLT_ERR_ALLOCATION, {CKR_HOST_MEMORY, CKR_BUFFER_TOO_SMALL}},
        {0xA133, {CKR_SESSION_CLOSED, CKR_SESSION_HANDLE_INVALID, CKR_SESSION_PARALLEL_NOT_SUPPORTED}},
        {0xA134, {CKR_DATA_INVALID, CKR_DATA_LEN_RANGE}},
        {0xA135, {CKR_SIGNATURE_INVALID, CKR_SIGNATURE_LEN_RANGE}},
        {0xA136,
         {CKR_ARGUMENTS_BAD, CKR_ATTRIBUTE_READ_ONLY, CKR_ATTRIBUTE_SENSITIVE, CKR_ATTRIBUTE_TYPE_INVALID,
          CKR_ATTRIBUTE_VALUE_INVALID, CKR_OBJECT_HANDLE_INVALID}},
        {0xA137,
         {CKR_FUNCTION_FAILED, CKR_FUNCTION_CANCELED, CKR_FUNCTION_NOT_PARALLEL, CKR_FUNCTION_NOT_SUPPORTED,
          CKR_USER_ALREADY_LOGGED_IN, CKR_USER_NOT_LOGGED_IN, CKR_USER_PIN_NOT_INITIALIZED, CKR_USER_TYPE_INVALID,
          CKR_USER_ANOTHER_ALREADY_LOGGED_IN, CKR_USER_TOO_MANY_TYPES, CKR_FUNCTION_REJECTED}},
        {0xA138,
         {CKR_KEY_HANDLE_INVALID, CKR_KEY_SIZE_RANGE, CKR_KEY_TYPE_INCONSISTENT, CKR_KEY_NOT_NEEDED,
          CKR_KEY_FUNCTION_NOT_PERMITTED, CKR_KEY_NOT_WRAPPABLE, CKR_KEY_UNEXTRACTABLE,
          CKR_UNWRAPPING_KEY_HANDLE_INVALID, CKR_UNWRAPPING_KEY_SIZE_RANGE, CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT}},
        {0xA139,
         {CKR_ENCRYPTED_DATA_INVALID, CKR_ENCRYPTED_DATA_LEN_RANGE, CKR_RANDOM_SEED_NOT_SUPPORTED, CKR_RANDOM_NO_RNG,
          CKR_CRYPTOKI_NOT_INITIALIZED, CKR_CRYPTOKI_ALREADY_INITIALIZED}},
        {0xA141,
         {CKR_WRAPPED_KEY_INVALID, CKR_WRAPPED_KEY_LEN_RANGE, CKR_WRAPPING_KEY_HANDLE_INVALID,
          CKR_WRAPPING_KEY_SIZE_RANGE, CKR_WRAPPING_KEY_TYPE_INCONSISTENT}},
        {NOLT_ERR_CRYPTOLIB_INCONNU, {}},
    }};
    return familles;
}

} // namespace

NOLT_ERROR getErrNolt(CK_RV code)
{
    // Every family is scanned without stopping, so a value listed twice would take the later
    // family, and an unlisted value keeps NOLT_ERR_CRYPTOLIB_INCONNU. Example: CKR_PIN_LOCKED
    // gives NOLT_ERR_CPS_BLOQUEE.
    NOLT_ERROR resultat = NOLT_ERR_CRYPTOLIB_INCONNU;
    bool trouve = false;
    for (const Famille& famille : Familles()) {
        for (CK_RV valeur : famille.valeurs) {
            if (valeur == code) {
                resultat = famille.code;
                trouve = true;
            }
        }
    }
    // An unknown code is traced as an error only above 0xFFF; smaller unknown codes appear only in
    // the debug line.
    if (!trouve && code > 0xFFF) NoltErreur("Code de retour cryptolib inconnu");
    // The debug line shows only the low 16 bits of the PKCS#11 code.
    NoltDebug("[getErrNolt  conversion code erreur crypto :0x%hx en code retour : 0x%hx]",
              static_cast<unsigned short>(code), resultat);
    return resultat;
}

// Traces the full 32-bit code with the failing function's name before converting it.
NOLT_ERROR ErreurCrypto(const char* fonction, CK_RV code)
{
    NoltErreur("Erreur 0x%08X retournee par %s", static_cast<unsigned>(code), fonction);
    return getErrNolt(code);
}

NOLT_ERROR getErrNoltWithNomRessourceCPS(const char* nomRessource, std::uint16_t modeAcces, CK_RV code)
{
    NoltEntree("[getErrNoltWithNomRessourceCPS]");
    NOLT_ERROR resultat = getErrNolt(code);
    // Only a no-token result with a resource name asks the reader; any other result, or a null
    // name, is returned as converted.
    if (resultat == NOLT_ERR_CPS_ABS && nomRessource) {
        // The module sees no token: the card says whether it is absent or not a CPS.
        std::uint16_t num_lect = 0;
        // The reader is opened as a CPS reader with the caller's access mode, then an exclusive
        // session is taken before the card state is read.
        NOLT_ERROR etatCarte = initLecteurNolt(modeAcces, kTypeCps, nomRessource, &num_lect);
        if (NoltSucces(etatCarte)) etatCarte = ouvrirSessionExclu(num_lect, 1);
        std::uint8_t etat = 0;
        // The card state is read only after both the init and the session succeed. That result, or
        // the first failure, decides: a mute card or an invalid CPS gives NOLT_ERR_CPS_INVALIDE,
        // an absent card keeps NOLT_ERR_CPS_ABS, and any other failure, a failed init or session
        // included, becomes NOLT_ERR_INTERNE.
        if (NoltSucces(etatCarte)) etatCarte = controleEtatCarte(num_lect, &etat, 1);
        if (etatCarte == NOLT_OK) {
            // A readable card with no token behind it is never a success.
            resultat = NOLT_ERR_CPS_ABS;
        } else if (NoltErreurCarte(etatCarte, BRIM_ERR_CARTE_MUETTE) || etatCarte == NOLT_ERR_CPS_INVALIDE) {
            resultat = NOLT_ERR_CPS_INVALIDE;
        } else if (etatCarte == NOLT_ERR_CARTE_ABS) {
            resultat = NOLT_ERR_CPS_ABS;
        } else {
            NoltErreur("Erreur du L_Etat lors du d\xE9"
                       "codage de l'erreur NOLT_ERR_CPS_ABS retourn\xE9 par la crypto");
            resultat = NOLT_ERR_INTERNE;
        }
        // Exclusivity is released whenever a reader number was obtained, whatever the outcome.
        if (num_lect != 0) NoltFinExclu(num_lect);
    }
    NoltSortie("[getErrNoltWithNomRessourceCPS  code retour : 0x%hx]", resultat);
    return resultat;
}
