/*
 * Writes one zone element of the physical-read message into the caller's buffer and moves a shared
 * position past it, so repeated calls lay the zones end to end.
 */
#include "cardservice/nolt/helpers/message_physique.h"

#include <string.h>

#include "cardservice/nolt/base/nolt_trace.h"
#include "trace/category.h"

NOLT_ERROR FMESS_LPHY(uint8_t type, uint16_t longueur, const char* donnees, uint8_t* tampon, uint32_t capacite,
                      uint32_t* position)
{
    NoltTrace(LOG4C_PRIORITY_DEBUG, "[FMESS_LPHY]");
    if (!tampon || !position || (longueur > 0 && !donnees)) return NOLT_ERR_PARAM_NULL;
    const bool avecLongueur = type == kZoneAvecLongueur;
    const uint32_t taille = 1u + (avecLongueur ? 1u : 0u) + longueur;
    // Checking *position <= capacite first keeps capacite - *position from wrapping. With capacity
    // 10 and position 7, a type-8 element of 2 characters needs 1+1+2 = 4 bytes, more than the 3
    // left, so it is refused.
    if ((avecLongueur && longueur > 0xFF) || *position > capacite || taille > capacite - *position)
        return NOLT_ERR_PARAM_LONGUEUR;
    uint8_t* ecrit = tampon + *position;
    *ecrit++ = type;
    if (avecLongueur) *ecrit++ = static_cast<uint8_t>(longueur);
    if (longueur > 0) memcpy(ecrit, donnees, longueur);
    *position += taille;
    NoltTrace(LOG4C_PRIORITY_DEBUG, "[FMESS_LPHY] Reponse=%d octets", static_cast<int>(longueur));
    return NOLT_OK;
}
