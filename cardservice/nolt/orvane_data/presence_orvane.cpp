/*
 * Checks a reader for an Orvane card and tells whether it is the card the caller last saw.
 * ControlePresenceCarteOrvaneNolt finds the reader resource, opens an exclusive session, starts
 * the card and rejects it on the start's warning bits. It then reads the serial text by card type:
 * the text kept for generation 1, or a logical serial number fetched by a raw command for
 * generation 2. EtatSelonNumeroSerie sets the state, either handing the text back or comparing
 * through MemeNumeroSerie.
 */
#include "cardservice/nolt/orvane_data/presence_orvane.h"

#include <string.h>

#include <string>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/orvane_data/acces_carte.h"
#include "cardservice/nolt/orvane_data/appels_carte.h"
#include "util/bcd_hex.h"

namespace {

constexpr uint16_t kFormatTexte = 0;
constexpr CodeRetourBrimsel kCarteArrachee = 67;
const uint8_t kLectureNumSerieLogique[5] = {0x00, 0xCA, 0x02, 0x5A, 0x08};
constexpr uint16_t kLongueurNumSerieLogique = 8;

void Etat(uint8_t* etat, uint8_t valeur, const char* trace)
{
    *etat = valeur;
    NoltDebug("%s", trace);
}

void EtatInconnu(uint8_t* etat)
{
    Etat(etat, ETAT_CARTE_INCONNU, "pucEtatCarte = ETAT_CARTE_INCONNU (0xFF)");
}

std::string Complete(const char* texte)
{
    // At most 255 characters are read, so an unterminated 256-byte caller buffer is never overrun.
    // Shorter texts are left-padded with '0' to 20 characters, so "123" becomes seventeen zeros
    // and then "123". A text of 20 or more characters is kept as it is.
    const std::string lu(texte, strnlen(texte, kTailleTamponNumSerie - 1));
    return lu.size() >= kLongueurNumSerie ? lu : std::string(kLongueurNumSerie - lu.size(), '0') + lu;
}

// The serial-number text that card recognition kept for a generation-1 card.
CodeRetourBrimsel NumSerieOrvane1(uint16_t num, char texte[kLongueurNumSerie + 1])
{
    uint8_t numero[kLongueurNumSerie + 1] = {};
    const CodeRetourBrimsel code = AppelCarte("C_NumSerie", [&] { return C_NumSerie(num, numero, kFormatTexte); });
    // The 21 bytes are copied only on success; the NUL at index 20 is forced in every case so the
    // text stays bounded.
    if (code == 0) memcpy(texte, numero, kLongueurNumSerie + 1);
    texte[kLongueurNumSerie] = '\0';
    return code;
}

// "0000" and the logical serial number read from a generation-2 card.
CodeRetourBrimsel NumSerieOrvane2(uint16_t num, char texte[kLongueurNumSerie + 1])
{
    uint8_t reponse[kLongueurNumSerieLogique + 2] = {};
    uint16_t longueur = sizeof reponse;
    CodeRetourBrimsel code =
        AppelCarte("L_Sortant", [&] { return L_Sortant(num, kLectureNumSerieLogique, reponse, &longueur); });
    if (code != 0) return code;
    // The answer must be exactly the 8 serial bytes plus two trailing bytes: the first trailing
    // byte 0x90, the second with its low four bits clear. Any other length or trailer gives
    // BRIM_ERR_ME1ME2.
    if (longueur != sizeof reponse || reponse[kLongueurNumSerieLogique] != 0x90 ||
        (reponse[kLongueurNumSerieLogique + 1] & 0x0F) != 0)
        return BRIM_ERR_ME1ME2;
    memcpy(texte, "0000", 4);
    // The 8 bytes become 16 hexadecimal characters after the four zeros, giving the same
    // 20-character width as generation 1.
    BytesToHex(reponse, texte + 4, kLongueurNumSerieLogique);
    return 0;
}

} // namespace

void EtatSelonNumeroSerie(const char* lu, char* numSerie, bool (*meme)(const char* donne, const char* lu),
                          uint8_t* etat)
{
    if (numSerie[0] == '\0') {
        NoltDebug("On renseigne le numero de serie");
        // Copies at most 20 characters and the byte after them, then forces the NUL at index 20,
        // so a `lu` longer than 20 still yields a bounded text.
        memcpy(numSerie, lu, strnlen(lu, kLongueurNumSerie) + 1);
        numSerie[kLongueurNumSerie] = '\0';
        NoltDebug("num\xE9ro de s\xE9rie de la carte = %s", numSerie);
        *etat = ETAT_NUMERO_SERIE_RENDU;
        return;
    }
    NoltDebug("num\xE9ro de s\xE9rie lu = %s", lu);
    NoltDebug("num\xE9ro de s\xE9rie pass\xE9 en param\xE8tre = %.255s", numSerie);
    // `meme` receives the caller's text first and the card's text second.
    if (meme(numSerie, lu))
        Etat(etat, CARTE_PRESENTE_IDENTIQUE, "pucEtatCarte = CARTE_PRESENTE_IDENTIQUE (0x01)");
    else
        Etat(etat, CARTE_PRESENTE_DIFFERENTE, "pucEtatCarte = CARTE_PRESENTE_DIFFERENTE (0x02)");
}

