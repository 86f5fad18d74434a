// The general card information of the Orvane card (InfoGenV1, InfoGenV2): what the
// ATR bytes kept at the session start say, the application number or card type byte,
// zones 51 and 52, the serial number and the card type.
#include <string.h>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane/session_start.h"
#include "cardaccess/orvane1/card_layout.h"
#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane1/orvane1_values.h"
#include "cardaccess/orvane1/zone_access.h"
#include "cardaccess/orvane1/zone_table.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "trace/category.h"
#include "util/bcd_hex.h"

namespace {

// The card type each generation's TypeCarte call records when the table of contents has entries
// and no word of four FF; 255 is left when a read fails first.
constexpr uint16_t kTypeOrvane1 = 6;
constexpr uint16_t kTypeOrvane2 = 7;
constexpr uint16_t kTypeInconnu = 255;

// One ATR check: when the masked bit of the kept MCH or ME2 value is set, its text is traced at
// its priority, its warning is ORed in, and a non-zero erreur replaces the result. All rows run,
// so warnings gather even after an error.
struct ControleAtr {
    uint16_t masque; // bit of the kept byte
    bool surMch;     // MCH, else ME2
    int priorite;
    const char* texte;
    CodeRetourBrimsel avertissement;
    CodeRetourBrimsel erreur;
};

// The ATR checks of the generation-1 card, in their order. The PIN-count bits overlap
// the blocked bits: ME2 0x70 gives 0x0300 with three traces.
const ControleAtr kControlesAtrV1[] = {
    {0x10, true, LOG4C_PRIORITY_WARN,
     "ATR, (warning bit 4 de l'octet MCH=0) : carte invalid\xE9"
     "e",
     BRIM_AVERT_INVALIDEE, 0},
    {0x80, false, LOG4C_PRIORITY_WARN,
     "ATR, (warning bit 7 de l'octet ME2=0) : carte satur\xE9"
     "e",
     BRIM_AVERT_SATUREE, 0},
    {0x40, false, LOG4C_PRIORITY_WARN,
     "ATR, (warning bit 6 de l'octet ME2=0) : carte bloqu\xE9"
     "e",
     BRIM_AVERT_BLOQUEE, 0},
    {0x10, false, LOG4C_PRIORITY_WARN, "ATR, warning (bit 4 de l'octet ME2=0) : carte avec 1 code faux",
     BRIM_AVERT_UN_CODE_FAUX, 0},
    {0x20, false, LOG4C_PRIORITY_WARN, "ATR, warning (bit 5 de l'octet ME2=0) : carte avec 2 code faux",
     BRIM_AVERT_DEUX_CODES_FAUX, 0},
    {0x01, false, LOG4C_PRIORITY_ERROR,
     "ATR, Erreur (bit 0 de l'octet ME2=0) : carte ayant un d\xE9"
     "faut",
     0, BRIM_ERR_ATR_REFUSE},
};

struct PlageAppli {
    uint32_t premier;
    uint32_t dernier;
};

// Every return of InfoGenV1 and InfoGenV2 after the reader is found goes through here, so a flag
// set in the record (an unknown application, an invalid zone) marks the result even when a later
// step failed.
CodeRetourBrimsel Termine(const InfoGen& info, CodeRetourBrimsel resultat, CodeRetourBrimsel avertissements)
{
    return resultat | avertissements | (info.drapeaux != 0 ? BRIM_AVERT_INFOGEN : 0);
}

// The application number's ranges: real cards (3F80-3F8F) add nothing, demonstration
// and test ranges add a mark; any other number is flagged.
void MarqueApplication(uint32_t numero, const uint8_t drapeaux[6], InfoGen& info, CodeRetourBrimsel& avertissements)
{
    if (numero >= 0x3F80 && numero <= 0x3F8F) return;
    if (numero >= 0x3F92 && numero <= 0x3F97) {
        // In the demonstration range the third flag byte picks the mark: 0x3F94 with drapeaux[2]
        // == 3 adds BRIM_AVERT_MARQUE_TYPE, and any other byte adds BRIM_AVERT_MARQUE_APPLI.
        avertissements |= drapeaux[2] == 3 ? BRIM_AVERT_MARQUE_TYPE : BRIM_AVERT_MARQUE_APPLI;
        return;
    }
    if (numero == 0x3FB9) {
        avertissements |= BRIM_AVERT_MARQUE_APPLI;
        return;
    }
    // A number in no range, such as 0x3F90, only sets the record flag; the caller's result stays
    // BRIM_OK and Termine adds BRIM_AVERT_INFOGEN.
    info.drapeaux |= INFOGEN_APPLI_INCONNUE;
}

CodeRetourBrimsel ControleZones(uint16_t num_lect, InfoGen& info)
{
    // A read failure ends the checks with its code, so zone 52 is not checked after zone 51's read
    // failed; an invalid zone only sets its flag and the result stays BRIM_OK.
    uint8_t valide = 0;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = cont\xF4le de la zone 51");
    CodeRetourBrimsel code = ControleZone51(num_lect, &valide);
    if (code != BRIM_OK) return code;
    if (!valide) info.drapeaux |= INFOGEN_ZONE51_INVALIDE;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = cont\xF4le de la zone 52");
    code = ControleZone52(num_lect, &valide);
    if (code != BRIM_OK) return code;
    if (!valide) info.drapeaux |= INFOGEN_ZONE52_INVALIDE;
    return BRIM_OK;
}

void EffaceNumeroSerie(InfoGen& info)
{
    // Both forms are cleared so no partial text left by a failed serial-number read stays in the
    // record.
    memset(info.numSerie, 0, sizeof info.numSerie);
    memset(info.texteNumSerie, 0, sizeof info.texteNumSerie);
}

bool QuatreFF(const uint8_t mot[4])
{
    return mot[0] == 0xFF && mot[1] == 0xFF && mot[2] == 0xFF && mot[3] == 0xFF;
}

void TraceTypeCarte(uint16_t num_lect)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "INFO = Recuperation Type de carte (carte orvane, carte anomyne, carte inconnue,..)");
}

