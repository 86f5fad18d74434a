// TestV2: the generation-2 chip, by the application identifiers of its EF-DIR.
#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/core/recognition_codes.h"
#include "cardaccess/orvane2/ias_commands.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/orvane2_recognition.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "trace/category.h"
#include "util/atr.h"

namespace {

// Selection modes given to SelectionIas: the first is used where no control parameters are wanted
// (null buffers), the second where they are read back.
constexpr uint8_t kSansReponse = 0x0C;
constexpr uint8_t kAvecReponse = 0x04;
const uint8_t kEfDir[2] = {0x2F, 0x00};
const uint8_t kMf[2] = {0x3F, 0x00};
// Status words compared with the reader's last one (motEtat) to pick a specific error or to skip
// the retry.
constexpr uint16_t kMotEtat6A81 = 0x6A81;
constexpr uint16_t kMotEtat6E00 = 0x6E00;
// Largest directory taken in one READ BINARY; the answer buffer adds two bytes for the status
// word.
constexpr size_t kTailleEfDirMax = 256;

// Gives 0 when the reader has no data, which matches neither status word tested.
uint16_t MotEtat(uint16_t num_lect)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    return lecteur ? lecteur->motEtat : 0;
}

CodeRetourBrimsel SelectionneEfDir(uint16_t num_lect, uint8_t* fcp, uint16_t* longueur)
{
    return SelectionIas(num_lect, 0x02, kAvecReponse, sizeof(kEfDir), kEfDir, fcp, longueur);
}

// The size (tag 80) among the data objects of the control parameters template 62.
CodeRetourBrimsel TailleDansFcp(const uint8_t* fcp, uint16_t longueur, uint16_t* taille)
{
    if (longueur < 2 || fcp[0] != 0x62) return BRIM_ERR_FCP_EF_DIR;
    // The template's own length byte bounds the walk, clipped to the bytes received. For 62 04 80
    // 02 00 40 the end is 6, tag 80 sits at 2 with two value bytes, and the size read is 0x0040 =
    // 64.
    const size_t fin = static_cast<size_t>(fcp[1]) + 2 < longueur ? static_cast<size_t>(fcp[1]) + 2 : longueur;
    for (size_t position = 2; position + 2 <= fin;) {
        const uint8_t tag = fcp[position];
        const size_t tailleValeur = fcp[position + 1];
        // A data object running past the end stops the walk and gives the FCP error.
        if (tailleValeur > fin - position - 2) break;
        // Only the first two value bytes of tag 80 are used, high byte first.
        if (tag == 0x80 && tailleValeur >= 2) {
            *taille = static_cast<uint16_t>(fcp[position + 2] << 8 | fcp[position + 3]);
            return BRIM_OK;
        }
        position += 2 + tailleValeur;
    }
    return BRIM_ERR_FCP_EF_DIR;
}

void GardeIdentifiant(uint16_t num_lect, const uint8_t* aid, uint16_t longueur)
{
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (!lecteur) return;
    // Clearing first leaves no bytes of a longer earlier identifier; longueur must not exceed the
    // field's size. When both identifiers are in the directory, the second call overwrites the
    // first.
    lecteur->identifiantRepertoire.fill(0);
    memcpy(lecteur->identifiantRepertoire.data(), aid, longueur);
    lecteur->longueurIdentifiantRepertoire = longueur;
}

CodeRetourBrimsel EtatCarteV2(const OctetsHistoriques& hb, uint8_t* etat)
{
    // History bytes 2, 4 and 1 go into etat even when the card is reported invalidated; etat[0]
    // takes the family only when bytes 2 and 4 are not 6A 81.
    etat[1] = hb[2];
    etat[2] = hb[4];
    etat[3] = hb[1];
    if (hb[2] == 0x6A && hb[4] == 0x81) return BRIM_AVERT_INVALIDEE;
    etat[0] = FAMILLE_PUCE_V2;
    return BRIM_OK;
}

