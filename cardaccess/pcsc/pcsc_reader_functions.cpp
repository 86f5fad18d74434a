// The PC/SC module's part of L_Init, L_InfosLecteur and L_SortantCompteur.
#include "cardaccess/core/library_trace.h"
#include "cardaccess/pcsc/card_type.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/pcsc_module.h"
#include "cardaccess/pcsc/pcsc_per_reader.h"
#include "cardaccess/pcsc/reader_list.h"
#include "cardaccess/pcsc/reader_table.h"
#include "cardaccess/pcsc/registration.h"
#include "cardaccess/readers/reader_description.h"
#include "trace/category.h"

bool EnregistrePCSC(const char* nom, uint16_t, uint16_t tempo, uint16_t repetition, uint16_t* num_lect,
                    CodeRetourBrimsel* resultat)
{
    uint16_t trouve = 0;
    // The reader must be found exactly once; otherwise, including when the search itself fails,
    // the reader is not PC/SC and false lets the dispatch look elsewhere. The coupler number is
    // ignored.
    if (usPCSC_ChercheLecteur(nom, &trouve) != 0 || trouve != 1) return false;
    uint16_t enregistre = 0;
    *resultat = L_InitPCSC(num_lect, nom, tempo, repetition, &enregistre);
    return true;
}

bool DecritPCSC(const char* nom, uint16_t num_lect, InfosLecteur* infos, CodeRetourBrimsel* resultat)
{
    uint16_t mode = 0;
    uint8_t position = 0;
    if (num_lect != 0) {
        CopieNomLecteur(infos->nom, nom);
        // For a registered reader the kept error is cleared first, and the list is searched only
        // for its mode and position.
        DefinitDerniereErreurPCSC(num_lect, 0);
        RechChaineListLectPCSC(nom, &mode, &position);
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Ressource PCSC identifiee");
    } else {
        // An unregistered reader needs the library loaded and the reader cache refreshed before
        // its name can be searched.
        usPCSC_ChargeLibrairie();
        uint16_t nombre = 0;
        const uint16_t liste = SetListeLecteurCache(nullptr, 0, &nombre);
        // A PC/SC module code is not a CodeRetourBrimsel: it becomes 192 and its detail.
        if (liste != 0) {
            *resultat = liste == BRIM_ERR_INTERNE ? liste : usConvErreurPCSC(0, liste);
            return true;
        }
        // A name absent from the list is not PC/SC, and false lets the dispatch look elsewhere.
        if (RechChaineListLectPCSC(nom, &mode, &position) != 0) return false;
        CopieNomLecteur(infos->nom, nom);
    }

    // Mode 1: a reader of known type; its card's type read from its ATR.
    if (!DecritAcces(infos, mode, num_lect, mode == 1)) {
        *resultat = BRIM_ERR_LECTEUR_INCONNU;
        return true;
    }
    infos->position = position;
    // The coupler is always reported as 1.
    infos->num_coupleur = 1;
    uint16_t typeCarte = TYPE_CARTE_INDETERMINEE;
    // The type stays TYPE_CARTE_INDETERMINEE when the ATR gives nothing.
    recupTypeCarteByATR(infos->nom, &typeCarte);
    infos->type_carte = typeCarte;
    *resultat = BRIM_OK;
    return true;
}

CodeRetourBrimsel SortantCompteurPCSC(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur,
                                      uint16_t* compteur)
{
    CodeRetourBrimsel resultat = SortantPCSC(num_lect, entete, donnees, longueur);
    // A failed read returns without touching the counter.
    if (resultat != BRIM_OK) return resultat;
    uint8_t etat = 0;
    uint16_t compteurLu = 0;
    // The counter is written even when this status read fails; a null `compteur` is allowed.
    resultat = EtatCompteurPCSC(num_lect, &etat, &compteurLu);
    if (compteur) *compteur = compteurLu;
    return resultat;
}