// The card type from entry 0 and a first word: an anonymous card has no zone or a
// word of four FF where its data would be.
CodeRetourBrimsel TypeCarte(uint16_t num_lect, InfoGen& info, uint16_t typeCarte, bool generation2)
{
    // Starts as unknown, so a failed read returns with type 255 in the record.
    info.typeCarte = kTypeInconnu;
    EntreeTableV1 entree0;
    CodeRetourBrimsel code = LectureEntreeTable(num_lect, 0, &entree0);
    if (code != BRIM_OK) return code;
    const bool fin = EstEntreeFin(entree0);
    // An end entry at index 0 means an empty table: the card is anonymous whether or not the word
    // read below is four FF.
    if (fin) info.typeCarte = INFOGEN_CARTE_ANONYME;
    uint8_t mot[4] = {};
    // Generation 2 takes the first word of entry 0's zone data; generation 1 reads the 4 bytes 8
    // nibbles below the base address, the bytes just before the data area.
    if (generation2) {
        const uint8_t* donnees = nullptr;
        code = LectureZoneDonnees(num_lect, entree0, 1, &donnees);
        if (code == BRIM_OK) memcpy(mot, donnees, sizeof mot);
    } else {
        const uint16_t adresse = static_cast<uint16_t>(DispositionDuLecteur(num_lect).adresseBase - 8);
        code = usSCOT_Lecture(num_lect, adresse, sizeof mot, mot);
    }
    if (code != BRIM_OK) return code;
    if (QuatreFF(mot))
        info.typeCarte = INFOGEN_CARTE_ANONYME;
    else if (!fin)
        info.typeCarte = typeCarte;
    return BRIM_OK;
}

} // namespace