CodeRetourBrimsel Teste(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t* etat)
{
    uint16_t taille = 0;
    CodeRetourBrimsel resultat = SelectionEFDir(num_lect, &taille);
    bool trouve = false;
    if (resultat == BRIM_OK) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Lecture du fichier EF-DIR");
        // Le is the size's low byte, so a 256-byte directory is asked for with 00. Sizes above 256
        // are rejected after the read.
        const uint8_t entete[5] = {0x00, 0xB0, 0x00, 0x00, static_cast<uint8_t>(taille & 0xFF)};
        uint8_t reponse[kTailleEfDirMax + 2];
        uint16_t longueur = sizeof(reponse);
        resultat = L_Sortant(num_lect, entete, reponse, &longueur);
        // The status word is the answer's last two bytes; the directory data come before it.
        if (resultat == BRIM_OK && longueur >= 2)
            resultat = ControleEtatV2(num_lect, reponse[longueur - 2], reponse[longueur - 1]);
        // The directory is taken only whole: exactly its size and the status.
        if (resultat == BRIM_OK && (taille > kTailleEfDirMax || longueur != taille + 2)) resultat = BRIM_ERR_MODULE;
        if (resultat == BRIM_OK) {
            // Both identifiers are looked for, and finding either one marks the chip as generation
            // 2.
            if (FindAid(reponse, taille, kAidOrvane2, sizeof(kAidOrvane2))) {
                GardeIdentifiant(num_lect, kAidOrvane2, sizeof(kAidOrvane2));
                trouve = true;
            }
            if (FindAid(reponse, taille, kAidAutreAppli, sizeof(kAidAutreAppli))) {
                GardeIdentifiant(num_lect, kAidAutreAppli, sizeof(kAidAutreAppli));
                trouve = true;
            }
        }
    }
    if (trouve) return EtatCarteV2(hb, etat);
    // Without a match, a last status word of 6A81 gives the test's own code; otherwise the
    // selection or read result stands.
    if (MotEtat(num_lect) == kMotEtat6A81) return BRIM_ERR_TEST_V2_6A81;
    return resultat;
}

} // namespace

CodeRetourBrimsel SelectionEFDir(uint16_t num_lect, uint16_t* taille)
{
    ContexteIasLecteur* contexte = ContexteIas(num_lect);
    if (!contexte) return BRIM_ERR_NON_INITIALISE;
    // A cached application or file selection means the current DF may not be the MF. The MF is
    // selected by name with its result ignored, and the cache is emptied so it no longer describes
    // the card.
    if (contexte->longueurSelectionApplication != 0 || contexte->longueurSelectionFichier != 0) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = S\xE9lection du MF");
        SelectionIas(num_lect, 0x04, kSansReponse, static_cast<uint8_t>(contexte->longueurNomMf), contexte->nomMf,
                     nullptr, nullptr);
        EffaceSelectionsIas(num_lect);
    }
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = S\xE9lection du fichier EF-DIR");
    uint8_t fcp[kTailleReponseIas];
    uint16_t longueur = 0;
    CodeRetourBrimsel resultat = SelectionneEfDir(num_lect, fcp, &longueur);
    // A card answer error with the status 6A81 gets the code specific to EF-DIR.
    if (resultat == BRIM_ERR_ME1ME2 && MotEtat(num_lect) == kMotEtat6A81) resultat = BRIM_ERR_EF_DIR_6A81;
    if (resultat != BRIM_OK) {
        // Codes in the 0x08xx range and a 6E00 status end the attempt. Any other failure retries
        // once, after selecting the MF by its identifier 3F00.
        if ((resultat & 0xFF00) == 0x0800 || MotEtat(num_lect) == kMotEtat6E00) return resultat;
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = S\xE9lection du MF (deuxi\xE8me essai)");
        resultat = SelectionIas(num_lect, 0x00, kSansReponse, sizeof(kMf), kMf, nullptr, nullptr);
        if (resultat == BRIM_OK) resultat = SelectionneEfDir(num_lect, fcp, &longueur);
        if (resultat != BRIM_OK) return resultat;
    }
    // Reached only after a successful EF-DIR selection, on the first try or the second.
    return TailleDansFcp(fcp, longueur, taille);
}

CodeRetourBrimsel ForcageAppletOrvane(uint16_t num_lect)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Forcage applet Orvane");
    // SELECT by name with P1 04, P2 00 and Lc 0C, followed by the five-byte identifier prefix and
    // the seven characters of ORVANE2.
    const uint8_t commande[17] = {0x00, 0xA4, 0x04, 0x00, 0x0C, 0xA0, 0x00, 0x00, 0x02,
                                  0x43, 'O',  'R',  'V',  'A',  'N',  'E',  '2'};
    uint8_t statut[2] = {};
    uint16_t longueur = sizeof(statut);
    // The exchange returns only a status word, which ControleStatutIas judges; fewer than two
    // bytes is a module error.
    CodeRetourBrimsel resultat = L_Entrant(num_lect, commande, sizeof(commande), statut, &longueur);
    if (resultat == BRIM_OK)
        resultat = longueur < 2 ? BRIM_ERR_MODULE : ControleStatutIas(num_lect, statut[0], statut[1]);
    // The card's current DF changed behind the selection cache.
    EffaceSelectionsIas(num_lect);
    // The trace gives the final code in hexadecimal, whether or not the selection succeeded.
    TraceBrimsel(num_lect, LOG4C_PRIORITY_INFO,
                 "For\xE7"
                 "age : %08lXH",
                 static_cast<unsigned long>(resultat));
    return resultat;
}

CodeRetourBrimsel TestV2(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t etat[kTailleEtatCarte])
{
    // Teste does the work; this wrapper only traces the exit code.
    const CodeRetourBrimsel resultat = Teste(num_lect, hb, etat);
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "Test V2");
    return resultat;
}
