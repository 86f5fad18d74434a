// Loading, start and end of the PKCS#11 module; its versions.
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/pkcs11/crypto_etat.h"
#include "platform/settings.h"
#include "platform/trusted_library.h"

namespace {

// Returned by GenererUuid when RAND_bytes fails. CRYPTO_initLib only logs it and goes on with an
// empty middle part, so the application name becomes "NOLT_S".
constexpr int kErreurUuid = 1739;

// List comparator in strcmp style: it returns 0 on a match and 1 otherwise, including for a null
// record. The key that list_find passes is the full resource name, and it is compared with the
// record's nomRessource, not with its shortened cle field.
int ComparerCle(const void* donnee, const void* cle)
{
    const auto* session = static_cast<const SessionCrypto*>(donnee);
    return session && std::strcmp(session->nomRessource, static_cast<const char*>(cle)) == 0 ? 0 : 1;
}

// A new GUID as the application name's middle part; 1739 when no random bytes came.
int GenererUuid(std::string& texte)
{
    // RAND_bytes returns 1 only when all 16 bytes were filled. On any other result `texte` is left
    // unchanged.
    unsigned char g[16];
    if (RAND_bytes(g, sizeof g) != 1) return kErreurUuid;
    char buffer[64];
    // The first four bytes form one 32-bit group, big-endian: bytes 12 34 56 78 give 0x12345678,
    // printed as "12345678". The whole text is "_" followed by 8-4-4-4-12 hex digits, 37
    // characters, which fits the 64-byte buffer.
    const unsigned long premier =
        (unsigned long)g[0] << 24 | (unsigned long)g[1] << 16 | (unsigned long)g[2] << 8 | g[3];
    std::snprintf(buffer, sizeof buffer, "_%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", premier,
                  (unsigned)(g[4] << 8 | g[5]), (unsigned)(g[6] << 8 | g[7]), g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15]);
    texte = buffer;
    return 0;
}

// Keeps the text after the last '/': "/opt/lib/libx.so" gives "libx.so", and a path without a
// slash is returned whole. '/' is the only separator looked for.
std::string NomDeFichier(const std::string& chemin)
{
    const std::size_t barre = chemin.rfind('/');
    return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

} // namespace

// Function-local static, built on the first call. Every CRYPTO_ function in these files reads and
// writes this single state.
EtatCrypto& Crypto()
{
    static EtatCrypto etat;
    return etat;
}

// Does nothing when the module is already open, leaving nomModule and the globals as they are. On
// success it records the file name in the state and in g_nolt, and sets
// g_noltDetectionAutomatique.
NOLT_ERROR CRYPTO_RechercheLib()
{
    const CadreCrypto cadre("[CRYPTO_RechercheLib]");
    EtatCrypto& etat = Crypto();
    if (etat.module.IsOpen()) return NOLT_OK;
    NoltDebug("Tentative de chargement de la librairie cryptolib V5");
    // Only the administrator's absolute path: a module found through a search path
    // could be a planted one, and it sees the PIN.
    const std::string chemin = platform::GetSetting("nolt", "pkcs11_module", kModulePkcs11Defaut);
    // The file checked is the file loaded: a module another user could have written or
    // swapped counts as no module.
    const platform::TrustedLoad chargement = platform::LoadTrustedLibrary(chemin, etat.module);
    // "inconnu" is logged when the loader reported no resolved path.
    NoltDebug("Module PKCS#11 %s (chemin reel %s)", chemin.c_str(),
              chargement.resolved.empty() ? "inconnu" : chargement.resolved.c_str());
    // Refused gets an extra warning with its reason. Any result other than Loaded, refused or not,
    // ends with NOLT_ERR_PKCS11_CHARGEMENT.
    if (chargement.result == platform::LibraryLoad::Refused)
        NoltWarn("Module PKCS#11 refuse : %s", chargement.reason.c_str());
    if (chargement.result != platform::LibraryLoad::Loaded) {
        NoltErreur("Erreur chargement librairie cryptolib V5 (%s)", chemin.c_str());
        return NOLT_ERR_PKCS11_CHARGEMENT;
    }
    NoltDebug("Chargement de la librairie cryptolib V5");
    etat.nomModule = NomDeFichier(chemin);
    etat.moduleTrouve = true;
    g_nolt.nomLibPkcs11 = etat.nomModule;
    g_noltDetectionAutomatique = true;
    return NOLT_OK;
}

