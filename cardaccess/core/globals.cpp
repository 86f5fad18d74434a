/*
 * Holds the process-wide state; numbering starts at 1, so no reader is registered yet.
 */
#include "cardaccess/core/globals.h"

EtatBrimsel G_Brimsel;
uint16_t G_usCompteurLecteurs = 1;

CodeRetourBrimsel usVerifNumLecteur(uint16_t num_lect)
{
    if (num_lect >= G_usCompteurLecteurs) return BRIM_ERR_NON_INITIALISE;
    if (num_lect == 0) return BRIM_ERR_PARAMETRE;
    return BRIM_OK;
}
