/*
 * Runs the card-family tests in turn on a powered card and records the family it finds in both the
 * caller's card state and the reader's entry.
 */
#include "cardaccess/recognition/recognition.h"

#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/core/atr_patterns.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/cps/cps_recognition.h"
#include "cardaccess/orvane1/orvane1_recognition.h"
#include "cardaccess/orvane2/orvane2_recognition.h"
#include "trace/category.h"
#include "util/atr.h"

namespace {

constexpr uint16_t kResetAChaud = 1;

bool AucuneFamille(const uint8_t* etat)
{
    return etat[0] == FAMILLE_AUCUNE;
}

} // namespace

CodeRetourBrimsel Reconnaissance(uint16_t num_lect, const uint8_t* atr, uint16_t longueurAtr,
                                 uint8_t etatCarte[kTailleEtatCarte])
{
    // When the parser rejects the ATR, the historical bytes are left empty and the tests still run
    // on them.
    OctetsHistoriques hb;
    uint16_t total = 0;
    if (ParseAtr(atr, longueurAtr, &total, &hb.octets, &hb.nombre) != 0) hb = OctetsHistoriques{};
    // Each test overwrites the family byte when it recognises the card; later tests run only while
    // the byte is still FAMILLE_AUCUNE.
    uint8_t etat[kTailleEtatCarte] = {FAMILLE_AUCUNE, 0, 0, 0};

    CodeRetourBrimsel resultat = TestV1(num_lect, hb, etat);
    // A TestV1 error skips TestV2, but the generation-2 or CPS step below still runs unless that
    // error is BRIM_AVERT_INVALIDEE.
    if (AucuneFamille(etat) && resultat == BRIM_OK) resultat = TestV2(num_lect, hb, etat);
    // An invalidated card is told as such; the CPS test would send it class A0 commands
    // and turn the answer into "unrecognised card".
    const bool invalidee = resultat == BRIM_AVERT_INVALIDEE;
    if (AucuneFamille(etat) && !invalidee) {
        if (EstAtrOrvane2(atr, longueurAtr)) {
            TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = ATR CARTE ORVANE 2");
            // The forced selection's code is only traced, then overwritten by TestV2.
            resultat = ForcageAppletOrvane(num_lect);
            TraceBrimsel(num_lect, LOG4C_PRIORITY_INFO, "Patch selection : %08lXH",
                         static_cast<unsigned long>(resultat));
            resultat = TestV2(num_lect, hb, etat);
            if (AucuneFamille(etat)) {
                // A warm reset (type 1) is followed by one last TestV2; the reset's code is
                // likewise only traced.
                resultat = L_Reset(num_lect, kResetAChaud);
                TraceBrimsel(num_lect, LOG4C_PRIORITY_INFO, "Reset Carte : %08lXH",
                             static_cast<unsigned long>(resultat));
                resultat = TestV2(num_lect, hb, etat);
            }
        } else {
            resultat = TestCPS(num_lect, hb, etat);
        }
    }

    // The state record and the family byte are written on every path, with FAMILLE_AUCUNE when
    // nothing was recognised.
    memcpy(etatCarte, etat, kTailleEtatCarte);
    if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect)) lecteur->familleCarte = etat[0];
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "Reconnaissance");
    return resultat;
}
