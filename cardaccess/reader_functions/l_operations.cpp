// The reader operations of the interface: power, reset, card state, card instructions.
// Each checks its arguments and its reader, runs the access step, then hands the work to
// the module of the reader's kind.
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/reader_functions/reader_access.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "cardaccess/readers/exchange_message.h"
#include "trace/category.h"

namespace {

CodeRetourBrimsel Sortie(uint16_t num_lect, const char* nom, CodeRetourBrimsel resultat)
{
    // Traces the exit with the code and returns it unchanged.
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "%s", nom);
    return resultat;
}

// The module of the reader's kind, after the access step; null with `resultat` set
// when the step failed or no module owns the kind (96).
const ModuleLecteur* ModulePret(uint16_t num_lect, CodeRetourBrimsel& resultat)
{
    // The access step comes first: through the module's GestionImplicite it may open the reader's
    // session and take its exclusivity before any card operation.
    resultat = EtapeAcces(num_lect);
    if (resultat != BRIM_OK) return nullptr;
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    if (!module) resultat = BRIM_ERR_NON_INITIALISE;
    return module;
}

// What an outgoing instruction writes: its data and SW1 SW2 (P3 0 asks for 256 bytes).
uint16_t LongueurSortante(const uint8_t* entete)
{
    // The header needs at least five bytes, with P3 at index 4. For example, P3 0x10 gives 16 + 2
    // = 18, and P3 0 gives 256 + 2 = 258.
    return static_cast<uint16_t>((entete[4] == 0 ? 256 : entete[4]) + 2);
}

} // namespace

extern "C" CodeRetourBrimsel L_On(uint16_t num_lect, uint8_t* atr, uint16_t* longueur_atr) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = L_On");
    // The capacity is read before the output is zeroed, so every failure reports a zero ATR
    // length.
    const uint16_t capacite = longueur_atr ? *longueur_atr : 0;
    if (longueur_atr) *longueur_atr = 0;
    if (!G_Brimsel.initialise) return Sortie(num_lect, "L_On", BRIM_ERR_NON_INITIALISE);
    // The longest ATR must fit before the card is touched.
    if (atr && (!longueur_atr || capacite < kAtrMax)) return Sortie(num_lect, "L_On", BRIM_ERR_PARAMETRE);
    CodeRetourBrimsel resultat = usVerifNumLecteur(num_lect);
    if (resultat != BRIM_OK) return Sortie(num_lect, "L_On", resultat);
    if (const ModuleLecteur* module = ModulePret(num_lect, resultat))
        resultat = module->On(num_lect, atr, longueur_atr);
    // The ATR is traced only when the module returned some bytes.
    if (resultat == BRIM_OK && longueur_atr && *longueur_atr > 0) TraceAtr(atr, *longueur_atr);
    return Sortie(num_lect, "L_On", resultat);
} catch (...) {
    return ReponseExceptionC("L_On");
}

extern "C" CodeRetourBrimsel L_Reset(uint16_t num_lect, uint16_t type) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = L_Reset, num_lect = %d", num_lect);
    if (!G_Brimsel.initialise) return Sortie(num_lect, "L_Reset", BRIM_ERR_NON_INITIALISE);
    CodeRetourBrimsel resultat = usVerifNumLecteur(num_lect);
    if (resultat != BRIM_OK) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "incoh\xE9rence entre G_usCompteurLecteurs = %u et num_lect=%u",
                     static_cast<unsigned>(G_usCompteurLecteurs), static_cast<unsigned>(num_lect));
        return Sortie(num_lect, "L_Reset", resultat);
    }
    // The reset type is checked before the access step, so a type the module does not know never
    // opens an implicit session.
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    if (!module || !module->ResetConnu(num_lect, type)) {
        resultat = BRIM_ERR_NON_INITIALISE;
    } else {
        resultat = EtapeAcces(num_lect);
        if (resultat == BRIM_OK) resultat = module->Reset(num_lect, type);
    }
    return Sortie(num_lect, "L_Reset", resultat);
} catch (...) {
    return ReponseExceptionC("L_Reset");
}

extern "C" CodeRetourBrimsel L_Etat(uint16_t num_lect, uint8_t* etat) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = L_Etat");
    CodeRetourBrimsel resultat = BRIM_OK;
    if (!G_Brimsel.initialise) {
        resultat = BRIM_ERR_NON_INITIALISE;
    } else if (!etat) {
        // A null `etat` is answered with BRIM_ERR_NON_INITIALISE, not BRIM_ERR_PARAMETRE, and
        // returns before the exit trace below.
        return Sortie(num_lect, "L_Etat etat=NULL", BRIM_ERR_NON_INITIALISE);
    } else {
        resultat = usVerifNumLecteur(num_lect);
        if (resultat == BRIM_OK) {
            if (const ModuleLecteur* module = ModulePret(num_lect, resultat)) {
                uint16_t compteur = 0;
                // The same presence test as L_CompteurEtat; the counter it fills is discarded
                // here.
                resultat = module->TestPresence(num_lect, etat, &compteur);
            }
        }
    }
    // A null `etat` is traced as 0.
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "L_Etat *etat=0x%02X", etat ? *etat : 0u);
    return resultat;
} catch (...) {
    return ReponseExceptionC("L_Etat");
}

