/*
 * Reads the generation-2 card's logical serial number, issuer number and type byte with GET DATA
 * commands. Each value is kept in the reader's DonneesCarteV2 beside a read flag, so later calls
 * answer from that cache until OublieValeursV2 resets it. NumAppliV2 builds on the type byte and
 * the serial number, and EstAuthAsymetrique on the directory identifier and EF-INFOTECH. The four
 * value readers return the not-initialised code when the reader has no card data.
 */
#include "cardaccess/orvane2/orvane2_values.h"

#include "cardaccess/orvane2/ias_commands.h"

#include <string.h>

#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/card_reads.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane2/ef_infotech.h"
#include "trace/category.h"
#include "util/bcd_hex.h"

namespace {

// GET DATA headers whose last byte, Le, matches each buffer below: 8 bytes of serial number, 0x2D
// bytes of issuer data and 1 type byte.
const uint8_t kLectureNumSerie[5] = {0x00, 0xCA, 0x02, 0x5A, 0x08};
const uint8_t kLectureEncarteur[5] = {0x00, 0xCA, 0x9F, 0x7F, 0x2D};
const uint8_t kLectureTypeCarte[5] = {0x00, 0xCA, 0xDF, 0x48, 0x01};

// Application numbers by card type byte.
struct BaseAppli {
    uint8_t typeCarte;
    uint32_t base;
};
// Only these three type bytes have a base; any other leaves the application number unset.
const BaseAppli kBasesAppli[] = {{0xD2, 0x3F90}, {0xE1, 0x3F90}, {0xF0, 0x3F80}};

CodeRetourBrimsel LitNumSerie(uint16_t num_lect, DonneesCarteV2& carte, Voie voie)
{
    uint8_t numero[8];
    const CodeRetourBrimsel resultat = LectureSortante(num_lect, voie, kLectureNumSerie, ControleEtatV2, numero);
    if (resultat != BRIM_OK) return resultat;
    // The kept bytes and their flag change only on a successful read.
    memcpy(carte.numSerieLogique, numero, sizeof(numero));
    carte.numSerieLogiqueLu = 1;
    return BRIM_OK;
}

} // namespace

CodeRetourBrimsel NumSerieV2(uint16_t num_lect, uint8_t* sortie, uint8_t format, uint16_t rafraichir)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "INFO = R\xE9"
                 "cuperation du num\xE9ro de s\xE9rie");
    DonneesCarteV2* carte = CarteV2(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    if (format > 1) return BRIM_ERR_PARAMETRE;
    CodeRetourBrimsel resultat = BRIM_OK;
    // A refresh or a first read goes straight through the module. When it fails, the previously
    // kept bytes are still formatted below and returned with the error.
    if (!carte->numSerieLogiqueLu || rafraichir == 1) resultat = LitNumSerie(num_lect, *carte, Voie::Module);

    char hex16[17];
    BytesToHex(carte->numSerieLogique, hex16, 8);
    if (format == 0) {
        memcpy(sortie, "0000", 4);
        // Copies 17 characters, the 16 digits and their terminator, after the four zeros: 21 bytes
        // in all.
        memcpy(sortie + 4, hex16, 17);
    } else {
        DecimalTextToU32Be(hex16, sortie);
    }
    return resultat;
}

CodeRetourBrimsel NumSerieLogiqueV2(uint16_t num_lect, uint8_t numero[8])
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Lecture du num\xE9ro de s\xE9rie Logique Orvane 2");
    DonneesCarteV2* carte = CarteV2(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    // Reads through the API path only when the number is unread; unlike NumSerieV2 there is no
    // refresh.
    if (!carte->numSerieLogiqueLu) {
        const CodeRetourBrimsel resultat = LitNumSerie(num_lect, *carte, Voie::Api);
        if (resultat != BRIM_OK) return resultat;
    }
    memcpy(numero, carte->numSerieLogique, 8);
    return BRIM_OK;
}

CodeRetourBrimsel NumEncarV2(uint16_t num_lect, uint16_t* numero)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Recuperation du num\xE9ro encarteur");
    DonneesCarteV2* carte = CarteV2(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    if (!carte->numeroEncarteurLu) {
        uint8_t reponse[0x2D];
        const CodeRetourBrimsel resultat =
            LectureSortante(num_lect, Voie::Api, kLectureEncarteur, ControleEtatV2, reponse);
        if (resultat != BRIM_OK) return resultat;
        // Bytes 25 and 26 each hold two BCD digits: 0x12 and 0x34 give 12 * 100 + 34 = 1234.
        carte->numeroEncarteur = static_cast<uint16_t>(BcdToByte(reponse[25]) * 100 + BcdToByte(reponse[26]));
        carte->numeroEncarteurLu = 1;
    }
    *numero = carte->numeroEncarteur;
    return BRIM_OK;
}

CodeRetourBrimsel LectureTypeCarteV2(uint16_t num_lect, uint8_t* type)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Lecture du type de carte (demo, test, ...)");
    DonneesCarteV2* carte = CarteV2(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    if (!carte->typeCarteLu) {
        uint8_t reponse[1];
        const CodeRetourBrimsel resultat =
            LectureSortante(num_lect, Voie::Api, kLectureTypeCarte, ControleEtatV2, reponse);
        if (resultat != BRIM_OK) return resultat;
        carte->typeCarte = reponse[0];
        carte->typeCarteLu = 1;
    }
    *type = carte->typeCarte;
    return BRIM_OK;
}

CodeRetourBrimsel NumAppliV2(uint16_t num_lect, uint32_t* numero)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Recuperation du num\xE9ro application");
    uint8_t typeCarte = 0;
    CodeRetourBrimsel resultat = LectureTypeCarteV2(num_lect, &typeCarte);
    if (resultat != BRIM_OK) return resultat;
    uint8_t serie[4] = {};
    // Asks for format 1 without a refresh. Its code is returned even when the number below is
    // derived from kept bytes.
    resultat = NumSerieV2(num_lect, serie, 1, 0);
    // Bits 2 to 0 of the first byte and bit 7 of the second make a value from 0 to 15. For
    // example, 0x05 then 0x80 give 5 << 1 | 1 = 11, so type F0 yields 0x3F80 + 11 = 0x3F8B.
    const uint32_t x = static_cast<uint32_t>((serie[0] & 7) << 1 | serie[1] >> 7);
    for (const BaseAppli& base : kBasesAppli)
        if (base.typeCarte == typeCarte) *numero = base.base + x;
    return resultat;
}

int EstAuthAsymetrique(uint16_t num_lect)
{
    uint16_t type = CARTE_INCONNUE;
    // The lookup's code is not tested; type starts as CARTE_INCONNUE, so only a reported
    // CARTE_ORVANE2 goes on to the key lookup.
    TypeCarteParAid(num_lect, &type);
    if (type != CARTE_ORVANE2) return 0;
    uint8_t tag = 0;
    return RechercheEntreeCle(num_lect, "AUTASYM2", &tag) == BRIM_OK ? 1 : 0;
}

void OublieValeursV2(uint16_t num_lect)
{
    DonneesCarteV2* carte = CarteV2(num_lect);
    if (!carte) return;
    // Values and flags are cleared together so the next read of each one goes to the card.
    carte->numeroEncarteur = 0;
    carte->numeroEncarteurLu = 0;
    carte->typeCarte = 0;
    carte->typeCarteLu = 0;
    memset(carte->numSerieLogique, 0, sizeof(carte->numSerieLogique));
    carte->numSerieLogiqueLu = 0;
}
