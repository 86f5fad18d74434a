/*
 * Reads and reports card identifiers of two card kinds, V1 and CPS, for a reader number. V1
 * answers come from the per-reader DonneesCarteV1 that CarteV1 returns. Only the serial number is
 * ever read from the card again: a 16-byte block is read at motMasque minus 0x20, and
 * NumeroSerieDuBlocV1 turns it into four big-endian bytes. CPS answers go to the card, the serial
 * number only until a cache flag is set. Each CPS read selects a file after kSelectionMfA0, judges
 * the status words with ControleEtatA0 and searches the data as BER-TLV. The first failing step's
 * CodeRetourBrimsel is returned.
 */
#include "cardaccess/recognition/serial_numbers.h"

#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/card_reads.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/recognition_codes.h"
#include "trace/category.h"
#include "util/bcd_hex.h"
#include "util/ber_tlv.h"

namespace {

constexpr uint32_t kAppliNumSerieContinu = 0x3FB9;
constexpr uint16_t kDecalageBlocNumSerie = 0x20;
constexpr uint8_t kVersionMasqueIgea = 13;
const uint8_t kSelectionMfA0[7] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};

// Judges a status pair with ControleEtatA0 and no extra output, so every CPS step shares one
// judgement.
CodeRetourBrimsel JugeA0(uint16_t num_lect, uint8_t sw1, uint8_t sw2)
{
    return ControleEtatA0(num_lect, sw1, sw2, nullptr);
}

// Sends a command that brings back only status bytes. A transport failure from L_Entrant is
// returned as is, and a reply shorter than two bytes is BRIM_ERR_MODULE before any judgement.
CodeRetourBrimsel EntrantA0(uint16_t num_lect, const uint8_t* commande, uint16_t taille)
{
    uint8_t statut[2] = {};
    uint16_t longueur = sizeof(statut);
    const CodeRetourBrimsel resultat = L_Entrant(num_lect, commande, taille, statut, &longueur);
    if (resultat != BRIM_OK) return resultat;
    if (longueur < 2) return BRIM_ERR_MODULE;
    return JugeA0(num_lect, statut[0], statut[1]);
}

// The second command, ending in `fichier`, is sent only after kSelectionMfA0 has succeeded.
CodeRetourBrimsel SelectionneFichierCps(uint16_t num_lect, uint8_t fichier)
{
    CodeRetourBrimsel resultat = EntrantA0(num_lect, kSelectionMfA0, sizeof(kSelectionMfA0));
    if (resultat != BRIM_OK) return resultat;
    const uint8_t selection[7] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x00, fichier};
    return EntrantA0(num_lect, selection, sizeof(selection));
}

// Overwrites carte.numeroSerie only when the block passes NumeroSerieDuBlocV1; a failed read
// leaves the cached number untouched.
CodeRetourBrimsel RelectureNumSerieV1(uint16_t num_lect, DonneesCarteV1& carte)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = R\xE9" "cuperation du num\xE9ro de s\xE9rie");
    // The 16-bit subtraction wraps: motMasque 0x0100 gives 0x00E0, and 0x0010 would give 0xFFF0.
    // The address goes high byte first into the header, and the last header byte, 0x10, equals the
    // 16 bytes of bloc.
    const uint16_t adresse = static_cast<uint16_t>(carte.motMasque - kDecalageBlocNumSerie);
    const uint8_t entete[5] = {0xBC, 0xB0, static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse), 0x10};
    uint8_t bloc[16];
    const CodeRetourBrimsel resultat = LectureSortante(num_lect, Voie::Module, entete, ControleEtatV1, bloc);
    if (resultat != BRIM_OK) return resultat;
    return NumeroSerieDuBlocV1(bloc, carte.numeroSerie);
}

