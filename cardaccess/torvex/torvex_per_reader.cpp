#include "cardaccess/torvex/torvex_per_reader.h"

#include <stdio.h>

#include <new>
#include <vector>

namespace {

std::vector<DonneesTorvexLecteur> G_TablesTorvex;

} // namespace

DonneesTorvexLecteur* DonneesTorvexDuLecteur(uint16_t num_lect)
{
    if (num_lect == 0 || num_lect > G_TablesTorvex.size()) return nullptr;
    return &G_TablesTorvex[num_lect - 1u];
}

size_t NombreEntreesTorvex()
{
    return G_TablesTorvex.size();
}

void DefinitSessionTorvex(DonneesTorvexLecteur& lecteur, uint16_t numeroSession, char type)
{
    lecteur.numeroSession = numeroSession;
    snprintf(lecteur.texteSession, sizeof lecteur.texteSession, "%05u:%c", static_cast<unsigned>(numeroSession), type);
}

bool GrowTorvexTables(uint16_t n)
{
    if (n == 0) return true;
    try {
        if (G_TablesTorvex.size() < n) G_TablesTorvex.resize(n);
        G_TablesTorvex[n - 1u] = DonneesTorvexLecteur{};
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void FreeTorvexTables()
{
    std::vector<DonneesTorvexLecteur>().swap(G_TablesTorvex);
}
