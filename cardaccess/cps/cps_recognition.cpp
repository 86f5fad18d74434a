// TestCPS: the professional's card (class A0), by the application identifier of its
// EF-DIR. A card left in its insurance directory is brought back to the master file
// once.
#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/card_reads.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/cards/status_judges.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/cps/cps_recognition.h"
#include "trace/category.h"
#include "util/bcd_hex.h"
#include "util/ber_tlv.h"

namespace {

// EF-DIR buffer; it starts zeroed and the AID search scans all 512 bytes, so bytes not read from
// the card stay zero.
constexpr size_t kTailleTamponEfDir = 512;
// Largest chunk one READ BINARY asks for.
constexpr uint16_t kTailleLueMax = 255;
// Path for TlvFindPath: tag 4F inside tag 79, ended by 0.
const uint8_t kCheminAid[3] = {0x79, 0x4F, 0x00};
// Hex text expected for AID bytes 0 to 4; kDebutVersionCps must begin the hex of bytes 6 and 7,
// and byte 5 is not compared.
constexpr const char* kAidCps = "8025000001";
constexpr const char* kDebutVersionCps = "000";

// Sends a command without response data and judges its two status bytes with ControleEtatA0, which
// may set the announced length; fewer than 2 status bytes is a module error.
CodeRetourBrimsel EntrantA0(uint16_t num_lect, const uint8_t* commande, uint16_t taille, uint8_t* longueurAnnoncee)
{
    uint8_t statut[2] = {};
    uint16_t longueur = sizeof(statut);
    const CodeRetourBrimsel resultat = L_Entrant(num_lect, commande, taille, statut, &longueur);
    if (resultat != BRIM_OK) return resultat;
    if (longueur < 2) return BRIM_ERR_MODULE;
    return ControleEtatA0(num_lect, statut[0], statut[1], longueurAnnoncee);
}

CodeRetourBrimsel JugeA0(uint16_t num_lect, uint8_t sw1, uint8_t sw2)
{
    return ControleEtatA0(num_lect, sw1, sw2, nullptr);
}

// SELECT of file 2F 00 in the current directory.
CodeRetourBrimsel SelectionEFDirA0(uint16_t num_lect, uint8_t* longueur)
{
    const uint8_t commande[7] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00};
    return EntrantA0(num_lect, commande, sizeof(commande), longueur);
}

// SELECT of the master file 3F 00, then of EF-DIR from it.
CodeRetourBrimsel SelectionMFEtEFDir(uint16_t num_lect, uint8_t* longueur)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = S\xE9lection du Master File (mode IAS)");
    const uint8_t commande[7] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    const CodeRetourBrimsel resultat = EntrantA0(num_lect, commande, sizeof(commande), longueur);
    if (resultat != BRIM_OK) return resultat;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "INFO = S\xE9lection de l'EFdir \xE0 partir du MF (Deuxi\xE8me tentative)");
    return SelectionEFDirA0(num_lect, longueur);
}

// READ BINARY by chunks of at most 255 bytes; never more than `capacite` bytes.
CodeRetourBrimsel LectureBinaireA0(uint16_t num_lect, uint16_t taille, uint8_t* tampon, size_t capacite)
{
    // A size of 0 reads 256 bytes, and the total is capped at `capacite`: size 600 with 512 bytes
    // of room gives chunks of 255, 255 and 2 at offsets 0, 255 and 510.
    uint32_t reste = taille == 0 ? 256 : taille;
    if (reste > capacite) reste = static_cast<uint32_t>(capacite);
    uint32_t offset = 0;
    while (reste > 0) {
        const uint16_t bloc = reste > kTailleLueMax ? kTailleLueMax : static_cast<uint16_t>(reste);
        // P1-P2 carry the offset, high byte first; P3 the chunk length.
        const uint8_t entete[5] = {0xA0, 0xB0, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset),
                                   static_cast<uint8_t>(bloc)};
        const CodeRetourBrimsel resultat = LectureSortante(num_lect, Voie::Api, entete, JugeA0, tampon + offset);
        if (resultat != BRIM_OK) return resultat;
        offset += bloc;
        reste -= bloc;
    }
    return BRIM_OK;
}

CodeRetourBrimsel ValeurAid(const uint8_t* efDir, const uint8_t** valeur)
{
    uint16_t longueur = 0;
    if (TlvFindPath(efDir, kTailleTamponEfDir, kCheminAid, valeur, &longueur, 1) != 0) return BRIM_ERR_FORMAT_TLV;
    // The AID must be exactly 8 bytes long.
    return longueur == 8 ? BRIM_OK : BRIM_ERR_FORMAT_TLV;
}

