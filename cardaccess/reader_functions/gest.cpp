// The GEST_ functions: in access mode 2 the caller drives the reader's sessions,
// exclusivity and contexts itself; GEST_RecupErreur gives the detail behind a 192.
#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "trace/category.h"

namespace {

// Names may hold at most 16 characters; `strnlen` is bounded at 17, so a longer name reads as 17
// and is rejected without scanning past that point.
constexpr size_t kNomApplicationMax = 16;
// Set by GEST_GestionExterne; Controles answers BRIM_ERR_NON_INITIALISE to every GEST_ call while
// the mode is anything else.
constexpr uint16_t kModeAccesExterne = 2;
// Marks that no global detail is stored in `derniereErreurGestionnaire`.
constexpr uint16_t kAucuneErreur = 0xFFFF;

// The checks every GEST_ function shares after its own: initialised, reader number,
// access mode 2. Null with `resultat` set when one fails or no module owns the kind.
const ModuleLecteur* Controles(uint16_t num_lect, CodeRetourBrimsel& resultat)
{
    // The order matters: initialisation is checked first, then the reader number, then the access
    // mode. A wrong mode gives the same code as an uninitialised library.
    resultat = G_Brimsel.initialise ? usVerifNumLecteur(num_lect) : BRIM_ERR_NON_INITIALISE;
    if (resultat == BRIM_OK && G_Brimsel.modeAcces != kModeAccesExterne) resultat = BRIM_ERR_NON_INITIALISE;
    if (resultat != BRIM_OK) return nullptr;
    // The module is picked by the reader's kind; a kind no module owns also ends in
    // BRIM_ERR_NON_INITIALISE.
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    if (!module) resultat = BRIM_ERR_NON_INITIALISE;
    return module;
}

// Traces the exit with the code and returns that code unchanged, so each caller can trace and
// return in one expression.
CodeRetourBrimsel Sortie(uint16_t num_lect, const char* nom, CodeRetourBrimsel resultat)
{
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "%s", nom);
    return resultat;
}

} // namespace

extern "C" void GEST_GestionExterne(void) noexcept
try {
    TraceEntreeBrimsel(0, LOG4C_PRIORITY_DEBUG, "API = GEST_GestionExterne");
    // Only the mode flag changes; no session or reader state is touched. From here on, Controles
    // lets the GEST_ calls through.
    G_Brimsel.modeAcces = kModeAccesExterne;
    TraceSortieBrimselSansCode(0, LOG4C_PRIORITY_DEBUG, "fin GEST_GestionExterne");
} catch (...) {
    ReponseExceptionC("GEST_GestionExterne");
}

extern "C" CodeRetourBrimsel GEST_OuvrirSession(uint16_t num_lect, const char* nom_appli, uint16_t* num_session,
                                                uint8_t* octet) noexcept
try {
    // A null name is traced as an empty string so the format never receives a null pointer.
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = GEST_OuvrirSession %s", nom_appli ? nom_appli : "");
    // The name's validity is computed here but reported after the initialisation check. An
    // uninitialised library answers BRIM_ERR_NON_INITIALISE even for a bad name; once initialised,
    // a 16-character name passes and a 17-character one fails.
    const bool nomValide = nom_appli && strnlen(nom_appli, kNomApplicationMax + 1) <= kNomApplicationMax;
    if (!G_Brimsel.initialise) return Sortie(num_lect, "GEST_OuvrirSession", BRIM_ERR_NON_INITIALISE);
    if (!nomValide) return Sortie(num_lect, "GEST_OuvrirSession", BRIM_ERR_PARAMETRE);
    CodeRetourBrimsel resultat = BRIM_OK;
    // Controles repeats the initialisation check. The module is called only when every check
    // passes; otherwise `resultat` already holds the failure.
    if (const ModuleLecteur* module = Controles(num_lect, resultat))
        resultat = module->OuvrirSession(num_lect, nom_appli, num_session, octet);
    return Sortie(num_lect, "GEST_OuvrirSession", resultat);
} catch (...) {
    return ReponseExceptionC("GEST_OuvrirSession");
}

extern "C" CodeRetourBrimsel GEST_FermerSession(uint16_t num_lect, uint16_t num_session) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = GEST_FermerSession");
    CodeRetourBrimsel resultat = BRIM_OK;
    if (const ModuleLecteur* module = Controles(num_lect, resultat))
        resultat = module->FermerSession(num_lect, num_session);
    return Sortie(num_lect, "GEST_FermerSession", resultat);
} catch (...) {
    return ReponseExceptionC("GEST_FermerSession");
}