// Loads the module if it is not open. Only while `initialise` is false does it fetch the function
// list, call C_Initialize, create the session list and build the application name. Once
// `initialise` is true, later calls only log and return NOLT_OK.
NOLT_ERROR CRYPTO_initLib()
{
    NoltEntree("[CRYPTO_initLib]");
    EtatCrypto& etat = Crypto();
    NOLT_ERROR code = NOLT_OK;
    // Because of the short circuit, CRYPTO_RechercheLib runs only when the module is not open yet.
    if (!etat.module.IsOpen() && CRYPTO_RechercheLib() != NOLT_OK) {
        NoltErreur("Erreur lors du chargement de la cryptolib ou Aucune cryptolib n est installe");
        code = NOLT_ERR_PKCS11_CHARGEMENT;
    } else if (etat.initialise) {
        NoltDebug("Chargement de la librairie %s OK", etat.nomModule.c_str());
    } else {
        bool echecChargement = false;
        auto obtenir = reinterpret_cast<CK_C_GetFunctionList>(etat.module.Symbol("C_GetFunctionList"));
        CK_FUNCTION_LIST_PTR fonctions = nullptr;
        if (!obtenir) {
            NoltErreur("Erreur, fonction C_GetFunctionList non trouvee.");
            code = NOLT_ERR_PKCS11_CHARGEMENT;
            echecChargement = true;
        } else if (const CK_RV rv = AppelPkcs11("C_GetFunctionList", [&] { return obtenir(&fonctions); });
                   rv != CKR_OK || !fonctions) {
            NoltErreur("Erreur 0x%08X retournee par C_GetFunctionList", static_cast<unsigned>(rv));
            // A PKCS#11 error is converted by getErrNolt. CKR_OK with a null list pointer carries
            // no PKCS#11 code, so it is reported as a loading error.
            code = rv != CKR_OK ? getErrNolt(rv) : NOLT_ERR_PKCS11_CHARGEMENT;
            echecChargement = true;
        } else {
            NoltDebug("C_Initialize start ...");
            const CK_RV init = fonctions->C_Initialize(nullptr);
            NoltDebug("C_Initialize end ...");
            // CKR_CRYPTOKI_ALREADY_INITIALIZED is accepted: the module was already initialised in
            // this process, and this layer uses it as it is.
            if (init != CKR_OK && init != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
                NoltErreur("Erreur 0x%08X retournee par C_Initialize", static_cast<unsigned>(init));
                code = getErrNolt(init);
                echecChargement = true;
            } else if (!(etat.sessions = etat.sessions ? etat.sessions : list_new(ComparerCle))) {
                NoltErreur("Erreur, probl\xE8me d'allocation de la liste des ressources");
                code = NOLT_ERR_INTERNE;
                echecChargement = true;
            } else {
                // The function list is stored only once every previous step has succeeded, so a
                // failed start never leaves a usable pointer behind.
                etat.fonctions = fonctions;
                std::string guid;
                if (const int erreur = GenererUuid(guid); erreur != 0)
                    NoltErreur("Erreur lors de _CFGenerateUUID : %d \n", erreur);
                // Produces, for example, "NOLT_1a2b3c4d-5e6f-7081-92a3-b4c5d6e7f809_S". Ouvrir
                // passes this name to C_OpenSession as the application pointer.
                etat.nomApplication = "NOLT" + guid + "_S";
                NoltDebug("Nom d application pour ouverture session crypto = %s", etat.nomApplication.c_str());
                etat.initialise = true;
                NoltDebug("Chargement de la librairie %s OK", etat.nomModule.c_str());
            }
        }
        // One summary line for whichever of the three failure branches was taken, naming the
        // module.
        if (echecChargement) NoltErreur("Erreur de chargement de la librairie %s", etat.nomModule.c_str());
    }
    NoltSortie("[CRYPTO_initLib]");
    return code;
}