// Checks the AID against the CPS values and, on a match, fills the 4-byte state: family, then
// historical bytes 9, 11 and 10 in that order.
CodeRetourBrimsel ControleEFDirCps(uint16_t num_lect, const uint8_t* efDir, const OctetsHistoriques& hb, uint8_t* etat)
{
    const uint8_t* aid = nullptr;
    const CodeRetourBrimsel resultat = ValeurAid(efDir, &aid);
    if (resultat != BRIM_OK) return resultat;
    char debut[11], fin[5];
    BytesToHex(aid, debut, 5);
    BytesToHex(aid + 6, fin, 2);
    // The AID texts are stored before the comparison, so an unrecognised card's texts are kept
    // too.
    if (DonneesCarteCps* carte = CarteCps(num_lect)) {
        memcpy(carte->texteAid, debut, sizeof(debut));
        memcpy(carte->texteAidFin, fin, sizeof(fin));
    }
    if (strcmp(debut, kAidCps) != 0 || strncmp(fin, kDebutVersionCps, 3) != 0) return BRIM_ERR_CARTE_INCONNUE;
    etat[0] = FAMILLE_CPS;
    etat[1] = hb[9];
    etat[2] = hb[11];
    etat[3] = hb[10];
    return BRIM_OK;
}

// The insurance application's directory: A0 00 00 00 22 xx 00 0y.
bool EstEFDirAmo(const uint8_t* efDir)
{
    const uint8_t* v = nullptr;
    if (ValeurAid(efDir, &v) != BRIM_OK) return false;
    return v[0] == 0xA0 && v[1] == 0 && v[2] == 0 && v[3] == 0 && v[4] == 0x22 && v[6] == 0 && v[7] < 0x10;
}

// At most two passes. The first selects EF-DIR where the card stands, going through the master
// file only when that fails; when the file found is the insurance directory, the second pass
// always goes through the master file.
CodeRetourBrimsel Teste(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t* etat)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = TEST CARTE CPS");
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = S\xE9lection de l'EFdir du MF");
    uint8_t annoncee = 0;
    CodeRetourBrimsel resultat = SelectionEFDirA0(num_lect, &annoncee);
    for (int passage = 1;; ++passage) {
        if (resultat != BRIM_OK) resultat = SelectionMFEtEFDir(num_lect, &annoncee);
        if (resultat != BRIM_OK) return resultat;

        // GET RESPONSE for the announced byte count returns the file's parameters.
        const uint8_t entete[5] = {0xA0, 0xC0, 0x00, 0x00, annoncee};
        uint8_t parametres[256];
        resultat = LectureSortante(num_lect, Voie::Api, entete, JugeA0, parametres);
        if (resultat != BRIM_OK) return resultat;
        // File size from bytes 2 and 3, high first: 01 2C gives 300.
        const uint16_t taille = static_cast<uint16_t>(parametres[2] << 8 | parametres[3]);

        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Lecture du fichier EF-DIR");
        uint8_t efDir[kTailleTamponEfDir] = {};
        LectureBinaireA0(num_lect, taille, efDir, sizeof(efDir));

        resultat = ControleEFDirCps(num_lect, efDir, hb, etat);
        // The second pass returns the check's own result, such as BRIM_ERR_CARTE_INCONNUE.
        if (resultat == BRIM_OK || passage == 2) return resultat;
        // A card whose EF-DIR is neither the CPS one nor the insurance directory has no family,
        // with success.
        if (!EstEFDirAmo(efDir)) {
            etat[0] = FAMILLE_AUCUNE;
            return BRIM_OK;
        }
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR,
                     "ERREUR = le fichier EF_DIRAmo a \xE9t\xE9 selectionn\xE9 \xE0 la place de l'EF_DIR");
        resultat = BRIM_ERR_ME1ME2; // back to the master file for the second pass
    }
}

} // namespace

// Traces the test's outcome on exit and returns it unchanged.
CodeRetourBrimsel TestCPS(uint16_t num_lect, const OctetsHistoriques& hb, uint8_t etat[kTailleEtatCarte])
{
    const CodeRetourBrimsel resultat = Teste(num_lect, hb, etat);
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "Test CPS");
    return resultat;
}
