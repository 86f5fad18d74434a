#include "cardaccess/orvane2/ias_context.h"

#include <string.h>

#include <new>

#include "cardaccess/core/globals.h"

namespace {

std::vector<ContexteIasLecteur> G_ContextesIas;

} // namespace

ContexteIasLecteur* ContexteIas(uint16_t num_lect)
{
    if (num_lect == 0 || num_lect >= G_usCompteurLecteurs || num_lect > G_ContextesIas.size()) return nullptr;
    return &G_ContextesIas[num_lect - 1u];
}

void EffaceSelectionsIas(uint16_t num_lect)
{
    ContexteIasLecteur* contexte = ContexteIas(num_lect);
    if (!contexte) return;
    memset(contexte->selectionApplication, 0, sizeof(contexte->selectionApplication));
    memset(contexte->selectionFichier, 0, sizeof(contexte->selectionFichier));
    contexte->longueurSelectionApplication = 0;
    contexte->longueurSelectionFichier = 0;
}

void AbandonneImageOrvane1(ContexteIasLecteur& contexte)
{
    contexte.imageChargee = 0;
    memset(contexte.imageOrvane1, 0xFF, sizeof(contexte.imageOrvane1));
}

bool GrowTablesIas(uint16_t n)
{
    if (n == 0) return true;
    try {
        if (G_ContextesIas.size() < n) G_ContextesIas.resize(n);
        G_ContextesIas[n - 1u] = ContexteIasLecteur{};
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void FreeTablesIas()
{
    std::vector<ContexteIasLecteur>().swap(G_ContextesIas);
}
