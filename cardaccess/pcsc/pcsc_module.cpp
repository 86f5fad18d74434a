#include "cardaccess/pcsc/pcsc_module.h"

#include "cardaccess/pcsc/pcsc_per_reader.h"
#include "cardaccess/pcsc/registration.h"

namespace {

CodeRetourBrimsel SortantSansCompteur(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur,
                                      uint16_t*)
{
    return SortantPCSC(num_lect, entete, donnees, longueur);
}

void EffaceDerniereErreurPCSC(uint16_t num_lect)
{
    DefinitDerniereErreurPCSC(num_lect, 0);
}

} // namespace

const ModuleLecteur G_ModulePCSC = {
    TYPE_LECTEUR_PCSC,
    "BRIMPCSC",
    OnPCSC,
    OffPCSC,
    EntrantPCSC,
    SortantSansCompteur,
    TestPresencePCSC,
    EffaceDerniereErreurPCSC,
    GrowPcscTables,
    FreePcscTables,
    FinPCSC,
};
