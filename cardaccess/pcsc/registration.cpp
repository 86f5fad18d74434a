/*
 * Registers PC/SC readers into TableLecteurs and shuts the module down. PCSC_Init refreshes the
 * reader cache, picks a reader by name or the next attached one of known type, takes the first
 * free table entry and marks the cache entry as taken. L_InitPCSC wraps that step with the
 * reader-number allocation and wipes the table entry when the allocation fails. ListeLectPCSC
 * reuses the cache refresh and adds card types. FinPCSC powers off and closes each reader before
 * PCSC_Termin wipes the table and the cache.
 */
#include "cardaccess/pcsc/registration.h"

#include <stdio.h>
#include <string.h>

#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/card_type.h"
#include "cardaccess/pcsc/connection.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/pcsc_module.h"
#include "cardaccess/pcsc/pcsc_per_reader.h"
#include "cardaccess/pcsc/reader_list.h"
#include "cardaccess/pcsc/reader_table.h"
#include "cardaccess/pcsc/sessions.h"
#include "trace/category.h"

uint16_t PCSC_Init(uint16_t num_lect, const char* nom)
{
    TraceSeparateurPcsc();
    TracePcsc(">PCSC_Init(lecteur %u)", num_lect);
    if (!LibrairieChargee()) usPCSC_ChargeLibrairie();
    TracePcsc("Mise a jour du cache");
    uint16_t nombre = 0;
    // The refresh also probes new or changed readers, and the choice below depends on the
    // resulting mode_acces.
    uint16_t resultat = SetListeLecteurCache(nullptr, 0, &nombre);
    // With no reader at all nothing can be registered: that is an unknown reader.
    if (resultat == 0 && nombre == 0) resultat = PCSCERR_LECTEUR_INCONNU;

    char nomLecteur[kTailleNomLecteur] = {};
    uint8_t position = 0;
    if (resultat == 0) {
        if (!nom || nom[0] == '\0') {
            // Fills nomLecteur and the 1-based cache position of the first unregistered reader of
            // known type.
            resultat = GetLecteurPCSCBrancheSuivant(nomLecteur, &position);
        } else {
            uint16_t acces = 0;
            resultat = RechChaineListLectPCSC(nom, &acces, &position);
            // A reader that is listed but whose probe found no known channel is refused the same
            // way as an absent one.
            if (resultat == 0 && acces == 0) resultat = PCSCERR_LECTEUR_INCONNU;
            snprintf(nomLecteur, sizeof nomLecteur, "%s", nom);
        }
    }
    if (resultat == 0) {
        int libre = -1;
        // A free entry is one whose flags are all 0. When every entry is in use the result is
        // PCSCERR_TABLE_PLEINE and nothing is written.
        for (int i = 0; i < kNombreEntreesTable && libre < 0; ++i)
            if (TableLecteurs[i].flags == 0) libre = i;
        if (libre < 0) {
            resultat = PCSCERR_TABLE_PLEINE;
        } else {
            EntreeLecteurPCSC& entree = TableLecteurs[libre];
            entree = EntreeLecteurPCSC{};
            entree.numLecteur = num_lect;
            entree.compteur = 1;
            entree.flags = FLAG_UTILISE;
            entree.contexte = 0;
            memcpy(entree.nomLecteur, nomLecteur, sizeof nomLecteur);
            // Marks the cache entry so that GetLecteurPCSCBrancheSuivant will not offer the same
            // reader again.
            MarqueEntreeCachePrise(position, libre);
        }
        TracePcsc("Ajout lecteur rc=%lu", static_cast<unsigned long>(resultat));
    }
    TracePcsc("<PCSC_Init RC=%04XH", resultat);
    return resultat;
}

