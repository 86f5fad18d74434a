/*
 * Starts and stops the CPS session on a reader. Start marks the card record with the reader
 * number, adds the reader to the CPS reader list, and drops the kept serial number when the
 * reader's state-change counter differs from the one recorded with it. Stop clears the mark,
 * removes the reader from the list, and wipes the serial number and every cache flag.
 */
#include "cardaccess/cps/cps_card_start.h"

#include <string.h>

#include "cardaccess/cards/card_data.h"
#include "cardaccess/core/reader_tables.h"

namespace {

void OublieNumSerieCps(DonneesCarteCps& carte)
{
    carte.drapeauxCache[kDrapeauNumSerieCps] = 0;
    memset(carte.numeroSerie, 0, sizeof(carte.numeroSerie));
    memset(carte.texteNumeroSerie, 0, sizeof(carte.texteNumeroSerie));
}

} // namespace

CodeRetourBrimsel DebutCarteCps(uint16_t num_lect)
{
    DonneesCarteCps* carte = CarteCps(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    carte->debut = num_lect;
    AjoutListeLecteurs(ListeLecteurs(FamilleListe::Cps), num_lect);
    // compteurNumSerie is not updated here, so a matching counter keeps the serial number from the
    // previous start.
    if (CompteurEtatDuLecteur(num_lect) != carte->compteurNumSerie) OublieNumSerieCps(*carte);
    return BRIM_OK;
}

CodeRetourBrimsel FinCarteCps(uint16_t num_lect)
{
    DonneesCarteCps* carte = CarteCps(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    carte->debut = 0;
    RetraitListeLecteurs(ListeLecteurs(FamilleListe::Cps), num_lect);
    OublieNumSerieCps(*carte);
    memset(carte->drapeauxCache, 0, sizeof(carte->drapeauxCache));
    return BRIM_OK;
}
