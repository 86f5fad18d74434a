// The NOLT_ entry functions: argument checks in their fixed order, entry and exit
// lines, then the worker. Each runs inside NoltFrontiere, the one place where an
// exception from below turns into a code.
#include <cstring>

#include "cardservice/nolt/api/nolt_api.h"
#include "cardservice/nolt/api/nolt_config.h"
#include "cardservice/nolt/api/nolt_demarrage.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/cps/cps_crypto.h"
#include "cardservice/nolt/cps/cps_lecture.h"
#include "cardservice/nolt/cps/cps_presence.h"
#include "cardservice/nolt/orvane/infos_carte.h"
#include "cardservice/nolt/orvane/lire_orvane.h"
#include "cardservice/nolt/orvane/presence_orvane_interface.h"
#include "cardservice/nolt/orvane/signature_orvane.h"
#include "cardservice/pkcs11/crypto.h"

namespace {

// Written into the caller's state byte by NOLT_ControlePresenceCarteOrvane when the layer is not
// started, so that output is filled on that failure too.
constexpr std::uint8_t kEtatInconnu = 255;
// Number of bytes AleaValide reads from the caller's alea; the caller must supply at least this
// many readable bytes.
constexpr std::size_t kLongueurAlea = 8;
// Upper bound for the Orvane serial number: NumSerieValide accepts 1 to 8 characters.
constexpr std::size_t kLongueurMaxNumSerie = 8;
// Upper bound for the key name given to NOLT_CalculerCryptogrammeOrvane: 1 to 8 characters are
// accepted.
constexpr std::size_t kLongueurMaxNomCle = 8;
// Inclusive bounds on the data length for the cryptogram: 8 and 256 pass, 7 and 257 give 0xA10A.
constexpr std::uint16_t kLongueurMinDonnees = 8;
constexpr std::uint16_t kLongueurMaxDonnees = 256;

// Runs an entry's body; anything thrown below becomes 0xA00E.
template <typename Corps>
int NoltFrontiere(const char* fonction, Corps&& corps) noexcept
{
    // Every entry is noexcept, so an exception leaving the lambda would end the process; catching
    // everything here turns it into an ERROR line naming the entry and 0xA00E. The uint16 code
    // returned by the body widens to int unchanged.
    try {
        return corps();
    } catch (...) {
        NoltErreur("Exception dans %s", fonction);
        return NOLT_ERR_INTERNE;
    }
}

// Returns true, with a debug line, when the layer has not been started; most entries test it first
// so that 0xA022 wins over any argument error.
bool NonInitialise()
{
    if (g_nolt.initialise) return false;
    NoltDebug("NOLT non initialis\xE9");
    return true;
}

// Null, or all 8 bytes zero, is rejected; one nonzero byte is enough, so {0,0,0,0,0,0,0,1} passes.
bool AleaValide(const std::uint8_t* alea)
{
    if (!alea) return false;
    for (std::size_t i = 0; i < kLongueurAlea; ++i)
        if (alea[i] != 0) return true;
    return false;
}

bool NumSerieValide(const char* numSerie)
{
    if (!numSerie) return false;
    // strnlen stops after 9 bytes, so an unterminated buffer is not scanned further and any length
    // of 9 means too long: "123456789" gives 9 and fails, "" gives 0 and fails, "12345678" passes.
    const std::size_t longueur = ::strnlen(numSerie, kLongueurMaxNumSerie + 1);
    return longueur >= 1 && longueur <= kLongueurMaxNumSerie;
}

} // namespace

