#include "cardaccess/core/reader_tables.h"

#include <new>

#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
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

namespace {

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

void FinGlobales()
{
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "FinGlobales : Desallocation des variables globales");
    std::vector<DonneesLecteur>().swap(G_TablesLecteurs);
    G_Brimsel.derniereErreurGestionnaire = 0xFFFF;
}

} // namespace

const ProprietaireTablesLecteur kTablesCadre = {"cadre", GrowFrameTables, FinGlobales, nullptr};

bool GrowPerReaderTables(uint16_t n)
{
    bool ok = true;
    for (const ProprietaireTablesLecteur* const* p = kProprietairesTablesLecteur; ok && *p; ++p)
        if ((*p)->Grow) ok = (*p)->Grow(n);
    if (!ok) TraceBrimsel(0, LOG4C_PRIORITY_ERROR, "%s", kTexteErreurAllocation);
    return ok;
}

bool AttribueNumeroLecteur(uint16_t numero, uint8_t type)
{
    if (numero == 0 || !GrowPerReaderTables(numero)) return false;
    DonneesDuLecteur(numero)->typeLecteur = type;
    if (numero >= G_usCompteurLecteurs) G_usCompteurLecteurs = static_cast<uint16_t>(numero + 1u);
    return true;
}

void FreePerReaderTables()
{
    size_t n = 0;
    while (kProprietairesTablesLecteur[n]) ++n;
    while (n-- > 0)
        if (kProprietairesTablesLecteur[n]->Free) kProprietairesTablesLecteur[n]->Free();
}

void OublieCarteDuLecteur(uint16_t num_lect)
{
    for (const ProprietaireTablesLecteur* const* p = kProprietairesTablesLecteur; *p; ++p)
        if ((*p)->OublieCarte) (*p)->OublieCarte(num_lect);
}
