/*
 * Resets an Orvane card data record before its zones are read. With card type 6, the ETM codes of
 * the card and of every beneficiary first get "15". Then, for any type, every date gets the "not
 * read" mark and two beneficiary indicators get a blank, so the fields of zones the card lacks
 * keep known values.
 */
#include "cardservice/nolt/orvane_data/masquage_donnees.h"

#include <string.h>

#include <initializer_list>

#include "cardservice/nolt/orvane_data/operations_dates.h"

namespace {

void Aucun(char code[3])
{
    // Three bytes are copied, the two characters and the terminating NUL, so each code field must
    // hold at least 3 bytes.
    memcpy(code, "15", 3);
}

} // namespace

void masquerDonneesOrvane(DonneesCarteOrvane* d, uint16_t type)
{
    if (type == kFormeOrvane1) {
        Aucun(d->codeEtm);
        for (DonneesBeneficiaire& b : d->beneficiaires) {
            Aucun(b.codeEtmBeneficiaire);
            Aucun(b.etmComplementaire[0].code);
            Aucun(b.etmComplementaire[1].code);
        }
    }
    for (DateOrvane* date : {&d->dateFamille, &d->dateEtm1, &d->dateEtm2, &d->dateEtm3, &d->dateDebutAmof,
                             &d->dateFinAmof, &d->dateSignOp, &d->dateAdminCarte})
        DateNonLue(date);
    for (DonneesBeneficiaire& b : d->beneficiaires) {
        for (DateOrvane* date :
             {&b.dateNaissance, &b.dateIdentite1, &b.dateIdentite2, &b.dateIdentite3, &b.dateIdentite4, &b.dateMutuelle,
              &b.etmComplementaire[0].debut, &b.etmComplementaire[0].fin, &b.etmComplementaire[1].debut,
              &b.etmComplementaire[1].fin, &b.dateNirCertifie, &b.amc.debut, &b.amc.fin,
              &b.mutuelleComplementaire.debut, &b.mutuelleComplementaire.fin, &b.dateDebutAmob, &b.dateFinAmob})
            DateNonLue(date);
        // Two bytes each: a blank and its NUL.
        memcpy(b.amc.indicateurSuite, " ", 2);
        memcpy(b.mutuelleComplementaire.indicateur, " ", 2);
    }
}
