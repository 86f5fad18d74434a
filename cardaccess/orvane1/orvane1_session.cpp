/*
 * Keeps one 16-bit session flag per reader, in a table indexed by reader number minus 1. The start
 * stores the family, the control tests it for non-zero, the cancel zeroes it, and the release
 * frees the table.
 */
#include "cardaccess/orvane1/orvane1_session.h"

#include <new>
#include <vector>

namespace {

std::vector<uint16_t> G_SessionsV1;

// The reader's flag, the table growing to it on first use.
uint16_t* Drapeau(uint16_t num_lect)
{
    if (num_lect == 0) return nullptr;
    try {
        // Reader 0 and a failed growth both yield null, which makes the start return false and the
        // control report not-initialised.
        if (G_SessionsV1.size() < num_lect) G_SessionsV1.resize(num_lect);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return &G_SessionsV1[num_lect - 1u];
}

} // namespace

bool DebutSessionV1(uint16_t num_lect, uint16_t famille)
{
    uint16_t* drapeau = Drapeau(num_lect);
    if (!drapeau) return false;
    *drapeau = famille;
    return true;
}

CodeRetourBrimsel ControleSessionV1(uint16_t num_lect)
{
    const uint16_t* drapeau = Drapeau(num_lect);
    return drapeau && *drapeau != 0 ? BRIM_OK : BRIM_ERR_NON_INITIALISE;
}

void AnnuleSessionV1(uint16_t num_lect)
{
    if (uint16_t* drapeau = Drapeau(num_lect)) *drapeau = 0;
}

void LibereDrapeauxSessionV1()
{
    std::vector<uint16_t>().swap(G_SessionsV1);
}