extern "C" {

// A second start while the flag is set answers 0xA00E without touching the state; this entry
// writes no entry or exit line of its own.
int NOLT_Init(const NoltParamInit* params) noexcept
{
    return NoltFrontiere("NOLT_Init", [&]() -> int {
        if (g_nolt.initialise) {
            NoltErreur("le Module NOLT est deja initialise");
            return NOLT_ERR_INTERNE;
        }
        return InitNolt(params);
    });
}

// No started-state test here: FinNolt runs whatever the flag, and its converted code is both
// traced and returned.
int NOLT_Terminer(void) noexcept
{
    return NoltFrontiere("NOLT_Terminer", [&]() -> int {
        NoltEntree("[API=NOLT_Terminer]");
        const NOLT_ERROR code = FinNolt();
        NoltSortie("[API=NOLT_Terminer   code retour : 0x%hx]", code);
        return code;
    });
}

// Only `nombre` is checked; `liste` reaches the worker as given, null included.
int NOLT_ListeLecteurs(InfosLecteur* liste, std::uint16_t* nombre) noexcept
{
    return NoltFrontiere("NOLT_ListeLecteurs", [&]() -> int {
        NoltEntree("[API = NOLT_ListeLecteurs]");
        NOLT_ERROR code;
        if (NonInitialise()) {
            code = NOLT_ERR_NON_INITIALISE;
        } else if (!nombre) {
            NoltErreur("Erreur parametre pointeur null.");
            code = NOLT_ERR_PARAM_NULL;
        } else {
            code = ListeLecteursNolt(liste, nombre);
        }
        NoltSortie("[API = NOLT_ListeLecteurs   code retour : 0x%hx]", code);
        return code;
    });
}

// Checks run in the order not started, serial-number buffer, state pointer; the resource name is
// passed to the worker unchecked.
int NOLT_ControlePresenceCarteCPS(const char* ressource, char* numSerie, std::uint8_t* etat) noexcept
{
    return NoltFrontiere("NOLT_ControlePresenceCarteCPS", [&]() -> int {
        NoltEntree("[API = NOLT_ControlePresenceCarteCPS]");
        NOLT_ERROR code;
        if (NonInitialise()) {
            code = NOLT_ERR_NON_INITIALISE;
        } else if (!numSerie) {
            NoltErreur("Erreur parametre Numero de serie incorrect (pointeur NULL).");
            code = NOLT_ERR_PARAM_NUM_SERIE;
        } else if (!etat) {
            NoltErreur("Erreur parametre Etat carte incorrect (pointeur NULL).");
            code = NOLT_ERR_PARAM_ETAT_NULL;
        } else {
            code = ControlePresenceCarteCPSNolt(ressource, numSerie, etat);
        }
        NoltSortie("[API = NOLT_ControlePresenceCarteCPS  code retour : 0x%hx]", code);
        return code;
    });
}

// Unlike the CPS check, the pointers are tested before the started state, so a null `numSerie`
// gives 0xA110 even when the layer is not started. When not started, `etat` is set to 255 before
// 0xA022 is returned.
int NOLT_ControlePresenceCarteOrvane(const char* ressource, char* numSerie, std::uint8_t* etat) noexcept
{
    return NoltFrontiere("NOLT_ControlePresenceCarteOrvane", [&]() -> int {
        NoltEntree("[API = NOLT_ControlePresenceCarteOrvane]");
        NOLT_ERROR code;
        if (!numSerie) {
            NoltErreur("Erreur parametre Numero de serie incorrect (pointeur NULL).");
            code = NOLT_ERR_PARAM_NUM_SERIE;
        } else {
            NoltDebug("pucNumSerie = %s", numSerie);
            if (!etat) {
                NoltErreur("Erreur parametre Etat carte incorrect (pointeur NULL).");
                code = NOLT_ERR_PARAM_ETAT_NULL;
            } else if (NonInitialise()) {
                *etat = kEtatInconnu;
                code = NOLT_ERR_NON_INITIALISE;
            } else {
                code = ControlePresenceCarteOrvaneInterfaceNolt(ressource, numSerie, etat);
            }
        }
        NoltSortie("[API = NOLT_ControlePresenceCarteOrvane  code retour : 0x%hx]", code);
        return code;
    });
}

// The type is tested before the handle pointer, so a wrong type with a null handle answers 0xA124
// rather than 0xA025.
int NOLT_InfosCarte(const char* ressource, std::uint16_t typeCarte, const NoltDemandeItem* demandes,
                    NoltResultatItem** resultats, int* handle) noexcept
{
    return NoltFrontiere("NOLT_InfosCarte", [&]() -> int {
        NoltEntree("[API = NOLT_InfosCarte]");
        NOLT_ERROR code;
        if (NonInitialise()) {
            code = NOLT_ERR_NON_INITIALISE;
        } else if (!demandes || !resultats) {
            NoltErreur("Erreur parametre pointeur null.");
            code = NOLT_ERR_PARAM_NULL;
        } else if (typeCarte != kTypeOrvane && typeCarte != kTypeCps) {
            NoltErreur("Le type de carte recherch\xE9 ne correspond pas avec ceux existant");
            code = NOLT_ERR_TYPE_CARTE;
        } else if (!handle) {
            NoltErreur("Erreur ressource.");
            code = NOLT_ERR_HANDLE;
        } else {
            code = InfosCarteNolt(ressource, typeCarte, demandes, resultats, handle);
        }
        NoltSortie("[API = NOLT_InfosCarte  code retour : 0x%hx]", code);
        return code;
    });
}

// `format` and `controleCouples` must each be 0 or 1; a value of 2 stops at 0xA102 or 0xA143
// before any pointer is looked at.
int NOLT_LireCPS(const char* ressource, const char* codePorteur, std::uint8_t format, std::uint16_t controleCouples,
                 void** donnees, int* taille, int* handle) noexcept
{
    return NoltFrontiere("NOLT_LireCPS", [&]() -> int {
        NoltEntree("[API = NOLT_LireCPS]");
        NOLT_ERROR code;
        if (NonInitialise()) {
            code = NOLT_ERR_NON_INITIALISE;
        } else if (format != 0 && format != 1) {
            NoltErreur("Erreur parametre Format des donnees de sortie incorrect.");
            code = NOLT_ERR_PARAM_FORMAT;
        } else if (controleCouples != 0 && controleCouples != 1) {
            NoltErreur("Erreur parametre controle couples facturation-situation.");
            code = NOLT_ERR_PARAM_COUPLES;
        } else if (!taille) {
            NoltErreur("Erreur parametre sortie incorrect (pointeur null).");
            code = NOLT_ERR_PARAM_TAILLE_NULL;
        } else if (!donnees) {
            NoltErreur("Erreur parametre certificat incorrect (pointeur null).");
            code = NOLT_ERR_PARAM_NULL;
        } else if (!handle) {
            NoltErreur("Erreur Handle (pointeur null).");
            code = NOLT_ERR_HANDLE;
        } else {
            *handle = 0;
            code = LireCPSNolt(ressource, codePorteur, format, controleCouples, donnees, taille, handle);
        }
        NoltSortie("[API = NOLT_LireCPS  code retour : 0x%hx]", code);
        return code;
    });
}

// A null size pointer answers the length code 0xA10A, not the null-pointer code 0xA105 given for a
// null certificate pointer.
int NOLT_LireCertificatCPS(const char* ressource, std::uint8_t type, std::uint16_t* taille, std::uint8_t** certificat,
                           int* handle) noexcept
{
    return NoltFrontiere("NOLT_LireCertificatCPS", [&]() -> int {
        NoltEntree("[API = NOLT_LireCertificatCPS]");
        NOLT_ERROR code;
        if (NonInitialise()) {
            code = NOLT_ERR_NON_INITIALISE;
        } else if (type != kCertificatSignature && type != kCertificatAuthentification) {
            NoltErreur("Erreur parametre Type Certificat incorrect.");
            code = NOLT_ERR_PARAM_TYPE_CERTIFICAT;
        } else if (!taille) {
            NoltErreur("Erreur parametre taille certificat incorrect (pointeur NULL).");
            code = NOLT_ERR_PARAM_LONGUEUR;
        } else if (!certificat) {
            NoltErreur("Erreur parametre certificat incorrect (pointeur null).");
            code = NOLT_ERR_PARAM_NULL;
        } else if (!handle) {
            NoltErreur("Erreur Handle (pointeur null).");
            code = NOLT_ERR_HANDLE;
        } else {
            *handle = 0;
            code = LireCertificatCPSNolt(ressource, type, taille, certificat, handle);
        }
        NoltSortie("[API = NOLT_LireCertificatCPS\tcode retour : 0x%hx]", code);
        return code;
    });
}

// NonInitialise is called only for its debug line; its result is ignored and the worker runs on a
// layer not started.
int NOLT_LireConfig(const char* const* items, NoltResultatItem** resultats, int* handle) noexcept
{
    return NoltFrontiere("NOLT_LireConfig", [&]() -> int {
        NoltEntree("[API = NOLT_LireConfig]");
        // The items answer on a layer not started too.
        NonInitialise();
        NOLT_ERROR code;
        if (!items) {
            NoltErreur("Erreur parametre nombre de configuration incorrect");
            code = NOLT_ERR_PARAM_LONGUEUR;
        } else if (!resultats || !handle) {
            NoltErreur("Erreur parametre retour null");
            code = NOLT_ERR_PARAM_FORMAT;
        } else {
            code = LireConfigNolt(items, resultats, handle);
        }
        NoltSortie("[API = NOLT_LireConfig  code retour : 0x%hx]", code);
        return code;
    });
}

int NOLT_LireOrvane(const char* ressourceOrvane, const char* ressourceCps, const char* codePorteur, std::uint8_t forme,
                    std::uint8_t protege, std::uint8_t authentification, const std::uint8_t* alea, const char* numSerie,
                    void** donnees, int* taille, int* handle) noexcept
{
    return NoltFrontiere("NOLT_LireOrvane", [&]() -> int {
        NoltEntree("[API = NOLT_LireOrvane]");
        // Starting from NOLT_OK lets the chain of checks leave the code at 0 when every argument
        // passes, which is what the worker call below tests.
        NOLT_ERROR code = NOLT_OK;
        if (NonInitialise()) {
            code = NOLT_ERR_NON_INITIALISE;
        } else if ((protege != 0 && protege != 1) || (forme != 0 && forme != 1)) {
            NoltErreur("Erreur parametre Format des donnees de sortie incorrect .");
            code = NOLT_ERR_PARAM_FORMAT;
        } else if (authentification > 2) {
            NoltErreur("Erreur parametre Flag d activation de l authentification off-line Orvane 2 incorrect.");
            code = NOLT_ERR_PARAM_AUTH;
        } else if (authentification != 0 && !AleaValide(alea)) {
            NoltErreur("Erreur parametre Alea incorrect.");
            code = NOLT_ERR_PARAM_ALEA;
        } else if (authentification != 0 && !NumSerieValide(numSerie)) {
            NoltErreur("Erreur parametre Numero de serie incorrect.");
            code = NOLT_ERR_PARAM_NUM_SERIE;
        } else if (!handle) {
            NoltErreur("Erreur parametre Handle (pointeur null).");
            code = NOLT_ERR_HANDLE;
        } else if (!taille) {
            NoltErreur("Erreur parametre sortie incorrect (pointeur null).");
            code = NOLT_ERR_PARAM_TAILLE_NULL;
        } else if (!donnees) {
            NoltErreur("Erreur parametre donnees incorrect (pointeur null).");
            code = NOLT_ERR_PARAM_NULL;
        }
        if (code == NOLT_OK) {
            // Both resource names must be non-null before strcmp; an equal pair is only traced as
            // a warning and the read goes on.
            if (ressourceOrvane && ressourceCps && std::strcmp(ressourceOrvane, ressourceCps) == 0)
                NoltWarn("Nom de ressource identique pour la CPS et la carte orvane '%s'.", ressourceOrvane);
            *handle = 0;
            code = LireOrvaneNolt(ressourceOrvane, ressourceCps, codePorteur, forme, protege, authentification, alea,
                                  numSerie, donnees, taille, handle);
            // The exit line is written only after the worker ran; a failed argument check returns
            // with no exit line.
            NoltSortie("[API = NOLT_LireOrvane  code retour : 0x%hx]", code);
        }
        // Outputs are cleared on an error only: a warning or success keeps the data.
        if (code != NOLT_OK && !NoltEstAvertissement(code)) {
            // Each output is tested because the failure may be that very pointer being null. For
            // example 0xA205 keeps the data and size, while 0xA00D sets the size to 0 and the data
            // pointer to null.
            if (taille) *taille = 0;
            if (donnees) *donnees = nullptr;
        }
        return code;
    });
}

// A null key name is the first argument check, answering 0xA109 before data or output pointers are
// looked at.
int NOLT_CalculerCryptogrammeOrvane(const char* ressource, std::uint16_t numeroCle, const char* nomCle,
                                    const std::uint8_t* donnees, std::uint16_t longueur, std::uint8_t** signature,
                                    std::uint16_t* longueurSignature, int* handle) noexcept
{
    return NoltFrontiere("NOLT_CalculerCryptogrammeOrvane", [&]() -> int {
        NoltEntree("[API = NOLT_CalculerCryptogrammeOrvane]");
        NOLT_ERROR code = NOLT_OK;
        if (NonInitialise()) {
            code = NOLT_ERR_NON_INITIALISE;
        } else if (!nomCle) {
            NoltErreur("Erreur parametre Type objet de securite incorrect.");
            code = NOLT_ERR_PARAM_CLE;
        } else {
            // These checks set the code without leaving, so the key-name test below still runs
            // after them.
            if (!donnees) {
                NoltErreur("Erreur Parametre, certificat incorrect.");
                code = NOLT_ERR_PARAM_NULL;
            } else if (longueur < kLongueurMinDonnees || longueur > kLongueurMaxDonnees) {
                NoltErreur("Erreur Parametre, certificat incorrect.");
                code = NOLT_ERR_PARAM_LONGUEUR;
            } else if (!signature || !longueurSignature || !handle) {
                NoltErreur("Erreur parametre pour la r\xE9ponse.");
                code = NOLT_ERR_PARAM_NULL;
            }
            // The key name is judged last, whatever came before.
            const std::size_t longueurNom = ::strnlen(nomCle, kLongueurMaxNomCle + 1);
            // This can overwrite an earlier code: null data with an empty key name ends as 0xA109,
            // not 0xA105. A 9-character name makes strnlen return 9 and fails the same way.
            if (longueurNom == 0 || longueurNom > kLongueurMaxNomCle) {
                NoltErreur("Erreur Nom SDO non conforme.");
                code = NOLT_ERR_PARAM_CLE;
            }
        }
        // The signature worker runs only when every check above left the code at 0; its handle is
        // zeroed first, as in the other reading entries.
        if (code == NOLT_OK) {
            *handle = 0;
            code = signatureOrvaneNolt(ressource, numeroCle, nomCle, donnees, longueur, signature, longueurSignature,
                                       handle);
        }
        NoltSortie("[API = NOLT_CalculerCryptogrammeOrvane  code retour : 0x%hx]", code);
        return code;
    });
}

// The handle is taken by value and handed to libererHandle unchecked; any validity test on it
// belongs to that function.
int NOLT_LibererRessource(int handle) noexcept
{
    return NoltFrontiere("NOLT_LibererRessource", [&]() -> int {
        NoltEntree("[API = NOLT_LibererRessource]");
        // No "not started" line here: the library frees its handles after the end too.
        const NOLT_ERROR code = g_nolt.initialise ? libererHandle(handle) : NOLT_ERR_NON_INITIALISE;
        NoltSortie("[API = NOLT_LibererRessource\tcode retour : 0x%hx]", code);
        return code;
    });
}

} // extern "C"