CodeRetourBrimsel L_InitPCSC(uint16_t* num_lect, const char* nom, uint16_t tempoExclu, uint16_t repetitionExclu,
                             uint16_t* enregistre)
{
    // G_usCompteurLecteurs is used as the new reader's number; FinPCSC scans the numbers below it.
    const uint16_t numero = G_usCompteurLecteurs;
    const uint16_t resultat = PCSC_Init(numero, nom);
    if (resultat != 0) {
        TracePcsc("Erreur PCSC Manager %08lX", static_cast<unsigned long>(resultat));
        if (num_lect) *num_lect = 0;
        if (enregistre) *enregistre = 0;
        if (DonneesLecteur* lecteur = DonneesDuLecteur(numero); lecteur && lecteur->typeLecteur == TYPE_LECTEUR_PCSC)
            lecteur->typeLecteur = TYPE_LECTEUR_AUCUN;
        return usConvErreurPCSC(0, resultat);
    }
    if (!AttribueNumeroLecteur(numero, TYPE_LECTEUR_PCSC)) {
        // The reader cannot get its tables: it is not registered at all.
        const int position = PositionParNumero(numero);
        // Wipes the entry PCSC_Init just filled, so the table keeps no reader whose tables could
        // not be set up.
        if (position >= 0) TableLecteurs[position] = EntreeLecteurPCSC{};
        if (num_lect) *num_lect = 0;
        if (enregistre) *enregistre = 0;
        return BRIM_ERR_INTERNE;
    }
    DonneesLecteur* lecteur = DonneesDuLecteur(numero);
    // Stored per reader; RepetitionExcluDe and TempoExcluDe read them back from here.
    lecteur->tempoExclu = tempoExclu;
    lecteur->repetitionExclu = repetitionExclu;
    if (num_lect) *num_lect = numero;
    if (enregistre) *enregistre = 1;
    return BRIM_OK;
}

CodeRetourBrimsel ListeLectPCSC(InfosLecteur* entrees, uint16_t capacite, uint16_t* nombre)
{
    if (!nombre) return BRIM_ERR_INTERNE;
    if (!LibrairieChargee()) usPCSC_ChargeLibrairie();
    const uint16_t resultat = SetListeLecteurCache(entrees, capacite, nombre);
    if (resultat != 0) return usConvErreurPCSC(1, resultat);
    if (!entrees) return BRIM_OK;
    const uint16_t ecrites = *nombre < capacite ? *nombre : capacite;
    for (uint16_t i = 0; i < ecrites; ++i) {
        InfosLecteur& entree = entrees[i];
        // Entries whose probe found no known channel keep the TYPE_CARTE_INDETERMINEE set during
        // the refresh.
        if (entree.mode_acces == 0) continue;
        uint16_t type = TYPE_CARTE_INDETERMINEE;
        if (recupTypeCarteByATR(entree.nom, &type) == 0) {
            entree.type_carte = type;
        } else {
            entree.type_carte = TYPE_CARTE_INDETERMINEE;
            // is_init goes from 1 to 2 for a registered reader whose card type could not be read;
            // unregistered readers stay at 0.
            if (entree.is_init == 1) entree.is_init = 2;
        }
    }
    return BRIM_OK;
}

uint16_t PCSC_Termin()
{
    TraceSeparateurPcsc();
    TracePcsc(">PCSC_Termin()");
    // Entries are zeroed without releasing their context or card handle; FinPCSC disconnects each
    // used entry before it calls this.
    for (EntreeLecteurPCSC& entree : TableLecteurs) entree = EntreeLecteurPCSC{};
    LibereCache();
    MarqueLibrairieDechargee();
    TracePcsc("<RC=%04XH", 0u);
    return 0;
}

void FinPCSC()
{
    // Each started reader: its card powered off while the exclusivity is still held
    // (without it the power-off is refused), then the exclusivity ended and the implicit
    // session closed. One reader's failure does not keep the next reader's card powered.
    if (G_Brimsel.modeAcces == 1 && NombreEntreesPcsc() != 0) {
        for (uint16_t num = 1; num < G_usCompteurLecteurs; ++num) {
            if (TypeDuLecteur(num) != TYPE_LECTEUR_PCSC) continue;
            // These defaults only feed the trace: when the exclusivity is not held, the power-off
            // and the end of exclusivity are skipped.
            CodeRetourBrimsel horsTension = BRIM_ERR_EXCLU_NON_PRISE, finExclu = BRIM_OK;
            if (ExclusiviteLecteurPCSC(num) == 1) {
                horsTension = OffPCSC(num);
                finExclu = FinExcluPCSC(num);
            }
            const DonneesPcscLecteur* donnees = DonneesPcscDuLecteur(num);
            const CodeRetourBrimsel finSession =
                donnees && donnees->sessionImplicite != 0 ? FermerSessionPCSC(num, donnees->sessionImplicite) : BRIM_OK;
            TracePcsc("FinPCSC lecteur %u : hors tension %04XH, fin d'exclusivit\xE9 %04XH, fin de session %04XH",
                      static_cast<unsigned>(num), static_cast<unsigned>(horsTension), static_cast<unsigned>(finExclu),
                      static_cast<unsigned>(finSession));
        }
    }
    // Whatever the readers answered, no context or handle may outlive the library.
    for (int position = 0; position < kNombreEntreesTable; ++position)
        if (TableLecteurs[position].flags != 0) PCSC_Deconnexion(TableLecteurs[position].numLecteur);
    usConvErreurPCSC(1, PCSC_Termin());
}