bool MemeNumeroSerie(const char* a, const char* b)
{
    return Complete(a) == Complete(b);
}

NOLT_ERROR ControlePresenceCarteOrvaneNolt(const char* ressource, char* numSerie, uint8_t* etat)
{
    NoltEntree("[ControlePresenceCarteOrvaneNolt]");
    // Both outputs are checked before any reader is touched, so only the entry and exit traces
    // happen.
    if (!numSerie || !etat) {
        NoltSortie("[ControlePresenceCarteOrvaneNolt]");
        return NOLT_ERR_PARAM_NULL;
    }
    InfosLecteur infos{};
    uint16_t num = 0;
    // Set once the state is written for a rejected or non-Orvane card, so the final state mapping
    // leaves that state alone.
    bool etatEcrit = false;
    NOLT_ERROR code = rechercheRessource(ressource, kTypeOrvane, &infos);
    if (code != 0) {
        NoltDebug(">rechercheRessource usRet= 0x%hx", code);
    } else {
        code = initLecteurNolt(infos.mode_acces, kTypeOrvane, infos.nom, &num);
        if (NoltSucces(code)) code = ouvrirSessionExclu(num, 1);
    }

    char lu[kLongueurNumSerie + 1] = {};
    if (NoltSucces(code)) {
        code = AppelCarte("M_Mst", [&] { return M_Mst(num, nullptr); });
        // Only a raw card-access code that counts as success is tested for warning bits; a NOLT
        // code from the earlier steps passes through untested.
        if (!NoltEstCodeNolt(code) && NoltSucces(code) && AvertissementsRejet(code)) {
            // The card start's warning bits say the card is unusable: an invalid
            // Orvane card of unknown state, not a success the layer above would read.
            NoltErreur("Carte orvane invalide");
            code = NOLT_ERR_ORV_INVALIDE;
            EtatInconnu(etat);
            etatEcrit = true;
        }
    }
    // Skipped when the card was already rejected or an earlier step failed; that failure code then
    // flows to the mapping below.
    if (!etatEcrit && NoltSucces(code)) {
        uint16_t type = 0;
        code = AppelCarte("M_TypeCarte", [&] { return M_TypeCarte(num, &type); });
        if (NoltSucces(code)) {
            if (type == kTypeOrvane1) {
                NoltDebug("la carte est de type orvane 1");
                code = NumSerieOrvane1(num, lu);
            } else if (type == kTypeOrvane2) {
                NoltDebug("la carte est de type orvane 2");
                code = NumSerieOrvane2(num, lu);
            } else {
                NoltDebug("La carte pr\xE9sente n'est pas une carte orvane");
                code = NOLT_ERR_PAS_ORVANE;
                EtatInconnu(etat);
                etatEcrit = true;
            }
        }
    }

    // Maps the outcome to a state. Code 0 hands back or compares the serial text.
    // BRIM_ERR_CARTE_ABSENTE, code 67, NOLT_ERR_CARTE_ABS and NOLT_ERR_ORV_ABS all become
    // NOLT_ERR_ORV_ABS with state 3. Any other failure, a failed resource search included, gives
    // state 0xFF.
    if (!etatEcrit) {
        if (code == 0) {
            EtatSelonNumeroSerie(lu, numSerie, MemeNumeroSerie, etat);
        } else if (NoltErreurCarte(code, BRIM_ERR_CARTE_ABSENTE) || NoltErreurCarte(code, kCarteArrachee) ||
                   code == NOLT_ERR_CARTE_ABS || code == NOLT_ERR_ORV_ABS) {
            code = NOLT_ERR_ORV_ABS;
            Etat(etat, CARTE_ABSENTE, "pucEtatCarte = CARTE_ABSENTE (0x03)");
        } else {
            // After BRIM_ERR_ME1ME2, M_Off is called on the card and its result is ignored.
            if (NoltErreurCarte(code, BRIM_ERR_ME1ME2)) AppelCarte("M_Off", [&] { return M_Off(num); });
            EtatInconnu(etat);
        }
    }

    // Only card-access codes are converted, as for a card not yet known; NOLT codes such as
    // NOLT_ERR_ORV_ABS are returned unchanged.
    if (!NoltEstCodeNolt(code)) {
        NoltDebug("le code erreur brimsel a convertir en erreur NOLT :0x%hx", code);
        code = usConvCRBRM_CRNOLT(code, num, kConvCarteInconnue, 0);
        if (code != 0) NoltErreur("code retour de la fonction usConvCRBRM_CRNOLT est :0x%hx", code);
    }
    // Exclusivity is released only when a reader number was obtained.
    if (num != 0) NoltFinExclu(num);
    NoltSortie("[ControlePresenceCarteOrvaneNolt]");
    return code;
}
