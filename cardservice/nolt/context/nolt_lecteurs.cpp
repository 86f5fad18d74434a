/*
 * Keeps the reader records in one vector indexed by reader number minus one. Lookups by number
 * give a pointer into the vector, grown on demand with zeroed records. At the layer's end,
 * sessions are closed first and the storage is released after.
 */
#include "cardservice/nolt/context/nolt_lecteurs.h"

#include <new>
#include <vector>

#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/base/nolt_trace.h"

namespace {
std::vector<NoltLecteur> g_lecteurs;
}

std::uint16_t NoltNombreLecteurs()
{
    return static_cast<std::uint16_t>(g_lecteurs.size());
}

NoltLecteur* NoltLecteurNumero(std::uint16_t num_lect)
{
    // Reader numbers start at 1, so 0 or a number past the end gives null.
    if (num_lect == 0 || num_lect > g_lecteurs.size()) return nullptr;
    // A resize of the table invalidates this pointer, so it must not be kept across
    // agrandirTableLecteurs.
    return &g_lecteurs[num_lect - 1u];
}

NOLT_ERROR agrandirTableLecteurs(std::uint16_t num_lect)
{
    if (num_lect <= g_lecteurs.size()) return NOLT_OK;
    try {
        g_lecteurs.resize(num_lect, NoltLecteur{});
    } catch (const std::bad_alloc&) {
        NoltErreur("Probleme d allocation memoire");
        return NOLT_ERR_INTERNE;
    }
    return NOLT_OK;
}

void NoltFermerSessionsLecteurs()
{
    if (g_lecteurs.empty()) return;
    NoltDebug("Fermeture des sessions ouvertes dans nolt");
    for (std::uint16_t num = 1; num <= g_lecteurs.size(); ++num) {
        NoltLecteur& lecteur = g_lecteurs[num - 1u];
        if (lecteur.session == 0) continue;
        NoltDebug("API = GEST_FermerSession start numlect = %i, num_session = %i... ", num, lecteur.session);
        const CodeRetourBrimsel code = GEST_FermerSession(num, lecteur.session);
        NoltDebug("API = GEST_FermerSession end ... code retour : 0x%hx", code);
        // The session is forgotten even when closing it fails.
        lecteur.session = 0;
    }
}

void NoltLibererTableLecteurs()
{
    // Swapping with an empty vector releases the capacity, which clear alone would keep.
    std::vector<NoltLecteur>().swap(g_lecteurs);
}
