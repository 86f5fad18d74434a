#include "cardaccess/core/reader_tables.h"

#include <new>

#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/library/table_owners.h"
#include "cardaccess/readers/reader_kinds.h"
#include "trace/category.h"

namespace {

std::vector<DonneesLecteur> G_TablesLecteurs;

} // namespace

DonneesLecteur* DonneesDuLecteur(uint16_t num_lect)
{
    if (num_lect == 0 || num_lect > G_TablesLecteurs.size()) return nullptr;
    return &G_TablesLecteurs[num_lect - 1u];
}

uint8_t TypeDuLecteur(uint16_t num_lect)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    return lecteur ? lecteur->typeLecteur : static_cast<uint8_t>(TYPE_LECTEUR_AUCUN);
}

uint16_t CompteurEtatDuLecteur(uint16_t num_lect)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    return lecteur ? lecteur->compteurEtat : 0xFFFF;
}

size_t NombreEntreesLecteurs()
{
    return G_TablesLecteurs.size();
}

bool GrowFrameTables(uint16_t n)
{
    if (n == 0) return true;
    try {
        if (G_TablesLecteurs.size() < n) G_TablesLecteurs.resize(n);
        G_TablesLecteurs[n - 1u] = DonneesLecteur{};
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool GrowPerReaderTables(uint16_t n)
{
    bool ok = GrowFrameTables(n);
    for (const ModuleLecteur* const* module = TousLesModules(); ok && *module; ++module)
        ok = (*module)->GrowTables(n);
    if (ok) ok = GrowCardSetTables(n);
    if (!ok) TraceBrimsel(0, LOG4C_PRIORITY_ERROR, "%s", kTexteErreurAllocation);
    return ok;
}

void FreePerReaderTables()
{
    FreeCardSetTables();
    for (const ModuleLecteur* const* module = TousLesModules(); *module; ++module)
        (*module)->FreeTables();
    FinGlobales();
}

void FinGlobales()
{
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "FinGlobales : Desallocation des variables globales");
    std::vector<DonneesLecteur>().swap(G_TablesLecteurs);
    G_Brimsel.derniereErreurGestionnaire = 0xFFFF;
}

void EffaceDerniereErreur(uint16_t num_lect)
{
    if (num_lect == 0 || num_lect >= G_usCompteurLecteurs) return;
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    if (module && module->EffaceDerniereErreur) module->EffaceDerniereErreur(num_lect);
}