// Selects file 0x03, reads it and caches the serial number as text and as bytes; the cache flag is
// set only when every check passes.
CodeRetourBrimsel LitNumSerieCps(uint16_t num_lect, DonneesCarteCps& carte)
{
    CodeRetourBrimsel resultat = SelectionneFichierCps(num_lect, 0x03);
    if (resultat != BRIM_OK) return resultat;
    const uint8_t entete[5] = {0xA0, 0xB0, 0x00, 0x00, 0x20};
    uint8_t reponse[256 + 2];
    uint16_t taille = sizeof(reponse);
    uint16_t compteur = 0;
    resultat = L_SortantCompteur(num_lect, entete, reponse, &taille, &compteur);
    if (resultat != BRIM_OK) return resultat;
    if (taille < 2) return BRIM_ERR_MODULE;
    // The status pair is the last two bytes, whatever length came back. When JugeA0 accepts it,
    // the counter is stored, yet any SW1 other than 0x90 still ends in BRIM_ERR_ME1ME2.
    resultat = JugeA0(num_lect, reponse[taille - 2], reponse[taille - 1]);
    if (resultat != BRIM_OK) return resultat;
    carte.compteurNumSerie = compteur;
    if (reponse[taille - 2] != 0x90) return BRIM_ERR_ME1ME2;
    // Exactly 0x20 data bytes plus two status bytes are accepted, so the TLV search sees only the
    // data part.
    if (taille != 0x20 + 2) return BRIM_ERR_MODULE;
    const uint8_t chemin[3] = {0xE3, 0x81, 0x00};
    const uint8_t* valeur = nullptr;
    uint16_t longueur = 0;
    // A value shorter than five bytes is refused, which keeps valeur[4] in range below.
    if (TlvFindPath(reponse, 0x20, chemin, &valeur, &longueur, 1) != 0 || longueur < 5) return BRIM_ERR_FORMAT_TLV;
    // Byte 1 of the value is skipped; bytes 0, 2, 3 and 4 are read as four BCD bytes forming one
    // decimal number.
    const uint8_t bcd[4] = {valeur[0], valeur[2], valeur[3], valeur[4]};
    const uint32_t numero = Bcd4ToInt(bcd);
    UIntToDecimalText(numero, carte.texteNumeroSerie, 20);
    WriteU32Be(numero, carte.numeroSerie);
    carte.drapeauxCache[kDrapeauNumSerieCps] = 1;
    return BRIM_OK;
}

} // namespace

// Builds a 32-bit number from the zone word, read big-endian, and the two-byte application number.
// When the application number equals kAppliNumSerieContinu, the result is bits 5 to 29 of the
// word. Otherwise bits 5 to 27 fill bits 0 to 22, the low nibble of appli[1] fills bits 23 to 26,
// and word bits 28 and 29 fill bits 27 and 28. Example: word 0x12345678 with appli {0x01, 0x25}
// gives 0x0011A2B3 | 0x02800000 | 0x08000000 = 0x0A91A2B3.
void NumeroSerieV1DepuisZone(const uint8_t mot[4], const uint8_t appli[2], uint8_t numero[4])
{
    const uint32_t w = ReadU32Be(mot);
    const uint32_t numeroAppli = static_cast<uint32_t>(appli[0] << 8 | appli[1]);
    uint32_t valeur;
    if (numeroAppli == kAppliNumSerieContinu)
        valeur = (w >> 5) & 0x01FFFFFF;
    else
        valeur = ((w >> 5) & 0x7FFFFF) | static_cast<uint32_t>(appli[1] & 0x0F) << 23 | ((w >> 28) & 3) << 27;
    WriteU32Be(valeur, numero);
}

// The application number is bytes 0 and 1 and the zone word bytes 12 to 15. A top-two-bit set in
// byte 0 or byte 12 gives BRIM_ERR_FORMAT_ZONE and leaves `numero` unwritten.
CodeRetourBrimsel NumeroSerieDuBlocV1(const uint8_t bloc[16], uint8_t numero[4])
{
    if ((bloc[0] & 0xC0) != 0 || (bloc[12] & 0xC0) != 0) return BRIM_ERR_FORMAT_ZONE;
    NumeroSerieV1DepuisZone(bloc + 12, bloc, numero);
    return BRIM_OK;
}

