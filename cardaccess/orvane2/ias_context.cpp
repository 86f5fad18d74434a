/*
 * Keeps one ContexteIasLecteur per registered reader in a table grown by GrowTablesIas and
 * released by FreeTablesIas. ContexteIas gives null for numbers at or above G_usCompteurLecteurs,
 * and EffaceSelectionsIas then does nothing.
 */
#include "cardaccess/orvane2/ias_context.h"

#include <string.h>

#include "cardaccess/core/globals.h"
#include "cardaccess/core/per_reader_table.h"

namespace {

TableParLecteur<ContexteIasLecteur> G_ContextesIas;

} // namespace

ContexteIasLecteur* ContexteIas(uint16_t num_lect)
{
    return num_lect < G_usCompteurLecteurs ? G_ContextesIas.Entree(num_lect) : nullptr;
}

void EffaceSelectionsIas(uint16_t num_lect)
{
    ContexteIasLecteur* contexte = ContexteIas(num_lect);
    if (!contexte) return;
    memset(contexte->selectionApplication, 0, sizeof(contexte->selectionApplication));
    memset(contexte->selectionFichier, 0, sizeof(contexte->selectionFichier));
    // A length of 0 is what marks a selection as unknown.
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
    return G_ContextesIas.Grow(n);
}

void FreeTablesIas()
{
    G_ContextesIas.Free();
}