CodeRetourBrimsel InfoGenV1(uint16_t num_lect, InfoGen* info)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (!lecteur) return BRIM_ERR_NON_INITIALISE;
    // The values ONOrvane1 kept at the session start, in the order GardeValeursDebut stores them.
    const uint16_t mch = lecteur->valeursDebutFamille[0];
    const uint16_t me2 = lecteur->valeursDebutFamille[1];
    const uint16_t mcf = lecteur->valeursDebutFamille[2];
    CodeRetourBrimsel resultat = BRIM_OK;
    CodeRetourBrimsel avertissements = 0;
    // The checks do not stop at the first failure: a later error replaces an earlier one, so MCF
    // 0x08 with MCH bit 6 clear ends as BRIM_ERR_CARTE_INCONNUE.
    if (mcf != 0x09) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR, "ATR, erreur (octet MCF != 0x09)");
        resultat = BRIM_ERR_ATR_REFUSE;
    }
    if ((mch & 0x40) == 0) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR, "ATR, erreur (bit 6 de l'octet MCH=1) : carte vierge");
        resultat = BRIM_ERR_CARTE_INCONNUE;
    }
    for (const ControleAtr& controle : kControlesAtrV1) {
        if (((controle.surMch ? mch : me2) & controle.masque) == 0) continue;
        TraceBrimsel(num_lect, controle.priorite, "%s", controle.texte);
        avertissements |= controle.avertissement;
        if (controle.erreur) resultat = controle.erreur;
    }
    // The application number, zones, serial number and type are read only while no earlier step
    // left an error.
    if (resultat == BRIM_OK) {
        uint32_t numero = 0;
        uint8_t drapeaux[6] = {};
        resultat = LectureNumAppliV1(num_lect, &numero, drapeaux);
        if (resultat == BRIM_OK) MarqueApplication(numero, drapeaux, *info, avertissements);
    }
    if (resultat == BRIM_OK) resultat = ControleZones(num_lect, *info);
    if (resultat == BRIM_OK) resultat = NumSerieV1(num_lect, reinterpret_cast<uint8_t*>(info->texteNumSerie), 0, 0);
    // On success the decimal text also fills numSerie; on any failure, earlier ones included, both
    // serial fields are cleared.
    if (resultat == BRIM_OK)
        DecimalTextToU32Be(info->texteNumSerie, info->numSerie);
    else
        EffaceNumeroSerie(*info);
    // The trace runs on every path, but the type is read only after all earlier steps succeeded.
    TraceTypeCarte(num_lect);
    if (resultat == BRIM_OK) resultat = TypeCarte(num_lect, *info, kTypeOrvane1, false);
    return Termine(*info, resultat, avertissements);
}

CodeRetourBrimsel InfoGenV2(uint16_t num_lect, InfoGen* info)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (!lecteur) return BRIM_ERR_NON_INITIALISE;
    CodeRetourBrimsel avertissements = 0;
    // The same two bits ONOrvane2 turned into warnings; there is no MCF check, since ONOrvane2
    // keeps 0 for it.
    if (lecteur->valeursDebutFamille[0] & 0x10) avertissements |= BRIM_AVERT_INVALIDEE;
    if (lecteur->valeursDebutFamille[1] & 0x40) avertissements |= BRIM_AVERT_BLOQUEE;
    uint8_t typeOctet = 0;
    // Unlike InfoGenV1, each failure here returns at once, with only the warnings gathered so far.
    CodeRetourBrimsel resultat = LectureTypeCarteV2(num_lect, &typeOctet);
    if (resultat != BRIM_OK) return Termine(*info, resultat, avertissements);
    // 0xE1 adds the type mark and 0xD2 the application mark; any other byte adds neither.
    if (typeOctet == 0xE1) avertissements |= BRIM_AVERT_MARQUE_TYPE;
    if (typeOctet == 0xD2) avertissements |= BRIM_AVERT_MARQUE_APPLI;

    // A status refused in the zones or the serial number is a data error of the card.
    resultat = ControleZones(num_lect, *info);
    if (resultat == BRIM_ERR_ME1ME2) resultat = BRIM_ERR_ZONE_FABRICATION;
    // A zone failure returns before the serial number is read, so its fields keep what the caller
    // put there.
    if (resultat != BRIM_OK) return Termine(*info, resultat, avertissements);
    resultat = NumSerieV2(num_lect, reinterpret_cast<uint8_t*>(info->texteNumSerie), 0, 0);
    if (resultat != BRIM_OK) {
        EffaceNumeroSerie(*info);
        if (resultat == BRIM_ERR_ME1ME2) resultat = BRIM_ERR_ZONE_FABRICATION;
        return Termine(*info, resultat, avertissements);
    }
    DecimalTextToU32Be(info->texteNumSerie, info->numSerie);
    TraceTypeCarte(num_lect);
    resultat = TypeCarte(num_lect, *info, kTypeOrvane2, true);
    return Termine(*info, resultat, avertissements);
}
