/*
 * Finds a registered reader by name across the modules in search order, and runs a reader's access
 * step through the module of its kind.
 */
#include "cardaccess/reader_functions/reader_access.h"

#include "cardaccess/core/reader_tables.h"
#include "cardaccess/reader_functions/reader_modules.h"

const ModuleLecteur* ChercheLecteurEnregistre(const char* nom, uint16_t* num_lect, uint16_t* type)
{
    for (const ModuleLecteur* const* module = ModulesParOrdreDeRecherche(); *module; ++module) {
        uint16_t numero = 0;
        (*module)->ChercheLecteur(nom, &numero);
        // A module reports a match by setting a nonzero number, and the first module that does so
        // wins.
        if (numero != 0) {
            *num_lect = numero;
            *type = (*module)->typeEnregistre;
            return *module;
        }
    }
    *num_lect = 0;
    *type = TYPE_ENREGISTRE_AUCUN;
    return nullptr;
}

CodeRetourBrimsel EtapeAcces(uint16_t num_lect)
{
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    // A reader of no known kind passes the step, so the caller's own dispatch reports the missing
    // module.
    return module ? module->GestionImplicite(num_lect) : BRIM_OK;
}
