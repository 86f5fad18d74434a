/*
 * Derives the generation-1 serial number from a manufacturing-zone word already read, or by
 * re-reading a 16-byte block below the mask word. Also hands out what recognition stored: the
 * serial, valeurEncarteur, the application number with its flags, and the mask version.
 */
#include "cardaccess/orvane1/orvane1_values.h"

#include <string.h>

#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/card_reads.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/recognition_codes.h"
#include "trace/category.h"
#include "util/bcd_hex.h"

namespace {

constexpr uint32_t kAppliNumSerieContinu = 0x3FB9;
constexpr uint16_t kDecalageBlocNumSerie = 0x20;
constexpr uint8_t kVersionMasqueIgea = 13;

CodeRetourBrimsel RelectureNumSerieV1(uint16_t num_lect, DonneesCarteV1& carte)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "INFO = R\xE9"
                 "cuperation du num\xE9ro de s\xE9rie");
    // The block lies 0x20 nibbles below the mask word and is read through the module path; its
    // decoded serial overwrites the stored one.
    const uint16_t adresse = static_cast<uint16_t>(carte.motMasque - kDecalageBlocNumSerie);
    const uint8_t entete[5] = {0xBC, 0xB0, static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse), 0x10};
    uint8_t bloc[16];
    const CodeRetourBrimsel resultat = LectureSortante(num_lect, Voie::Module, entete, ControleEtatV1, bloc);
    if (resultat != BRIM_OK) return resultat;
    return NumeroSerieDuBlocV1(bloc, carte.numeroSerie);
}

} // namespace

void NumeroSerieV1DepuisZone(const uint8_t mot[4], const uint8_t appli[2], uint8_t numero[4])
{
    const uint32_t w = ReadU32Be(mot);
    const uint32_t numeroAppli = static_cast<uint32_t>(appli[0] << 8 | appli[1]);
    uint32_t valeur;
    // For application 0x3FB9 the serial is the 25 bits above the word's low 5. Otherwise it has
    // three parts: with appli 0x3F85 and word 0x00000020, bits 5 up give 1, nibble 5 goes to bit
    // 23 and bits 28-29 (0) to bit 27, giving 0x02800001.
    if (numeroAppli == kAppliNumSerieContinu)
        valeur = (w >> 5) & 0x01FFFFFF;
    else
        valeur = ((w >> 5) & 0x7FFFFF) | static_cast<uint32_t>(appli[1] & 0x0F) << 23 | ((w >> 28) & 3) << 27;
    WriteU32Be(valeur, numero);
}
CodeRetourBrimsel NumeroSerieDuBlocV1(const uint8_t bloc[16], uint8_t numero[4])
{
    // Bytes 0-1 carry the application number and bytes 12-15 the serial word; a control bit set in
    // either word is a format error.
    if ((bloc[0] & 0xC0) != 0 || (bloc[12] & 0xC0) != 0) return BRIM_ERR_FORMAT_ZONE;
    NumeroSerieV1DepuisZone(bloc + 12, bloc, numero);
    return BRIM_OK;
}
CodeRetourBrimsel NumSerieV1(uint16_t num_lect, uint8_t* sortie, uint8_t format, uint16_t rafraichir)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "INFO = R\xE9"
                 "cuperation du num\xE9ro de s\xE9rie");
    DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    // With rafraichir 1 the card is read again and the stored serial is replaced before
    // formatting; a failed re-read returns at once and leaves the stored serial.
    if (rafraichir == 1) {
        const CodeRetourBrimsel resultat = RelectureNumSerieV1(num_lect, *carte);
        if (resultat != BRIM_OK) return resultat;
    }
    // Format 0 writes decimal text and format 1 the four raw bytes. Any other format is refused,
    // even after a re-read has already updated the stored serial.
    if (format == 0) {
        BinaryToDecimal(carte->numeroSerie, reinterpret_cast<char*>(sortie), 4, 20);
    } else if (format == 1) {
        memcpy(sortie, carte->numeroSerie, 4);
    } else {
        return BRIM_ERR_PARAMETRE;
    }
    return BRIM_OK;
}
CodeRetourBrimsel NumEncarV1(uint16_t num_lect, uint16_t* numero)
{
    const DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    *numero = carte->valeurEncarteur;
    return BRIM_OK;
}
CodeRetourBrimsel LectureNumAppliV1(uint16_t num_lect, uint32_t* numero, uint8_t drapeaux[6])
{
    const DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    *numero = carte->numeroAppli;
    memcpy(drapeaux, carte->drapeaux, kNombreDrapeauxFabrication);
    return BRIM_OK;
}
CodeRetourBrimsel VersionMasqueV1(uint16_t num_lect, uint16_t* version)
{
    const DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    *version = carte->versionMasque;
    if (*version == kVersionMasqueIgea)
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                     "INFO = R\xE9"
                     "cuperation de la verion du masque : Masque IGEA");
    else
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                     "INFO = R\xE9"
                     "cuperation de la verion du masque : Masque SCOT");
    return BRIM_OK;
}
