/*
 * Finds the reader resource, opens an exclusive session on it and checks the card state. A card
 * that is present but not powered is powered on and its ATR classified. Only a CPS goes on to the
 * serial number read, or a card whose state check succeeds in a reader typed CPS or undetermined.
 * The read selects the master file and file 00 03, reads 32 bytes and decodes them into 20 digits,
 * which EtatSelonNumeroSerie turns into the presence state. Any failure that points to no card
 * becomes the absent state with NOLT_ERR_CPS_ABS. Other card access codes are converted to NOLT
 * codes before the exclusive hold is released.
 */
#include "cardservice/nolt/cps/cps_presence.h"

#include <cstring>
#include <string>

#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/cps/cps_appels_carte.h"
#include "cardservice/nolt/orvane_data/presence_orvane.h"
#include "util/bcd_hex.h"
#include "util/ber_tlv.h"

namespace {

// Card-level errors tested through NoltErreurCarte: the mute one leads to a power-on, and the
// absent and torn-out ones count as no card.
constexpr std::uint16_t kCarteMuette = 68;
constexpr std::uint16_t kCarteAbsente = 66;
constexpr std::uint16_t kCarteArrachee = 67;
// Capacity of the ATR buffer given to L_On; lgAtr goes in as this size, and the length the call
// reports is what gets classified.
constexpr std::uint16_t kTailleAtr = 32;

// Sent in this order: select the master file, select file 00 03, then read kOctetsLus bytes from
// it.
constexpr std::uint8_t kSelectMF[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
constexpr std::uint8_t kSelect0003[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x03};
constexpr std::uint8_t kLire32[] = {0xA0, 0xB0, 0x00, 0x00, 0x20};
// Data bytes expected from the read; the reply buffer holds them plus the two status bytes, so a
// good reply is 34 bytes long.
constexpr std::uint16_t kOctetsLus = 0x20;

// Only Cps leads to the serial number read; every other family, unknown included, is reported
// absent.
enum class FamilleAtr { Inconnue, Orvane1, Orvane2, Cps };

// The ATR patterns of the three families, each with its length.
FamilleAtr ClasserAtr(const std::uint8_t* a, std::uint16_t n)
{
    // The ATR length is tested first, so no pattern reads past n bytes. The masks let some bits
    // vary: for Orvane1, a[6] & 0xEF also accepts bytes with bit 4 set, e.g. 0x79 gives 0x69.
    if (n == 9 && a[5] == 0x09 && ((a[6] & 0xEF) == 0x69 || (a[6] & 0xEF) == 0x68 || (a[6] & 0xEF) == 0x6A) &&
        a[7] == 0x90 && (a[8] & 0x0E) == 0)
        return FamilleAtr::Orvane1;
    // (a[7] ^ 0xEA) & 0xEF is zero for 0xEA and 0xFA only, and (a[9] & 0xBF) == 0 accepts 0x00 and
    // 0x40.
    if (n == 10 && a[6] == 0x09 && ((a[7] ^ 0xEA) & 0xEF) == 0 && a[8] == 0x90 && (a[9] & 0xBF) == 0)
        return FamilleAtr::Orvane2;
    if (n == 17 && a[0] == 0x3B && a[5] == 0x00 && a[6] == 0x12 && a[7] == 0x25 && a[8] == 0x00 && a[9] == 0x64 &&
        a[10] == 0x80 && a[14] == 0x00)
        return FamilleAtr::Cps;
    return FamilleAtr::Inconnue;
}

// A CPS command answered: 90 00, or 9F xx / 61 xx (response data waiting).
bool StatutAccepte(std::uint8_t sw1, std::uint8_t sw2)
{
    // With SW1 9F or 61 any SW2 is accepted; 90 is accepted only with 00.
    return (sw1 == 0x90 && sw2 == 0x00) || sw1 == 0x9F || sw1 == 0x61;
}

// Sends a command that carries data in and gets back only the two status bytes. A successful call
// whose reply is not 2 bytes long gets 00 00, which no status test accepts, so the read ends as
// unreadable.
std::uint16_t Entrant(std::uint16_t num_lect, const std::uint8_t* commande, std::uint16_t longueur,
                      std::uint8_t reponse[2])
{
    std::uint16_t lgReponse = 2;
    NoltDebug("API = L_Entrant start ... ");
    const std::uint16_t code = g_appelsCarteCps.L_Entrant(num_lect, commande, longueur, reponse, &lgReponse);
    NoltDebug("API = L_Entrant end ... code retour : 0x%hx", code);
    if (code == 0 && lgReponse != 2) reponse[0] = reponse[1] = 0;
    return code;
}

// Outcome of the serial number read. Echec leaves the failed call's non-zero code in `code`; the
// other three come back with `code` at 0.
enum class Lecture { Numero, Absente, Illisible, Echec };

// Reads file 00 03 and decodes the serial number. `code` receives a failed call's code.
Lecture LireNumeroSerie(std::uint16_t num_lect, char* numero, std::uint16_t* code)
{
    std::uint8_t sw[2] = {};
    *code = Entrant(num_lect, kSelectMF, sizeof kSelectMF, sw);
    if (*code != 0) return Lecture::Echec;
    // SW1 6D or 6E with the low nibble of SW2 zero (e.g. 6E 00 or 6D 30) is taken as no CPS. This
    // is tested before StatutAccepte, which would refuse it as unreadable.
    if ((sw[0] == 0x6D || sw[0] == 0x6E) && (sw[1] & 0x0F) == 0) {
        NoltDebug("Carte CPS Absente");
        return Lecture::Absente;
    }
    if (!StatutAccepte(sw[0], sw[1])) return Lecture::Illisible;
    *code = Entrant(num_lect, kSelect0003, sizeof kSelect0003, sw);
    if (*code != 0) return Lecture::Echec;
    if (!StatutAccepte(sw[0], sw[1])) return Lecture::Illisible;

    // lus goes in as the capacity and must come back as exactly kOctetsLus + 2, with 90 00 after
    // the data.
    std::uint8_t donnees[kOctetsLus + 2] = {};
    std::uint16_t lus = sizeof donnees;
    NoltDebug("API = L_Sortant start ... ");
    *code = g_appelsCarteCps.L_Sortant(num_lect, kLire32, donnees, &lus);
    NoltDebug("API = L_Sortant end ... code retour : 0x%hx", *code);
    if (*code != 0) return Lecture::Echec;
    if (lus != kOctetsLus + 2 || donnees[kOctetsLus] != 0x90 || donnees[kOctetsLus + 1] != 0x00)
        return Lecture::Illisible;
    // Only the 32 data bytes are decoded; the status bytes are left out.
    return DecoderNumeroSerieCps(donnees, kOctetsLus, numero) ? Lecture::Numero : Lecture::Illisible;
}

// Both serial numbers as 20 digits, padded on the left with '0'.
bool MemeNumero(const char* donne, const char* lu)
{
    // strnlen bounded at 21 detects a number longer than 20 digits without reading further, and
    // such a number never matches. E.g. "12345" becomes fifteen '0' then 12345 before the
    // comparison.
    const std::size_t n = strnlen(donne, kChiffresNumeroSerieCps + 1);
    if (n > kChiffresNumeroSerieCps) return false;
    const std::string complete = std::string(kChiffresNumeroSerieCps - n, '0') + std::string(donne, n);
    return complete == lu;
}

} // namespace

bool DecoderNumeroSerieCps(const std::uint8_t* donnees, std::uint16_t longueur, char* texte)
{
    static constexpr std::uint8_t kChemin[] = {0xE3, 0x81, 0x00};
    const std::uint8_t* valeur = nullptr;
    std::uint16_t lgValeur = 0;
    // A failed lookup, or a value that is not 5 bytes long, returns false before valeur is
    // dereferenced.
    if (TlvFindPath(donnees, longueur, kChemin, &valeur, &lgValeur, 1) != 0 || lgValeur != 5) return false;
    const std::uint8_t bcd[4] = {valeur[0], valeur[2], valeur[3], valeur[4]};
    UIntToDecimalText(Bcd4ToInt(bcd), texte, kChiffresNumeroSerieCps);
    return true;
}

// etat stays kPresenceInconnue unless the number is read or the card is found absent; the code
// returned is the last one left by the absence and conversion rules below.
NOLT_ERROR ControlePresenceCarteCPSNolt(const char* nom_ressource, char* numSerie, std::uint8_t* etat)
{
    NoltEntree("[ControlePresenceCarteCPSNolt]");
    *etat = kPresenceInconnue;
    // Stays 0xFF until controleEtatCarte writes it; later only the value 0 turns an unreadable or
    // failed read into absence.
    std::uint8_t etatCarte = 0xFF; // the card state byte of the reader, once read
    std::uint16_t num_lect = 0;
    InfosLecteur infos{};
    bool absente = false;
    bool lireNumero = false;

    // Each step runs only when the previous one succeeded, so code holds the first failure for the
    // rules that follow.
    NOLT_ERROR code = rechercheRessource(nom_ressource, kTypeCps, &infos);
    if (code != NOLT_OK) {
        NoltEntree(">rechercheRessource usRet= 0x%hx", code);
    } else {
        code = initLecteurNolt(infos.mode_acces, kTypeCps, infos.nom, &num_lect);
        if (NoltSucces(code)) code = ouvrirSessionExclu(num_lect, 1);
        if (NoltSucces(code)) code = controleEtatCarte(num_lect, &etatCarte, 0);
        // A mute card is powered on here instead of failing; code now takes L_On's result.
        if (NoltErreurCarte(code, kCarteMuette)) {
            // Present but not powered: power it on to see which card it is.
            std::uint8_t atr[kTailleAtr] = {};
            std::uint16_t lgAtr = sizeof atr;
            NoltDebug("API = L_On start ... ");
            code = g_appelsCarteCps.L_On(num_lect, atr, &lgAtr);
            NoltDebug("API = L_On end ... code retour : 0x%hx", code);
            NoltDebug("ATR de longueur %i", code == 0 ? lgAtr : 0);
            if (code == 0) {
                // A zero-length ATR is never classified; it counts as unknown and so as absent. If
                // L_On fails, neither flag is set and its code is judged after the serial number
                // step.
                switch (lgAtr == 0 ? FamilleAtr::Inconnue : ClasserAtr(atr, lgAtr)) {
                case FamilleAtr::Cps:
                    NoltDebug("TYPE DE CARTE CPS");
                    lireNumero = true;
                    break;
                case FamilleAtr::Orvane1:
                    NoltDebug("TYPE DE CARTE ORVANE 1");
                    absente = true;
                    break;
                case FamilleAtr::Orvane2:
                    NoltDebug("TYPE DE CARTE ORVANE 2");
                    absente = true;
                    break;
                case FamilleAtr::Inconnue:
                    NoltDebug("TYPE DE CARTE INCONNU");
                    absente = true;
                    break;
                }
            }
        } else if (code == NOLT_OK) {
            // The state check passed without a power-on. The number is read only for a resource
            // typed CPS or undetermined; any other configured type is reported absent.
            lireNumero = infos.type_carte == TYPE_CARTE_CPS || infos.type_carte == TYPE_CARTE_INDETERMINEE;
            absente = !lireNumero;
        } else if (code == NOLT_ERR_CARTE_ABS) {
            absente = true;
        }
    }

    if (lireNumero) {
        char numero[kChiffresNumeroSerieCps + 1] = {};
        switch (LireNumeroSerie(num_lect, numero, &code)) {
        case Lecture::Numero:
            code = NOLT_OK;
            // The same states and lines as the Orvane card's.
            static_assert(kPresenceNumeroDonne == ETAT_NUMERO_SERIE_RENDU &&
                          kPresenceMemeNumero == CARTE_PRESENTE_IDENTIQUE &&
                          kPresenceAutreNumero == CARTE_PRESENTE_DIFFERENTE);
            // MemeNumero makes the comparison pad the caller's number to 20 digits.
            EtatSelonNumeroSerie(numero, numSerie, MemeNumero, etat);
            break;
        case Lecture::Absente: absente = true; break;
        case Lecture::Illisible:
            code = NOLT_ERR_NUM_SERIE_CPS;
            // An unreadable number with a card state of 0 counts as no card. Otherwise
            // NOLT_ERR_NUM_SERIE_CPS stands and etat stays unknown.
            if (etatCarte == 0) {
                absente = true;
            } else {
                NoltDebug("pucEtatCarte = ETAT_CARTE_INCONNU (0xFF)");
            }
            break;
        // The failed call's code is kept for the classification below.
        case Lecture::Echec: break;
        }
    }

    // Only failures not yet classed go through here. A card absent or torn out, either absent
    // code, or a card state of 0 makes the card absent; any other failure keeps its code with etat
    // unknown.
    if (!absente && code != NOLT_OK && code != NOLT_ERR_NUM_SERIE_CPS) {
        const bool pasDeCarte = NoltErreurCarte(code, kCarteAbsente) || NoltErreurCarte(code, kCarteArrachee) ||
                                code == NOLT_ERR_CPS_ABS || code == NOLT_ERR_CARTE_ABS;
        if (pasDeCarte || etatCarte == 0)
            absente = true;
        else
            NoltDebug("pucEtatCarte = ETAT_CARTE_INCONNU (0xFF)");
    }
    // Absence overrides every earlier code, including for a card of another family.
    if (absente) {
        *etat = kPresenceAbsente;
        code = NOLT_ERR_CPS_ABS;
        NoltDebug("pucEtatCarte = CARTE_ABSENTE (0x03)");
    }
    // Only codes outside the NOLT range are converted, as for a card not yet known.
    if (code != NOLT_OK && !NoltEstCodeNolt(code)) {
        NoltDebug("le code erreur brimsel a convertir en erreur NOLT :0x%hx", code);
        code = usConvCRBRM_CRNOLT(code, num_lect, kConvCarteInconnue, 0);
        if (code != NOLT_OK) NoltErreur("code retour de la fonction usConvCRBRM_CRNOLT est :0x%hx", code);
    }
    // Skipped while num_lect is still 0, e.g. when the resource lookup failed.
    if (num_lect != 0) NoltFinExclu(num_lect);
    NoltSortie("[ControlePresenceCarteCPSNolt]");
    return code;
}
