/*
 * Builds the generation-2 chip's commands and sends them through L_Entrant, L_Sortant or
 * L_SortantCompteur. ControleStatutIas judges every status word and also stores it in the reader's
 * data. Commands carrying data get back only SW1 SW2, so EntrantAvecReponse requires 61 xx and
 * fetches the answer with GetResponseIas. Reads copy nothing to the caller unless the reply holds
 * exactly the expected data bytes plus the status; otherwise they answer BRIM_ERR_MODULE.
 * LectureBinaireParBlocs splits long reads into READ BINARY commands of at most 248 bytes.
 */
#include "cardaccess/orvane2/ias_commands.h"

#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "trace/category.h"

namespace {

constexpr uint8_t kClasse = 0x00;
constexpr uint8_t kInsGetResponse = 0xC0;
constexpr uint8_t kInsReadBinary = 0xB0;
constexpr uint8_t kSw1DonneesPretes = 0x61;
// Header and at most 256 data bytes.
constexpr size_t kTailleCommandeMax = 5 + 256;
// Data and SW1 SW2 of an outgoing instruction.
constexpr size_t kTailleSortantMax = 256 + 2;

bool EstSucces(uint8_t sw1, uint8_t sw2)
{
    return sw1 == 0x90 && sw2 == 0x00;
}

// Sends an incoming instruction and judges its status; sw1/sw2 get the status.
CodeRetourBrimsel EnvoieEntrant(uint16_t num_lect, const uint8_t* commande, uint16_t taille, uint8_t* sw1, uint8_t* sw2)
{
    uint8_t statut[2] = {};
    uint16_t longueur = sizeof(statut);
    CodeRetourBrimsel resultat = L_Entrant(num_lect, commande, taille, statut, &longueur);
    if (resultat != BRIM_OK) return resultat;
    // A reply shorter than two bytes carries no status word, so it is a reader-side error rather
    // than a card status.
    if (longueur < 2) return BRIM_ERR_MODULE;
    *sw1 = statut[0];
    *sw2 = statut[1];
    return ControleStatutIas(num_lect, statut[0], statut[1]);
}

// An instruction whose answer comes by GET RESPONSE after 61 xx.
CodeRetourBrimsel EntrantAvecReponse(uint16_t num_lect, const uint8_t* commande, uint16_t taille, uint8_t* reponse,
                                     uint16_t* longueurReponse)
{
    uint8_t sw1 = 0, sw2 = 0;
    const CodeRetourBrimsel resultat = EnvoieEntrant(num_lect, commande, taille, &sw1, &sw2);
    if (resultat != BRIM_OK) return resultat;
    // The judge also lets 90 00, 63 xx and 6C xx through. Only 61 xx announces answer data here,
    // so the others give BRIM_ERR_ME1ME2.
    if (sw1 != kSw1DonneesPretes) return BRIM_ERR_ME1ME2;
    return GetResponseIas(num_lect, sw2, reponse, longueurReponse);
}

// Header then data: the command bytes in `commande`, their count returned.
uint16_t Compose(uint8_t* commande, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* donnees, uint16_t longueur)
{
    commande[0] = kClasse;
    commande[1] = ins;
    commande[2] = p1;
    commande[3] = p2;
    // The caller's buffer must hold 5 + longueur bytes, such as LectureSdo's 15 bytes for its
    // 10-byte reference.
    commande[4] = static_cast<uint8_t>(longueur); // 256 goes out as 00
    if (longueur) memcpy(commande + 5, donnees, longueur);
    return static_cast<uint16_t>(5 + longueur);
}

} // namespace

CodeRetourBrimsel ControleStatutIas(uint16_t num_lect, uint8_t sw1, uint8_t sw2)
{
    // For example, 6A 82 becomes the word 0x6A82, which is traced, stored in the reader's data and
    // answered with 32.
    const uint16_t mot = static_cast<uint16_t>(sw1 << 8 | sw2);
    if (!EstSucces(sw1, sw2)) TracePcsc("\t\tEtat = %04lXH", static_cast<unsigned long>(mot));
    if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect)) lecteur->motEtat = mot;
    // Statuses 61, 63 and 6C pass here, and each caller decides what they mean. Callers that need
    // data test again for 90 00.
    if (EstSucces(sw1, sw2) || sw1 == 0x61 || sw1 == 0x63 || sw1 == 0x6C) return BRIM_OK;
    return BRIM_ERR_ME1ME2;
}

