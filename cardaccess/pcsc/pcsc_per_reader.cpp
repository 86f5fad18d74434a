/*
 * Owns the single per-reader table G_DonneesPcsc, which every reader registration grows. Every
 * access goes through DonneesPcscDuLecteur, which returns null for readers beyond the table, so
 * each caller checks for null.
 */
#include "cardaccess/pcsc/pcsc_per_reader.h"

#include "cardaccess/core/per_reader_table.h"

namespace {

TableParLecteur<DonneesPcscLecteur> G_DonneesPcsc;

} // namespace

DonneesPcscLecteur* DonneesPcscDuLecteur(uint16_t num_lect)
{
    return G_DonneesPcsc.Entree(num_lect);
}

size_t NombreEntreesPcsc()
{
    return G_DonneesPcsc.Taille();
}

bool DefinitDerniereErreurPCSC(uint16_t num_lect, uint16_t code)
{
    DonneesPcscLecteur* donnees = DonneesPcscDuLecteur(num_lect);
    // A reader without an entry keeps nothing and reports false.
    if (!donnees) return false;
    donnees->derniereErreur = code;
    return true;
}

bool GrowPcscTables(uint16_t n)
{
    return G_DonneesPcsc.Grow(n);
}

void FreePcscTables()
{
    G_DonneesPcsc.Free();
}
