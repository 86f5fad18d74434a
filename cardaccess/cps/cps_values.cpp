/*
 * Reads the CPS's serial and issuer numbers with commands whose first byte is 0xA0, sent through
 * L_Entrant or L_SortantCompteur, with each status judged by ControleEtatA0. SelectionneFichierCps
 * sends kSelectionMfA0 and then a selection of the one-byte file. The serial number is kept in the
 * card's recognition data together with its flag, so NumSerieCps goes to the card once per card
 * unless a refresh is asked for. NumEncarCps reads every time and always ends by sending
 * kSelectionMfA0.
 */
#include "cardaccess/cps/cps_values.h"

#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/card_reads.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/core/recognition_codes.h"
#include "util/bcd_hex.h"
#include "util/ber_tlv.h"

namespace {

const uint8_t kSelectionMfA0[7] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};

CodeRetourBrimsel JugeA0(uint16_t num_lect, uint8_t sw1, uint8_t sw2)
{
    return ControleEtatA0(num_lect, sw1, sw2, nullptr);
}

CodeRetourBrimsel EntrantA0(uint16_t num_lect, const uint8_t* commande, uint16_t taille)
{
    uint8_t statut[2] = {};
    uint16_t longueur = sizeof(statut);
    const CodeRetourBrimsel resultat = L_Entrant(num_lect, commande, taille, statut, &longueur);
    if (resultat != BRIM_OK) return resultat;
    // A reply shorter than the two status bytes counts as a module error.
    if (longueur < 2) return BRIM_ERR_MODULE;
    return JugeA0(num_lect, statut[0], statut[1]);
}

CodeRetourBrimsel SelectionneFichierCps(uint16_t num_lect, uint8_t fichier)
{
    CodeRetourBrimsel resultat = EntrantA0(num_lect, kSelectionMfA0, sizeof(kSelectionMfA0));
    if (resultat != BRIM_OK) return resultat;
    // The second selection's identifier is 0x00 followed by `fichier`.
    const uint8_t selection[7] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x00, fichier};
    return EntrantA0(num_lect, selection, sizeof(selection));
}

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
    // The status is the last two bytes of whatever came back.
    resultat = JugeA0(num_lect, reponse[taille - 2], reponse[taille - 1]);
    if (resultat != BRIM_OK) return resultat;
    // The counter is stored once the status passes the judge, even when the checks below then
    // fail.
    carte.compteurNumSerie = compteur;
    if (reponse[taille - 2] != 0x90) return BRIM_ERR_ME1ME2;
    // The header's last byte asks for 0x20 bytes; anything other than 0x20 data bytes plus the
    // status is refused.
    if (taille != 0x20 + 2) return BRIM_ERR_MODULE;
    const uint8_t chemin[3] = {0xE3, 0x81, 0x00};
    const uint8_t* valeur = nullptr;
    uint16_t longueur = 0;
    if (TlvFindPath(reponse, 0x20, chemin, &valeur, &longueur, 1) != 0 || longueur < 5) return BRIM_ERR_FORMAT_TLV;
    // Byte 1 of the value is skipped: the BCD digits come from bytes 0, 2, 3 and 4.
    const uint8_t bcd[4] = {valeur[0], valeur[2], valeur[3], valeur[4]};
    const uint32_t numero = Bcd4ToInt(bcd);
    UIntToDecimalText(numero, carte.texteNumeroSerie, 20);
    WriteU32Be(numero, carte.numeroSerie);
    carte.drapeauxCache[kDrapeauNumSerieCps] = 1;
    return BRIM_OK;
}

} // namespace

CodeRetourBrimsel NumSerieCps(uint16_t num_lect, uint8_t* sortie, uint8_t format, uint16_t rafraichir)
{
    DonneesCarteCps* carte = CarteCps(num_lect);
    if (!carte) return BRIM_ERR_NON_INITIALISE;
    // The format is checked before any card access, so a bad format reads nothing and copies
    // nothing.
    if (format > 1) return BRIM_ERR_PARAMETRE;
    CodeRetourBrimsel resultat = BRIM_OK;
    if (!carte->drapeauxCache[kDrapeauNumSerieCps] || rafraichir == 1) resultat = LitNumSerieCps(num_lect, *carte);
    if (format == 0)
        memcpy(sortie, carte->texteNumeroSerie, sizeof(carte->texteNumeroSerie));
    else
        memcpy(sortie, carte->numeroSerie, 4);
    return resultat;
}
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
        // `valeur` is used only when the TLV search found the item with at least one byte.
        if (resultat == BRIM_OK) *numero = valeur[0];
    }
    const CodeRetourBrimsel retour = EntrantA0(num_lect, kSelectionMfA0, sizeof(kSelectionMfA0));
    // The first failure wins; only when the read succeeded does the final selection's code come
    // back.
    return resultat != BRIM_OK ? resultat : retour;
}
