/*
 * Holds two fixed, null-terminated module lists. The first drives table growth and release and
 * lookup by reader type or error type; the second fixes the order in which names are searched.
 * Growth and release of every module's tables are exposed as one table owner.
 */
#include "cardaccess/reader_functions/reader_modules.h"

#include "cardaccess/core/globals.h"
#include "cardaccess/pcsc/pcsc_module.h"
#include "cardaccess/torvex/torvex_module.h"

namespace {

// In the order the library's end runs them: the reader-access manager's module first,
// then the PC/SC module.
const ModuleLecteur* const kModules[] = {
    &G_ModuleTorvex,
    &G_ModulePCSC,
    nullptr,
};

// A name is looked up among the PC/SC readers first.
const ModuleLecteur* const kOrdreDeRecherche[] = {
    &G_ModulePCSC,
    &G_ModuleTorvex,
    nullptr,
};

bool GrowTablesModules(uint16_t n)
{
    // Growth stops at the first module that fails and returns false; modules before it keep their
    // grown tables.
    for (const ModuleLecteur* const* module = kModules; *module; ++module)
        if (!(*module)->GrowTables(n)) return false;
    return true;
}

void FreeTablesModules()
{
    for (const ModuleLecteur* const* module = kModules; *module; ++module) (*module)->FreeTables();
}

} // namespace

// Registers growth and release of every module's per-reader tables under one owner; the last field
// is left null.
const ProprietaireTablesLecteur kTablesModules = {"modules", GrowTablesModules, FreeTablesModules, nullptr};

const ModuleLecteur* ModuleDuType(uint8_t type)
{
    // The first module with a matching type wins; an unknown type gives null.
    for (const ModuleLecteur* const* module = kModules; *module; ++module)
        if ((*module)->type == type) return *module;
    return nullptr;
}

const ModuleLecteur* ModuleDeLErreur(uint16_t typeErreur)
{
    for (const ModuleLecteur* const* module = kModules; *module; ++module)
        if ((*module)->typeErreur == typeErreur) return *module;
    return nullptr;
}

const ModuleLecteur* const* ModulesParOrdreDeRecherche()
{
    return kOrdreDeRecherche;
}

const ModuleLecteur* const* TousLesModules()
{
    return kModules;
}

void EffaceDerniereErreur(uint16_t num_lect)
{
    // Number 0 and numbers at or above the reader counter are ignored, so valid numbers run from 1
    // to the counter minus 1.
    if (num_lect == 0 || num_lect >= G_usCompteurLecteurs) return;
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    // Clearing is an optional hook; a module without it leaves its error in place.
    if (module && module->EffaceDerniereErreur) module->EffaceDerniereErreur(num_lect);
}
