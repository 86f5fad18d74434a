// L_Init: registering a reader under a reader number, by name or alias.
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/registration.h"
#include "cardaccess/reader_functions/reader_access.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "trace/category.h"

namespace {

// Upper bounds for L_Init's exclusivity tempo and repetition count.
constexpr uint16_t kTempoExcluMax = 999;
constexpr uint16_t kRepetitionExcluMax = 99;
// After ConfigBrimsel without a directory the caller names every reader.
constexpr uint16_t kModeConfigurationSansFichier = 1;

bool ParametresValides(const char* nom, uint16_t tempo, uint16_t repetition)
{
    // Besides the bounds, repetitions need a tempo. For example, (0, 0) and (5, 0) pass, while (0,
    // 3) is refused.
    return nom && tempo <= kTempoExcluMax && repetition <= kRepetitionExcluMax && !(tempo == 0 && repetition != 0);
}

// A registered reader is named again (its number answered); else the first module that
// lists the name registers it (181 when none does).
CodeRetourBrimsel EnregistreParNom(const char* nom, uint16_t numCoupleur, uint16_t tempo, uint16_t repetition,
                                   uint16_t* num_lect, uint16_t* type)
{
    uint16_t numero = 0;
    // An already registered name keeps its number. Only the coupler number is passed to the
    // module's optional `ReEnregistre`; tempo and repetition are not used.
    if (const ModuleLecteur* module = ChercheLecteurEnregistre(nom, &numero, type)) {
        *num_lect = numero;
        TraceBrimsel(*num_lect, LOG4C_PRIORITY_DEBUG, "Le lecteur est d\xE9j\xE0 initialis\xE9 ");
        if (module->ReEnregistre) module->ReEnregistre(numero, numCoupleur);
        return BRIM_OK;
    }
    CodeRetourBrimsel resultat = BRIM_OK;
    // The first module whose `Enregistre` claims the name ends the search, and its `resultat` is
    // returned even when it is an error.
    for (const ModuleLecteur* const* module = ModulesParOrdreDeRecherche(); *module; ++module)
        if ((*module)->Enregistre(nom, numCoupleur, tempo, repetition, num_lect, &resultat)) return resultat;
    *num_lect = 0;
    return BRIM_ERR_LECTEUR_INCONNU;
}

} // namespace

extern "C" CodeRetourBrimsel L_Init(const char* nom_ressource, uint16_t num_coupleur, uint16_t tempo_exclu,
                                    uint16_t repetition_exclu, uint16_t* num_lect) noexcept
try {
    if (nom_ressource)
        TraceEntreeBrimsel(num_coupleur, LOG4C_PRIORITY_DEBUG, "API = L_Init, nom_ressource : %s, num_coupleur %d",
                           nom_ressource, num_coupleur);
    else
        TraceEntreeBrimsel(num_coupleur, LOG4C_PRIORITY_DEBUG, "API = L_Init,  nom_ressource : NULL, num_coupleur %d",
                           num_coupleur);
    // The caller's number is read only for tracing, before the arguments are checked.
    const uint16_t numEntree = num_lect ? *num_lect : 0;
    TraceBrimsel(numEntree, LOG4C_PRIORITY_DEBUG, "tempo_exclu : %d, repetition_exclu : %d", tempo_exclu,
                 repetition_exclu);
    // Without an output the number could not be given: a bad argument, like the bounds.
    if (!num_lect || !ParametresValides(nom_ressource, tempo_exclu, repetition_exclu)) {
        TraceSortieBrimsel(numEntree, LOG4C_PRIORITY_DEBUG, BRIM_ERR_PARAMETRE, "fin L_Init");
        return BRIM_ERR_PARAMETRE;
    }

    CodeRetourBrimsel resultat = BRIM_OK;
    uint16_t type = TYPE_ENREGISTRE_AUCUN;
    // An empty name is refused in the configuration without a file. Otherwise it goes to the PC/SC
    // registration; its `enregistre` output is not used.
    if (nom_ressource[0] == '\0') {
        if (G_Brimsel.modeConfiguration == kModeConfigurationSansFichier) {
            TraceSortieBrimsel(*num_lect, LOG4C_PRIORITY_DEBUG, BRIM_ERR_PARAMETRE,
                               "ERREUR : nom_ressource non renseign\xE9");
            return BRIM_ERR_PARAMETRE;
        }
        uint16_t enregistre = 0;
        resultat = L_InitPCSC(num_lect, "", tempo_exclu, repetition_exclu, &enregistre);
    } else {
        // Only this path fills `type`; after an empty name it stays TYPE_ENREGISTRE_AUCUN in the
        // traces.
        resultat = EnregistreParNom(nom_ressource, num_coupleur, tempo_exclu, repetition_exclu, num_lect, &type);
    }

    if (resultat != BRIM_OK) {
        TraceSortieBrimsel(*num_lect, LOG4C_PRIORITY_DEBUG, resultat, "End L_Init,  num_lect : %d, type %d", *num_lect,
                           type);
        return resultat;
    }
    // Success with number 0 still fails, because 0 means "no reader" in the lookups and is ignored
    // by EffaceDerniereErreur.
    if (*num_lect == 0) {
        TraceSortieBrimsel(0, LOG4C_PRIORITY_DEBUG, BRIM_ERR_NON_INITIALISE,
                           "le num\xE9ro de lecteur est = 0, impossible de faire l'allocation");
        return BRIM_ERR_NON_INITIALISE;
    }
    // This flag gates every other reader function. It is set only after a registration that
    // returned a nonzero number.
    G_Brimsel.initialise = 1;
    TraceSortieBrimsel(*num_lect, LOG4C_PRIORITY_DEBUG, BRIM_OK, "End L_Init,  num_lect : %d, type %d", *num_lect,
                       type);
    return BRIM_OK;
} catch (...) {
    return ReponseExceptionC("L_Init");
}