extern "C" CodeRetourBrimsel L_CompteurEtat(uint16_t num_lect, uint8_t* etat, uint16_t* compteur) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = L_CompteurEtat");
    if (!G_Brimsel.initialise) return Sortie(num_lect, "L_CompteurEtat", BRIM_ERR_NON_INITIALISE);
    // Both outputs are required, unlike L_Etat, which has no counter.
    if (!etat || !compteur) return Sortie(num_lect, "L_CompteurEtat", BRIM_ERR_PARAMETRE);
    CodeRetourBrimsel resultat = usVerifNumLecteur(num_lect);
    if (resultat != BRIM_OK) return Sortie(num_lect, "L_CompteurEtat", resultat);
    if (const ModuleLecteur* module = ModulePret(num_lect, resultat))
        resultat = module->TestPresence(num_lect, etat, compteur);
    return Sortie(num_lect, "L_CompteurEtat", resultat);
} catch (...) {
    return ReponseExceptionC("L_CompteurEtat");
}

extern "C" CodeRetourBrimsel L_Entrant(uint16_t num_lect, const uint8_t* instruction, uint16_t longueur_instruction,
                                       uint8_t* reponse, uint16_t* longueur_reponse) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = L_Entrant");
    if (!G_Brimsel.initialise) return Sortie(num_lect, "L_Entrant", BRIM_ERR_NON_INITIALISE);
    CodeRetourBrimsel resultat = usVerifNumLecteur(num_lect);
    if (resultat != BRIM_OK) return Sortie(num_lect, "L_Entrant", resultat);
    // No argument is checked here; the instruction, response and lengths reach the module as
    // given.
    if (const ModuleLecteur* module = ModulePret(num_lect, resultat))
        resultat = module->Entrant(num_lect, instruction, longueur_instruction, reponse, longueur_reponse);
    return Sortie(num_lect, "L_Entrant", resultat);
} catch (...) {
    return ReponseExceptionC("L_Entrant");
}

extern "C" CodeRetourBrimsel L_Sortant(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees,
                                       uint16_t* longueur) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = L_Sortant");
    if (!G_Brimsel.initialise) return Sortie(num_lect, "L_Sortant", BRIM_ERR_NON_INITIALISE);
    // Arguments are checked before the reader number, the reverse of L_SortantCompteur.
    if (!entete || !donnees || !longueur) return Sortie(num_lect, "L_Sortant", BRIM_ERR_PARAMETRE);
    // The card may send all the data asked for: the caller's buffer must hold them.
    if (*longueur < LongueurSortante(entete)) return Sortie(num_lect, "L_Sortant", BRIM_ERR_PARAMETRE);
    CodeRetourBrimsel resultat = usVerifNumLecteur(num_lect);
    if (resultat != BRIM_OK) return Sortie(num_lect, "L_Sortant", resultat);
    if (const ModuleLecteur* module = ModulePret(num_lect, resultat))
        resultat = module->Sortant(num_lect, entete, donnees, longueur, nullptr);
    return Sortie(num_lect, "L_Sortant", resultat);
} catch (...) {
    return ReponseExceptionC("L_Sortant");
}

extern "C" CodeRetourBrimsel L_SortantCompteur(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees,
                                               uint16_t* longueur, uint16_t* compteur) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = L_SortantCompteur");
    if (!G_Brimsel.initialise) return Sortie(num_lect, "L_SortantCompteur", BRIM_ERR_NON_INITIALISE);
    CodeRetourBrimsel resultat = usVerifNumLecteur(num_lect);
    if (resultat != BRIM_OK) return Sortie(num_lect, "L_SortantCompteur", resultat);
    // Data are written only with a capacity that holds all the data asked for.
    if (donnees && (!entete || !longueur || *longueur < LongueurSortante(entete)))
        return Sortie(num_lect, "L_SortantCompteur", BRIM_ERR_PARAMETRE);
    if (const ModuleLecteur* module = ModulePret(num_lect, resultat)) {
        resultat = module->SortantCompteur(num_lect, entete, donnees, longueur, compteur);
    }
    return Sortie(num_lect, "L_SortantCompteur", resultat);
} catch (...) {
    return ReponseExceptionC("L_SortantCompteur");
}
