/*
 * Sends an outgoing read either through L_Sortant or straight to the reader's module. The data are
 * accepted only when the judge passes the status, SW1 is 90 and the answer length matches P3
 * exactly.
 */
#include "cardaccess/cards/card_reads.h"

#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/reader_functions/reader_modules.h"

namespace {

constexpr size_t kTailleSortantMax = 256 + 2;

CodeRetourBrimsel Envoie(uint16_t num_lect, Voie voie, const uint8_t* entete, uint8_t* reponse, uint16_t* taille)
{
    if (voie == Voie::Api) return L_Sortant(num_lect, entete, reponse, taille);
    const uint8_t type = TypeDuLecteur(num_lect);
    const ModuleLecteur* module = ModuleDuType(type);
    // The direct route serves only TYPE_LECTEUR_GESTIONNAIRE and TYPE_LECTEUR_PCSC readers whose
    // module provides Sortant; any other reader gets 96.
    if (!module || (type != TYPE_LECTEUR_GESTIONNAIRE && type != TYPE_LECTEUR_PCSC) || !module->Sortant)
        return BRIM_ERR_NON_INITIALISE;
    return module->Sortant(num_lect, entete, reponse, taille, nullptr);
}

} // namespace

CodeRetourBrimsel LectureSortante(uint16_t num_lect, Voie voie, const uint8_t entete[5], JugeStatut juge,
                                  uint8_t* donnees)
{
    // A P3 of 0 asks for 256 bytes. With a P3 of 8, the answer must be exactly 10 bytes: the data,
    // then SW1 and SW2.
    const uint16_t attendus = entete[4] == 0 ? 256 : entete[4];
    uint8_t reponse[kTailleSortantMax];
    uint16_t taille = sizeof(reponse);
    CodeRetourBrimsel resultat = Envoie(num_lect, voie, entete, reponse, &taille);
    if (resultat != BRIM_OK) return resultat;
    // A reported size beyond the 258-byte buffer, or too short to hold a status, is a module
    // error, raised before any byte is read.
    if (taille < 2 || taille > sizeof(reponse)) return BRIM_ERR_MODULE;
    const uint8_t sw1 = reponse[taille - 2], sw2 = reponse[taille - 1];
    resultat = juge(num_lect, sw1, sw2);
    if (resultat != BRIM_OK) return resultat;
    // SW1 90 is the one status that comes with data (90 x0 for the generation-1 card).
    if (sw1 != 0x90) return BRIM_ERR_ME1ME2;
    if (taille != attendus + 2) return BRIM_ERR_MODULE;
    memcpy(donnees, reponse, attendus);
    return BRIM_OK;
}
