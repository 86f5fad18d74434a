/*
 * The frame's own per-reader table is kept here, and every owner in kProprietairesTablesLecteur is
 * driven from here: grown on registration, freed at the end, and told to forget a card. The
 * frame's entry also holds each reader's kind and state counter, which are read with fallbacks for
 * numbers that have no entry.
 */
#include "cardaccess/core/reader_tables.h"

#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/per_reader_table.h"
#include "trace/category.h"

namespace {

TableParLecteur<DonneesLecteur> G_TablesLecteurs;

} // namespace

DonneesLecteur* DonneesDuLecteur(uint16_t num_lect)
{
    return G_TablesLecteurs.Entree(num_lect);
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
    return G_TablesLecteurs.Taille();
}

namespace {

bool GrowFrameTables(uint16_t n)
{
    return G_TablesLecteurs.Grow(n);
}

void FinGlobales()
{
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "FinGlobales : Desallocation des variables globales");
    G_TablesLecteurs.Free();
    G_Brimsel.derniereErreurGestionnaire = 0xFFFF;
}

} // namespace

const ProprietaireTablesLecteur kTablesCadre = {"cadre", GrowFrameTables, FinGlobales, nullptr};

bool GrowPerReaderTables(uint16_t n)
{
    bool ok = true;
    // Growth stops at the first owner that fails. The owners before it keep their grown size, and
    // the error is traced once.
    for (const ProprietaireTablesLecteur* const* p = kProprietairesTablesLecteur; ok && *p; ++p)
        if ((*p)->Grow) ok = (*p)->Grow(n);
    if (!ok) TraceBrimsel(0, LOG4C_PRIORITY_ERROR, "%s", kTexteErreurAllocation);
    return ok;
}

bool AttribueNumeroLecteur(uint16_t numero, uint8_t type)
{
    // The tables grow before the counter moves, so a failed growth hands out no number; reader 0
    // is refused.
    if (numero == 0 || !GrowPerReaderTables(numero)) return false;
    DonneesDuLecteur(numero)->typeLecteur = type;
    // The counter only moves forward: giving out a lower number again leaves it unchanged.
    if (numero >= G_usCompteurLecteurs) G_usCompteurLecteurs = static_cast<uint16_t>(numero + 1u);
    return true;
}

void FreePerReaderTables()
{
    size_t n = 0;
    while (kProprietairesTablesLecteur[n]) ++n;
    // Owners are freed in reverse list order, so the frame, first in the list, is freed last.
    while (n-- > 0)
        if (kProprietairesTablesLecteur[n]->Free) kProprietairesTablesLecteur[n]->Free();
}

void OublieCarteDuLecteur(uint16_t num_lect)
{
    for (const ProprietaireTablesLecteur* const* p = kProprietairesTablesLecteur; *p; ++p)
        if ((*p)->OublieCarte) (*p)->OublieCarte(num_lect);
}
