#include "cardaccess/reader_functions/reader_access.h"

#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/reader_list.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "cardaccess/torvex/torvex_module.h"

void ChercheLecteurEnregistre(const char* nom, uint16_t* num_lect, uint16_t* type)
{
    uint16_t numero = 0;
    usPCSC_getNumLecteur(nom, &numero);
    if (numero != 0) {
        *num_lect = numero;
        *type = TYPE_ENREGISTRE_PCSC;
        return;
    }
    // Without the manager (the usual case) the lookup answers 192 and finds nothing: the
    // name is simply not a registered manager reader.
    ChercheLecteurTorvex(nom, &numero);
    *num_lect = numero;
    *type = numero != 0 ? TYPE_ENREGISTRE_GESTIONNAIRE : TYPE_ENREGISTRE_AUCUN;
}

CodeRetourBrimsel EtapeAcces(uint16_t num_lect)
{
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    return module ? module->GestionImplicite(num_lect) : BRIM_OK;
}