extern "C" CodeRetourBrimsel GEST_DebutExclu(uint16_t num_lect, uint16_t num_session, uint16_t type_exclu) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = GEST_DebutExclu");
    CodeRetourBrimsel resultat = BRIM_OK;
    if (const ModuleLecteur* module = Controles(num_lect, resultat))
        resultat = module->DebutExclu(num_lect, num_session, type_exclu);
    return Sortie(num_lect, "GEST_DebutExclu", resultat);
} catch (...) {
    return ReponseExceptionC("GEST_DebutExclu");
}

extern "C" CodeRetourBrimsel GEST_FinExclu(uint16_t num_lect) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = GEST_FinExclu");
    CodeRetourBrimsel resultat = BRIM_OK;
    // No session is named: the reader's current exclusivity is ended, whichever session took it.
    if (const ModuleLecteur* module = Controles(num_lect, resultat)) resultat = module->FinExclu(num_lect);
    return Sortie(num_lect, "GEST_FinExclu", resultat);
} catch (...) {
    return ReponseExceptionC("GEST_FinExclu");
}

extern "C" CodeRetourBrimsel GEST_LireContexte(uint16_t num_lect, uint16_t num_session, uint8_t* contexte,
                                               uint16_t* longueur) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = GEST_LireContexte");
    CodeRetourBrimsel resultat = BRIM_OK;
    if (const ModuleLecteur* module = Controles(num_lect, resultat))
        resultat = module->LireContexte(num_lect, num_session, contexte, longueur);
    return Sortie(num_lect, "GEST_LireContexte", resultat);
} catch (...) {
    return ReponseExceptionC("GEST_LireContexte");
}

extern "C" CodeRetourBrimsel GEST_EcrireContexte(uint16_t num_lect, uint16_t num_session, const uint8_t* contexte,
                                                 uint16_t* longueur) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = GEST_EcrireContexte");
    CodeRetourBrimsel resultat = BRIM_OK;
    if (const ModuleLecteur* module = Controles(num_lect, resultat))
        resultat = module->EcrireContexte(num_lect, num_session, contexte, longueur);
    return Sortie(num_lect, "GEST_EcrireContexte", resultat);
} catch (...) {
    return ReponseExceptionC("GEST_EcrireContexte");
}

extern "C" CodeRetourBrimsel GEST_RecupErreur(uint16_t num_lect, uint16_t* detail) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = GEST_RecupErreur, num_lect :%d", num_lect);
    CodeRetourBrimsel resultat = BRIM_OK;
    uint16_t valeur = 0;
    // When the library is not initialised, `verification` stays BRIM_OK. With a stored detail, the
    // call then succeeds; with a wrong reader number, the detail is still written but the number's
    // error is returned.
    const CodeRetourBrimsel verification = G_Brimsel.initialise ? usVerifNumLecteur(num_lect) : BRIM_OK;
    if (!G_Brimsel.initialise || verification != BRIM_OK) {
        // No registered reader to ask: the library's global detail, when one is stored.
        if (G_Brimsel.derniereErreurGestionnaire == kAucuneErreur) {
            resultat = BRIM_ERR_NON_INITIALISE;
        } else {
            valeur = G_Brimsel.derniereErreurGestionnaire;
            if (detail) *detail = valeur;
            resultat = verification;
        }
    } else {
        const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
        // The module is chosen by the kind of the reader's last error, not by the reader's own
        // kind, so the detail comes from whichever module recorded that error.
        const ModuleLecteur* module = lecteur ? ModuleDeLErreur(lecteur->typeDerniereErreur) : nullptr;
        resultat = module ? module->RecupErreur(num_lect, &valeur) : BRIM_ERR_NON_INITIALISE;
        // `detail` is written only when the module succeeded; a null `detail` is allowed and
        // simply receives nothing.
        if (resultat == BRIM_OK && detail) *detail = valeur;
    }
    // On success, the exit trace carries the detail value where the return code would go.
    if (resultat == BRIM_OK)
        TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, valeur, "Erreur Gestionnaire");
    else
        TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "GEST_RecupErreur");
    return resultat;
} catch (...) {
    return ReponseExceptionC("GEST_RecupErreur");
}