// Writes "major.minor" (version 2.40 gives "2.40") into each buffer that is non-null and has a
// nonzero size, truncated to that size. Before initialisation, or when C_GetInfo fails, both
// buffers are left untouched.
NOLT_ERROR CRYPTO_LireConfig(char* versionInterface, std::size_t tailleInterface, char* versionLibrairie,
                             std::size_t tailleLibrairie)
{
    NoltEntree("[CRYPTO_LireConfig]");
    EtatCrypto& etat = Crypto();
    NOLT_ERROR code = NOLT_OK;
    CK_INFO infos{};
    if (!etat.initialise) {
        code = NOLT_ERR_INTERNE;
    } else if (const CK_RV rv = AppelPkcs11("C_GetInfo", [&] { return etat.fonctions->C_GetInfo(&infos); });
               rv != CKR_OK) {
        code = ErreurCrypto("C_GetInfo", rv);
    } else {
        NoltDebug("Crypto Interface Version :%d.%d", infos.cryptokiVersion.major, infos.cryptokiVersion.minor);
        NoltDebug("Crypto Librairie version :%d.%d", infos.libraryVersion.major, infos.libraryVersion.minor);
        if (versionInterface && tailleInterface)
            std::snprintf(versionInterface, tailleInterface, "%d.%d", infos.cryptokiVersion.major,
                          infos.cryptokiVersion.minor);
        if (versionLibrairie && tailleLibrairie)
            std::snprintf(versionLibrairie, tailleLibrairie, "%d.%d", infos.libraryVersion.major,
                          infos.libraryVersion.minor);
    }
    NoltSortie("[CRYPTO_LireConfig]");
    return code;
}

// Closes and frees every recorded session, frees the list, calls C_Finalize, unloads the module
// and resets the state. The slot table is kept; CRYPTO_LibererSlots empties it.
void CRYPTO_FermerSessions()
{
    NoltEntree("[CRYPTO_FermerSessions]");
    EtatCrypto& etat = Crypto();
    if (etat.sessions) {
        list_first(etat.sessions);
        // The loop rewinds to the first record after each removal and stops when the list has no
        // current record.
        while (etat.sessions->courant) {
            auto* session = static_cast<SessionCrypto*>(list_del(etat.sessions));
            // C_CloseSession is called only while a function list exists, but the record is freed
            // in every case.
            if (session && etat.fonctions)
                AppelPkcs11("C_CloseSession", [&] { return etat.fonctions->C_CloseSession(session->session); });
            std::free(session);
            list_first(etat.sessions);
        }
        list_free(etat.sessions);
        etat.sessions = nullptr;
    }
    // C_Finalize is called only after a completed start, and its failure is only a warning.
    if (etat.initialise && etat.fonctions) {
        NoltDebug("C_Finalize start ...");
        const CK_RV rv = etat.fonctions->C_Finalize(nullptr);
        NoltDebug("C_Finalize end ...");
        if (rv != CKR_OK) NoltWarn("Erreur lors de l'appel \xE0 C_Finalize");
    }
    // The module is unloaded whatever C_Finalize said: nothing may call into it afterwards.
    etat.fonctions = nullptr;
    etat.initialise = false;
    if (!etat.module.Close()) NoltWarn("Erreur lors de l'appel \xE0 FreeLibrary");
    etat.moduleTrouve = false;
    etat.nomApplication.clear();
    NoltSortie("[CRYPTO_FermerSessions]");
}

void CRYPTO_LibererSlots()
{
    // Swapping with an empty vector releases the storage itself, not just the elements.
    std::vector<SlotCrypto>().swap(Crypto().slots);
}

bool CRYPTO_ModuleCharge()
{
    return Crypto().module.IsOpen();
}
bool CRYPTO_Initialise()
{
    return Crypto().initialise;
}
const char* CRYPTO_NomApplication()
{
    return Crypto().nomApplication.c_str();
}
std::size_t CRYPTO_NombreSlots()
{
    return Crypto().slots.size();
}
std::size_t CRYPTO_NombreSessions()
{
    // Count of recorded sessions, or 0 when no list exists.
    return Crypto().sessions ? static_cast<std::size_t>(Crypto().sessions->nombre) : 0;
}
