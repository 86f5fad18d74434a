#include "cardaccess/readers/reader_kinds.h"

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

} // namespace

const ModuleLecteur* ModuleDuType(uint8_t type)
{
    for (const ModuleLecteur* const* module = kModules; *module; ++module)
        if ((*module)->type == type) return *module;
    return nullptr;
}

const ModuleLecteur* const* TousLesModules()
{
    return kModules;
}