// The card is read again only when `rafraichir` is 1; any other value answers the cached number.
CodeRetourBrimsel NumSerieV1(uint16_t num_lect, uint8_t* sortie, uint8_t format, uint16_t rafraichir)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = R\xE9" "cuperation du num\xE9ro de s\xE9rie");
    DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    if (rafraichir == 1) {
        const CodeRetourBrimsel resultat = RelectureNumSerieV1(num_lect, *carte);
        if (resultat != BRIM_OK) return resultat;
    }
    // Format 0 writes decimal text of the four bytes in at most 20 characters, format 1 the raw
    // bytes. The format is checked after the refresh, so a bad format still reads the card before
    // BRIM_ERR_PARAMETRE.
    if (format == 0) {
        BinaryToDecimal(carte->numeroSerie, reinterpret_cast<char*>(sortie), 4, 20);
    } else if (format == 1) {
        memcpy(sortie, carte->numeroSerie, 4);
    } else {
        return BRIM_ERR_PARAMETRE;
    }
    return BRIM_OK;
}

// Unlike the V1 path, the format is checked before any card access. The card is read when the
// cache flag is clear or `rafraichir` is 1.
CodeRetourBrimsel NumSerieCps(uint16_t num_lect, uint8_t* sortie, uint8_t format, uint16_t rafraichir)
{
    DonneesCarteCps* carte = CarteCps(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    if (format > 1) return BRIM_ERR_PARAMETRE;
    CodeRetourBrimsel resultat = BRIM_OK;
    if (!carte->drapeauxCache[kDrapeauNumSerieCps] || rafraichir == 1) resultat = LitNumSerieCps(num_lect, *carte);
    // The cached fields are copied whatever LitNumSerieCps returned, and its code is the answer.
    // Format 0 copies the whole texteNumeroSerie field, so `sortie` must hold its full size.
    if (format == 0)
        memcpy(sortie, carte->texteNumeroSerie, sizeof(carte->texteNumeroSerie));
    else
        memcpy(sortie, carte->numeroSerie, 4);
    return resultat;
}

// Answers the cached valeurEncarteur without touching the card.
CodeRetourBrimsel NumEncarV1(uint16_t num_lect, uint16_t* numero)
{
    const DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    *numero = carte->valeurEncarteur;
    return BRIM_OK;
}

// Selects file 0x02, reads its 16 bytes through the Api channel and answers the first byte of the
// value at the TLV path.
CodeRetourBrimsel NumEncarCps(uint16_t num_lect, uint16_t* numero)
{
    CodeRetourBrimsel resultat = SelectionneFichierCps(num_lect, 0x02);
    if (resultat == BRIM_OK) {
        const uint8_t entete[5] = {0xA0, 0xB0, 0x00, 0x00, 0x10};
        uint8_t fichier[16];
        resultat = LectureSortante(num_lect, Voie::Api, entete, JugeA0, fichier);
        const uint8_t chemin[3] = {0xE1, 0x80, 0x00};
        const uint8_t* valeur = nullptr;
        uint16_t longueur = 0;
        if (resultat == BRIM_OK &&
            (TlvFindPath(fichier, sizeof(fichier), chemin, &valeur, &longueur, 1) != 0 || longueur < 1))
            resultat = BRIM_ERR_FORMAT_TLV;
        if (resultat == BRIM_OK) *numero = valeur[0];
    }
    // kSelectionMfA0 is sent again whether or not the read worked. An error from the read path
    // takes precedence, and this selection's code is the answer only when the read path succeeded.
    const CodeRetourBrimsel retour = EntrantA0(num_lect, kSelectionMfA0, sizeof(kSelectionMfA0));
    return resultat != BRIM_OK ? resultat : retour;
}

// Answers cached values only, copying kNombreDrapeauxFabrication flag bytes into `drapeaux`.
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
    // Only the trace depends on the version: 13 (kVersionMasqueIgea) gets one label, any other
    // value the other.
    if (*version == kVersionMasqueIgea)
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = R\xE9" "cuperation de la verion du masque : Masque IGEA");
    else
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = R\xE9" "cuperation de la verion du masque : Masque SCOT");
    return BRIM_OK;
}
