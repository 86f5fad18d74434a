/*
 * Keeps one file-scope table of DonneesTorvexLecteur entries, giving lookup by reader number,
 * size, growth and release, and formats a reader's session text.
 */
#include "cardaccess/torvex/torvex_per_reader.h"

#include <stdio.h>

#include "cardaccess/core/per_reader_table.h"

namespace {

TableParLecteur<DonneesTorvexLecteur> G_TablesTorvex;

} // namespace

DonneesTorvexLecteur* DonneesTorvexDuLecteur(uint16_t num_lect)
{
    return G_TablesTorvex.Entree(num_lect);
}

size_t NombreEntreesTorvex()
{
    return G_TablesTorvex.Taille();
}

void DefinitSessionTorvex(DonneesTorvexLecteur& lecteur, uint16_t numeroSession, char type)
{
    lecteur.numeroSession = numeroSession;
    // Session 42 with type '3' gives "00042:3": five digits reach 65535, so seven characters and
    // the terminator fill texteSession exactly.
    snprintf(lecteur.texteSession, sizeof lecteur.texteSession, "%05u:%c", static_cast<unsigned>(numeroSession), type);
}

bool GrowTorvexTables(uint16_t n)
{
    return G_TablesTorvex.Grow(n);
}

void FreeTorvexTables()
{
    G_TablesTorvex.Free();
}