CodeRetourBrimsel GetResponseIas(uint16_t num_lect, uint8_t le, uint8_t* reponse, uint16_t* longueur)
{
    const uint8_t entete[5] = {kClasse, kInsGetResponse, 0x00, 0x00, le};
    // For example, le 0x20 expects 34 bytes from the reader: 32 data bytes and the status.
    const uint16_t attendus = le == 0 ? 256 : le;
    uint8_t tampon[kTailleSortantMax];
    uint16_t taille = sizeof(tampon);
    CodeRetourBrimsel resultat = L_Sortant(num_lect, entete, tampon, &taille);
    if (resultat != BRIM_OK) return resultat;
    if (taille < 2) return BRIM_ERR_MODULE;
    const uint8_t sw1 = tampon[taille - 2], sw2 = tampon[taille - 1];
    resultat = ControleStatutIas(num_lect, sw1, sw2);
    if (resultat != BRIM_OK) return resultat;
    // A status the judge accepted that is not 90 00 (61, 63 or 6C xx) gives no data.
    if (!EstSucces(sw1, sw2)) return BRIM_ERR_ME1ME2;
    if (taille != attendus + 2) return BRIM_ERR_MODULE;
    if (reponse) memcpy(reponse, tampon, attendus);
    if (longueur) *longueur = attendus;
    return BRIM_OK;
}

CodeRetourBrimsel LectureBinaireIas(uint16_t num_lect, uint16_t offset, uint16_t longueur, uint8_t* tampon)
{
    // A length of 256 goes out as Le 00 through the cast to one byte.
    if (longueur == 0 || longueur > 256 || !tampon) return BRIM_ERR_PARAMETRE;
    const uint8_t entete[5] = {kClasse, kInsReadBinary, static_cast<uint8_t>(offset >> 8),
                               static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(longueur)};
    uint8_t reponse[kTailleSortantMax];
    uint16_t taille = sizeof(reponse);
    CodeRetourBrimsel resultat = L_Sortant(num_lect, entete, reponse, &taille);
    if (resultat != BRIM_OK) return resultat;
    if (taille < 2) return BRIM_ERR_MODULE;
    resultat = ControleStatutIas(num_lect, reponse[taille - 2], reponse[taille - 1]);
    if (resultat != BRIM_OK) return resultat;
    // A short answer, even one ending 90 00, is refused whole, and the caller's buffer is not
    // written.
    if (taille != longueur + 2) return BRIM_ERR_MODULE;
    memcpy(tampon, reponse, longueur);
    return BRIM_OK;
}

CodeRetourBrimsel LectureBinaireParBlocs(uint16_t num_lect, uint32_t debut, uint32_t fin, uint8_t* tampon)
{
    for (uint32_t offset = debut; offset < fin;) {
        // For example, debut 20 and fin 600 give reads of 248 at 20, 248 at 268 and 84 at 516.
        // Each lands at its own offset, so `tampon` must hold `fin` bytes.
        const uint32_t bloc = fin - offset < kTailleBlocLecture ? fin - offset : kTailleBlocLecture;
        const CodeRetourBrimsel resultat =
            LectureBinaireIas(num_lect, static_cast<uint16_t>(offset), static_cast<uint16_t>(bloc), tampon + offset);
        if (resultat != BRIM_OK) return resultat;
        offset += bloc;
    }
    return BRIM_OK;
}

