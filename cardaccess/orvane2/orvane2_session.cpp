/*
 * Keeps a per-reader 16-bit flag for a started generation-2 session: DebutSessionV2 writes it,
 * EffaceSessionV2 zeroes it, and ControleSessionV2 counts any nonzero flag as started. Readers at
 * or beyond G_usCompteurLecteurs have no entry, so writes are skipped and the test fails.
 */
#include "cardaccess/orvane2/orvane2_session.h"

#include "cardaccess/core/globals.h"
#include "cardaccess/core/per_reader_table.h"

namespace {

TableParLecteur<uint16_t> G_SessionsV2;

uint16_t* Drapeau(uint16_t num_lect)
{
    return num_lect < G_usCompteurLecteurs ? G_SessionsV2.Entree(num_lect) : nullptr;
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
    return G_SessionsV2.Grow(n);
}

void FreeTablesSessionsOrvane()
{
    G_SessionsV2.Free();
}
