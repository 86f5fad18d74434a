#include "cardaccess/orvane2/orvane2_session.h"

#include <new>
#include <vector>

#include "cardaccess/core/globals.h"

namespace {

std::vector<uint16_t> G_SessionsV2;

uint16_t* Drapeau(uint16_t num_lect)
{
    if (num_lect == 0 || num_lect >= G_usCompteurLecteurs || num_lect > G_SessionsV2.size()) return nullptr;
    return &G_SessionsV2[num_lect - 1u];
}

} // namespace

void DebutSessionV2(uint16_t num_lect)
{
    if (uint16_t* drapeau = Drapeau(num_lect)) *drapeau = num_lect;
}

void EffaceSessionV2(uint16_t num_lect)
{
    if (uint16_t* drapeau = Drapeau(num_lect)) *drapeau = 0;
}

CodeRetourBrimsel ControleSessionV2(uint16_t num_lect)
{
    const uint16_t* drapeau = Drapeau(num_lect);
    return drapeau && *drapeau != 0 ? BRIM_OK : BRIM_ERR_NON_INITIALISE;
}

bool GrowTablesSessionsOrvane(uint16_t n)
{
    if (n == 0) return true;
    try {
        if (G_SessionsV2.size() < n) G_SessionsV2.resize(n);
        G_SessionsV2[n - 1u] = 0;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void FreeTablesSessionsOrvane()
{
    std::vector<uint16_t>().swap(G_SessionsV2);
}