CodeRetourBrimsel LectureNumSerieLogiqueIas(uint16_t num_lect, uint8_t numero[8], uint16_t* compteur)
{
    const uint8_t entete[5] = {kClasse, 0xCA, 0x02, 0x5A, 0x08};
    uint8_t reponse[kTailleSortantMax];
    uint16_t taille = sizeof(reponse);
    uint16_t compteurLu = 0;
    CodeRetourBrimsel resultat = L_SortantCompteur(num_lect, entete, reponse, &taille, &compteurLu);
    if (resultat != BRIM_OK) return resultat;
    if (taille < 2) return BRIM_ERR_MODULE;
    resultat = ControleStatutIas(num_lect, reponse[taille - 2], reponse[taille - 1]);
    if (resultat != BRIM_OK) return resultat;
    // The number is taken only from a complete answer with 90 00.
    if (!EstSucces(reponse[taille - 2], reponse[taille - 1])) return BRIM_ERR_ME1ME2;
    if (taille != 8 + 2) return BRIM_ERR_MODULE;
    memcpy(numero, reponse, 8);
    if (compteur) *compteur = compteurLu;
    return BRIM_OK;
}

CodeRetourBrimsel LectureSdo(uint16_t num_lect, const uint8_t reference[10], uint8_t* reponse, uint16_t* longueur)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = GET DATA SDO");
    // The buffer holds the 5 header bytes plus the 10-byte reference.
    uint8_t commande[5 + 10];
    const uint16_t taille = Compose(commande, 0xCB, 0x3F, 0xFF, reference, 10);
    return EntrantAvecReponse(num_lect, commande, taille, reponse, longueur);
}

CodeRetourBrimsel RestaurationEnvironnementSecurite(uint16_t num_lect, uint8_t se)
{
    // The command is five bytes ending in 00, with no data. Only the status matters, and the local
    // sw1 and sw2 are discarded.
    const uint8_t commande[5] = {kClasse, 0x22, 0xF3, se, 0x00};
    uint8_t sw1 = 0, sw2 = 0;
    return EnvoieEntrant(num_lect, commande, sizeof(commande), &sw1, &sw2);
}

CodeRetourBrimsel AuthentificationInterne(uint16_t num_lect, uint8_t p1, const uint8_t* premier, uint16_t longueur,
                                          const uint8_t* second, uint8_t* reponse, uint16_t* longueurReponse)
{
    uint8_t donnees[256];
    uint16_t tailleDonnees = 0;
    // With `second`, exactly 8 bytes are taken from each pointer and `longueur` is not used, so
    // both pointers must point to 8 readable bytes.
    if (second) {
        memcpy(donnees, premier, 8);
        memcpy(donnees + 8, second, 8);
        tailleDonnees = 16;
    } else {
        if (!premier || longueur == 0 || longueur > sizeof(donnees)) return BRIM_ERR_PARAMETRE;
        // The length rule is only traced; the command is sent either way.
        if ((p1 == 0x0B && longueur % 8 != 0) || (p1 == 0x00 && longueur % 16 != 0))
            TracePcsc("La longueur de l'al\xE9"
                      "a doit \xEAtre multiple de 8 pour TDES et de 16 pour AES");
        memcpy(donnees, premier, longueur);
        tailleDonnees = longueur;
    }
    uint8_t commande[kTailleCommandeMax];
    const uint16_t taille = Compose(commande, 0x88, p1, 0x00, donnees, tailleDonnees);
    return EntrantAvecReponse(num_lect, commande, taille, reponse, longueurReponse);
}

CodeRetourBrimsel CalculSommeControle(uint16_t num_lect, const uint8_t* donnees, uint16_t longueur, uint8_t* reponse,
                                      uint16_t* longueurReponse)
{
    // 256 is allowed: Compose sends Lc 00, and the 261-byte command buffer holds it.
    if (longueur > 256) return BRIM_ERR_PARAMETRE;
    if (!donnees || longueur == 0) return BRIM_ERR_PARAMETRE;
    uint8_t commande[kTailleCommandeMax];
    const uint16_t taille = Compose(commande, 0x2A, 0x8E, 0x80, donnees, longueur);
    return EntrantAvecReponse(num_lect, commande, taille, reponse, longueurReponse);
}

CodeRetourBrimsel ControleEtatV2(uint16_t num_lect, uint8_t sw1, uint8_t sw2)
{
    // The judge runs first so the status word is traced and stored whatever it is. Apart from 6A
    // 88, its answer is returned unchanged.
    const CodeRetourBrimsel resultat = ControleStatutIas(num_lect, sw1, sw2);
    if (sw1 == 0x6A && sw2 == 0x88) return BRIM_ERR_ME1ME2;
    return resultat;
}
