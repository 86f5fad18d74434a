// The Orvane card data record: what the card-management layer reads from an Orvane
// card (generation 1, or the generation-1-compatible file of generation 2), the card
// part followed by one block per beneficiary, the insured first.
//
// Texts of n characters are held in n + 1 bytes and end with a zero byte, except the
// fields marked "no terminator". Dates are DateOrvane (all zero: absent; 63/63/0: not
// read). A 2-character ETM code "15" means none.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardservice/nolt/helpers/date_orvane.h"

constexpr int kBeneficiairesMax = 19;
constexpr int kLongueurAdresseMax = 164; // five lines of 32 characters and four line feeds

struct AccidentTravail {
    char numero[10];
    char code[3];
    char suffixe[10];
};

struct EtmComplementaire {
    char code[3];
    DateOrvane debut;
    DateOrvane fin;
};

// Complementary health cover (AMC).
struct DonneesAmc {
    char identifiant[11]; // trimmed
    char libelle[20];     // trimmed
    char reference[9];    // trimmed
    char code[3];
    DateOrvane debut;
    DateOrvane fin;
    char lettres[3];
    char codeService[4];
    char texte[21]; // trimmed
    char indicateur[2];
    char indicateurSuite[2]; // '_' read as a blank
    char complement[18];     // trimmed
};

struct MutuelleComplementaire {
    char code[3];
    DateOrvane debut;
    DateOrvane fin;
    char indicateur[2]; // '_' read as a blank
    char texte[18];     // trimmed
    char suffixe[2];
};

struct RufAmo {
    char indicateur[2];
    char texte[30]; // trimmed
};

struct DonneesBeneficiaire {
    char indicateur1[2];
    char indicateur2[2];
    char indicateursIdentite[5];
    char codeEtmBeneficiaire[3];
    DateOrvane dateNaissance;
    char rang[2]; // birth rank
    char qualite[2];
    DateOrvane dateIdentite1;
    DateOrvane dateIdentite2;
    DateOrvane dateIdentite3;
    DateOrvane dateIdentite4;
    char prenom[16];
    char nom[26];
    char indicateursMutuelle[9];
    char droitsMutuelle[51];
    char numeroMutuelle[9];
    DateOrvane dateMutuelle; // year and month, day 0
    EtmComplementaire etmComplementaire[2];
    char nirCertifie[14];
    DateOrvane dateNirCertifie;
    DonneesAmc amc;
    MutuelleComplementaire mutuelleComplementaire;
    char codeAmob[3];
    DateOrvane dateDebutAmob;
    DateOrvane dateFinAmob;
    RufAmo rufAmo;
    char rufAmc[116]; // trimmed
};

struct DonneesCarteOrvane {
    uint16_t numLecteur; // set by the caller
    uint16_t nbBeneficiaires;
    char nir[14];
    char codeRegime[3];
    char chiffreFamille; // no terminator
    char caisseGestionnaire[4];
    char centreGestionnaire[5];
    DateOrvane dateFamille;
    char indicateursFamille[61];
    char indicateurFamille61[2];
    char codeFamilleAlpha[2];
    char codeEtm[3];
    DateOrvane dateEtm1;
    DateOrvane dateEtm2;
    DateOrvane dateEtm3;
    AccidentTravail accidentsTravail[3];
    char codeAmof[3];
    DateOrvane dateDebutAmof;
    DateOrvane dateFinAmof;
    char nomPatronymique[28];
    char adresse[kLongueurAdresseMax + 1]; // lines joined by line feeds
    char rufFamille[56];
    char rufAdminCarte[11];
    char signOp[55]; // no terminator
    char chiffreSignOp[2];
    DateOrvane dateSignOp;
    DateOrvane dateAdminCarte;
    char codeAdminCarte[2];
    char texteAdminCarte[25];
    char versionMapping[2];
    char versionMappingSuite[4];
    // Filled by the card operations, not by the zone reading.
    char noSerie[21];
    uint8_t noSerieInterne[4];
    char natureCarte; // 'R', 'T' or 'D'
    uint8_t infoGenTete[4];
    uint8_t infoGenSuite[20];
    DonneesBeneficiaire beneficiaires[kBeneficiairesMax]; // index 0 is the insured
    // The physical-read message buffer (set by the caller) and its size in bytes.
    uint8_t* messagePhysique;
    uint32_t capaciteMessagePhysique;
};

// The card part (everything before the beneficiary blocks) and one beneficiary block:
// a full-form answer is the card part and the blocks of the beneficiaries read.
constexpr size_t kTaillePartieCarteOrvane = offsetof(DonneesCarteOrvane, beneficiaires);
constexpr size_t kTailleBeneficiaire = sizeof(DonneesBeneficiaire);
