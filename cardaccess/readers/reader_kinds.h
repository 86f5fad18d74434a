// What a reader module offers: the reader functions dispatch on the reader's kind byte
// to the module of that kind (reader_functions/reader_modules.h lists the modules).
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/infos_lecteur.h"

// Type of a registered reader found by name (the module's `typeEnregistre`).
constexpr uint16_t TYPE_ENREGISTRE_AUCUN = 0;
constexpr uint16_t TYPE_ENREGISTRE_PCSC = 1;
constexpr uint16_t TYPE_ENREGISTRE_GESTIONNAIRE = 3;

struct ModuleLecteur {
    uint8_t type; // TYPE_LECTEUR_PCSC, TYPE_LECTEUR_GESTIONNAIRE
    const char* nom;

    // Lookup by name: the number registered for the reader named `nom` (0 when none),
    // and the type a registered reader of this module is reported with.
    void (*ChercheLecteur)(const char* nom, uint16_t* num_lect);
    uint16_t typeEnregistre;

    // L_Init on a name registered nowhere: false when this module does not list it, else
    // the reader registered (its number in `num_lect`) and the answer in `resultat`.
    bool (*Enregistre)(const char* nom, uint16_t numCoupleur, uint16_t tempo, uint16_t repetition, uint16_t* num_lect,
                       CodeRetourBrimsel* resultat);
    // L_Init on a name registered already (null: nothing to do).
    void (*ReEnregistre)(uint16_t num_lect, uint16_t numCoupleur);

    // The five reader operations of the exchange message.
    CodeRetourBrimsel (*On)(uint16_t num_lect, uint8_t* atr, uint16_t* longueurAtr);
    CodeRetourBrimsel (*Off)(uint16_t num_lect);
    CodeRetourBrimsel (*Entrant)(uint16_t num_lect, const uint8_t* instruction, uint16_t longueurInstruction,
                                 uint8_t* sw1sw2, uint16_t* longueur);
    // `compteur` may be null; the manager member fills it from the response.
    CodeRetourBrimsel (*Sortant)(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur,
                                 uint16_t* compteur);
    // L_SortantCompteur: the output, then the card's counter (`compteur` may be null).
    CodeRetourBrimsel (*SortantCompteur)(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur,
                                         uint16_t* compteur);
    CodeRetourBrimsel (*TestPresence)(uint16_t num_lect, uint8_t* etat, uint16_t* compteur);

    // L_Reset: whether the module knows the reset `type` (it traces a refusal), and the
    // reset itself, run after the access step.
    bool (*ResetConnu)(uint16_t num_lect, uint16_t type);
    CodeRetourBrimsel (*Reset)(uint16_t num_lect, uint16_t type);

    // L_ListeLecteurs of this kind: the readers, at most the caller's count `*nombre`
    // when `liste` is given, and their number in `nombre`; traced under `nomListe`.
    const char* nomListe;
    CodeRetourBrimsel (*Liste)(InfosLecteur* liste, uint16_t* nombre);

    // L_InfosLecteur: describes the reader `nom` registered under `num_lect`; for 0, the
    // name registered nowhere, false when this module does not list it. The answer in
    // `resultat`.
    bool (*Decrit)(const char* nom, uint16_t num_lect, InfosLecteur* infos, CodeRetourBrimsel* resultat);

    // Access mode 1 (implicit access): opens the reader's session and takes its
    // exclusivity when they are not held yet; run before every reader operation.
    CodeRetourBrimsel (*GestionImplicite)(uint16_t num_lect);

    // Access mode 2: the GEST_ functions on a reader of this kind.
    CodeRetourBrimsel (*OuvrirSession)(uint16_t num_lect, const char* nomApplication, uint16_t* numeroSession,
                                       uint8_t* octet);
    CodeRetourBrimsel (*FermerSession)(uint16_t num_lect, uint16_t numeroSession);
    CodeRetourBrimsel (*DebutExclu)(uint16_t num_lect, uint16_t numeroSession, uint16_t type);
    CodeRetourBrimsel (*FinExclu)(uint16_t num_lect);
    CodeRetourBrimsel (*LireContexte)(uint16_t num_lect, uint16_t numeroSession, uint8_t* contexte, uint16_t* longueur);
    CodeRetourBrimsel (*EcrireContexte)(uint16_t num_lect, uint16_t numeroSession, const uint8_t* contexte,
                                        uint16_t* longueur);

    // The reader's last error detail kept by this module, which the reader's entry
    // names by `typeErreur` (ERREUR_MODULE_GESTIONNAIRE, ERREUR_MODULE_PCSC); its clearing.
    uint16_t typeErreur;
    CodeRetourBrimsel (*RecupErreur)(uint16_t num_lect, uint16_t* detail);
    void (*EffaceDerniereErreur)(uint16_t num_lect);
    // Whether an operation since that clearing found the card pulled out (null: the
    // module cannot tell); the card functions answer 66 for it whatever the step.
    bool (*CarteRetiree)(uint16_t num_lect);
    // Forgets that mark alone, the error detail kept (null with CarteRetiree).
    void (*OublieRetrait)(uint16_t num_lect);

    // This module's per-reader tables: grown to `n` entries at every registration
    // (whatever the new reader's kind), freed by FinBrimsel.
    bool (*GrowTables)(uint16_t n);
    void (*FreeTables)();

    // The module's part of FinBrimsel, before the tables are freed.
    void (*Fin)();
};
