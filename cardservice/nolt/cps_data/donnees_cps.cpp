/*
 * Allocates the CPS read record zeroed, so its pointers start null, and frees it with every block
 * it owns.
 */
#include "cardservice/nolt/cps_data/donnees_cps.h"

#include <cstdlib>

DonneesCPS* AllouerDonneesCPS()
{
    return static_cast<DonneesCPS*>(std::calloc(1, sizeof(DonneesCPS)));
}

void LibererDonneesCPS(DonneesCPS* donnees)
{
    if (donnees == nullptr) return;
    std::free(donnees->sitExe);
    std::free(donnees->sitFact);
    std::free(donnees->couples);
    std::free(donnees->texteExport);
    std::free(donnees);
}
