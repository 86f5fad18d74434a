/*
 * Gives entries whose worker is absent a logged 0xA00E answer.
 */
#include "cardservice/nolt/api/nolt_ouvriers.h"

#include "cardservice/nolt/base/nolt_trace.h"

NOLT_ERROR NoltOuvrierAbsent(const char* nom)
{
    NoltErreur("Fonction %s non disponible", nom);
    return NOLT_ERR_INTERNE;
}
