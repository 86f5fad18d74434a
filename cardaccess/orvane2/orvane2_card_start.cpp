/*
 * Starts and stops the generation-2 card on a reader. Both calls empty the selection cache and add
 * the reader to, or remove it from, the V2 reader list. Start forgets the stored V2 values when
 * the reader's state counter changed since the last start. Stop clears the flags recording what
 * was read.
 */
#include "cardaccess/orvane2/orvane2_card_start.h"

#include "cardaccess/cards/card_data.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/orvane2_values.h"

CodeRetourBrimsel DebutCarteV2(uint16_t num_lect)
{
    DonneesCarteV2* carte = CarteV2(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    EffaceSelectionsIas(num_lect);
    AjoutListeLecteurs(ListeLecteurs(FamilleListe::V2), num_lect);
    carte->debut = num_lect;
    const uint16_t compteur = CompteurEtatDuLecteur(num_lect);
    // The counter is recorded every time, so a later start only compares against the latest value.
    if (compteur != carte->dernierCompteur) OublieValeursV2(num_lect);
    carte->dernierCompteur = compteur;
    return BRIM_OK;
}

CodeRetourBrimsel FinCarteV2(uint16_t num_lect)
{
    DonneesCarteV2* carte = CarteV2(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    carte->debut = 0;
    carte->numeroEncarteurLu = 0;
    carte->typeCarteLu = 0;
    carte->numSerieLogiqueLu = 0;
    EffaceSelectionsIas(num_lect);
    RetraitListeLecteurs(ListeLecteurs(FamilleListe::V2), num_lect);
    return BRIM_OK;
}
