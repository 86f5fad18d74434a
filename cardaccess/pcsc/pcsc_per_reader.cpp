#include "cardaccess/pcsc/pcsc_per_reader.h"

#include <new>

namespace {

std::vector<DonneesPcscLecteur> G_DonneesPcsc;

} // namespace

DonneesPcscLecteur* DonneesPcscDuLecteur(uint16_t num_lect)
{
    if (num_lect == 0 || num_lect > G_DonneesPcsc.size()) return nullptr;
    return &G_DonneesPcsc[num_lect - 1u];
}

size_t NombreEntreesPcsc()
{
    return G_DonneesPcsc.size();
}

bool DefinitDerniereErreurPCSC(uint16_t num_lect, uint16_t code)
{
    DonneesPcscLecteur* donnees = DonneesPcscDuLecteur(num_lect);
    if (!donnees) return false;
    donnees->derniereErreur = code;
    return true;
}

bool GrowPcscTables(uint16_t n)
{
    if (n == 0) return true;
    try {
        if (G_DonneesPcsc.size() < n) G_DonneesPcsc.resize(n);
        G_DonneesPcsc[n - 1u] = DonneesPcscLecteur{};
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void FreePcscTables()
{
    std::vector<DonneesPcscLecteur>().swap(G_DonneesPcsc);
}
