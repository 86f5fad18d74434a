// PCSC_Echange: the exchange message carried out on a PC/SC reader.
#include <string.h>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/pcsc/connection.h"
#include "cardaccess/pcsc/pcsc_api.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/reader_table.h"
#include "cardaccess/readers/exchange_message.h"

namespace {

// The longest card instruction sent: a header and 263 bytes.
constexpr DWORD kInstructionMax = 268;
// Size of the stack buffer that receives the card's answer; a reported length above it makes
// Instruction return PCSCERR_BUFFER.
constexpr DWORD kTailleReception = 265;

// The caller's answer buffer: `capacite` is taken from *longueurReponse, `longueur` counts the
// bytes written so far, and `cr` is the report code that PCSC_Echange traces at the end.
struct Reponse {
    uint8_t* octets;
    DWORD capacite;
    DWORD longueur = 0;
    uint8_t cr = CR_OK;
};

// A one-byte answer holding only the report code; PCSC_Echange has already checked for a capacity
// of at least 1.
void CompteRenduSeul(Reponse& reponse, uint8_t cr)
{
    reponse.cr = cr;
    reponse.octets[0] = cr;
    reponse.longueur = 1;
}

// The three-byte answer header: report code, the entry's card state and its counter. Callers check
// for a capacity of at least 3 first, and any data follows at octets + 3.
void CompteRendu(Reponse& reponse, const EntreeLecteurPCSC& entree, uint8_t cr)
{
    reponse.cr = cr;
    reponse.octets[0] = cr;
    reponse.octets[1] = entree.etatCarte;
    reponse.octets[2] = entree.compteur;
    reponse.longueur = 3;
}

// The trace shared by every path that reports a mute card.
void TraceMuette()
{
    TracePcsc("\t\t on valorise le compte-rendu avec CR = carte muette [0x11]");
}

// Request bytes as read here: byte 1 must be 0 or 1, byte 3 is 0 or the entry's counter, and the
// card instruction starts at byte 4. Card-level outcomes return 0 with a report in `reponse`; a
// nonzero module code means a short request, a small buffer, a failed state test or a
// communication error.
uint16_t Instruction(int position, const uint8_t* requete, DWORD longueurRequete, Reponse& reponse)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    TracePcsc("\t* INSTRUCTION CARTE *");
    if (longueurRequete < 4) return PCSCERR_REQUETE_COURTE;
    if (reponse.capacite < 3) return PCSCERR_BUFFER;
    if (requete[1] > 1) {
        CompteRenduSeul(reponse, CR_REQUETE_INVALIDE);
        return 0;
    }
    // A nonzero byte 3 that differs from the entry's counter marks a request built for an earlier
    // card; 0 skips this check.
    if (requete[3] != 0 && requete[3] != entree.compteur) {
        CompteRendu(reponse, entree, CR_CARTE_CHANGEE);
        return 0;
    }
    // For example, a 9-byte request carries a 5-byte instruction.
    DWORD longueur = longueurRequete - 4;
    // An instruction longer than a header and its data is refused, never copied.
    if (longueur == 0 || longueur > kInstructionMax) {
        CompteRendu(reponse, entree, CR_LONGUEUR_INCOHERENTE);
        return 0;
    }
    const uint8_t* instruction = requete + 4;
    // Sends only the first 4 bytes in two cases: a 5-byte instruction when the capacity is exactly
    // 5, or an incoming instruction whose fifth byte is 0. For example, 5 bytes ending in 0 are
    // transmitted as 4.
    if ((longueur == 5 && reponse.capacite == 5) ||
        (requete[2] == CMD_INSTRUCTION_ENTRANTE && longueur >= 5 && instruction[4] == 0)) {
        TracePcsc("\t\tCorrection de la longueur de l'instruction Carte...");
        longueur = 4;
    }
    // State 1 is reported as a mute card before anything is transmitted.
    if (entree.etatCarte == 1) {
        TracePcsc("\tcarte muette (hors tension)");
        CompteRendu(reponse, entree, CR_CARTE_MUETTE);
        return 0;
    }
    TracePcsc("\t\tTableLecteurs[%i].HdlCarte=%ul", position, static_cast<unsigned>(entree.hdlCarte));
    // longueurRecue goes in as the buffer size and comes back as the number of bytes received.
    uint8_t recu[kTailleReception];
    DWORD longueurRecue = sizeof recu;
    const LONG rc = usPCSC_SCARDTRANSMIT_Retry(position, instruction, longueur, recu, &longueurRecue);
    // Codes are compared through CodePcsc because LONG is 64-bit. After a removal, the state is
    // read again: the report is mute if the card is now in state 1, else changed.
    if (CodePcsc(rc) == CodePcsc(SCARD_W_REMOVED_CARD)) {
        TracePcsc("\t\tCarte changee...");
        TestEtatCarte(position, false);
        CompteRendu(reponse, entree, entree.etatCarte == 1 ? CR_CARTE_MUETTE : CR_CARTE_CHANGEE);
        return 0;
    }
    // For any other failure the state is read again. A buffer or value error from that test
    // becomes an incoherent length, and any other nonzero result is returned as it is. Otherwise
    // the report follows etatCarte: 0 gives absent, 1 gives mute, and higher states give mute when
    // no protocol is active or data was lost, else PCSCERR_COMMUNICATION.
    if (rc != SCARD_S_SUCCESS) {
        PCSC_TraceErreur(rc);
        const uint16_t etat = TestEtatCarte(position, false);
        if (etat == PCSCERR_BUFFER || etat == PCSCERR_VALEUR) {
            TracePcsc("\tlongueur de l'Ins incoherente");
            CompteRendu(reponse, entree, CR_LONGUEUR_INCOHERENTE);
            return 0;
        }
        if (etat != 0) return etat;
        if (entree.etatCarte == 0) {
            TracePcsc("\tcarte absente");
            CompteRendu(reponse, entree, CR_CARTE_ABSENTE);
        } else if (entree.etatCarte == 1) {
            TracePcsc("\tcarte muette (hors tension)");
            CompteRendu(reponse, entree, CR_CARTE_MUETTE);
        } else if (entree.protocoleActif == 0 || CodePcsc(rc) == CodePcsc(SCARD_E_COMM_DATA_LOST)) {
            TraceMuette();
            CompteRendu(reponse, entree, CR_CARTE_MUETTE);
        } else {
            return PCSCERR_COMMUNICATION;
        }
        return 0;
    }
    TracePcsc("\t\tRcv Len=%lu", static_cast<unsigned long>(longueurRecue));
    // The caller's buffer must hold the header plus the data: 2 bytes received need a capacity of
    // at least 5.
    if (longueurRecue > sizeof recu || reponse.capacite < longueurRecue + 3) return PCSCERR_BUFFER;
    CompteRendu(reponse, entree, CR_OK);
    memcpy(reponse.octets + 3, recu, longueurRecue);
    reponse.longueur = longueurRecue + 3;
    return 0;
}

// Tests the card state with power wanted, then answers the header followed by the ATR.
uint16_t MiseSousTension(int position, const uint8_t* requete, Reponse& reponse)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    TracePcsc("\t* MISE SOUS TENSION CARTE *");
    if (reponse.capacite < 3) return PCSCERR_BUFFER;
    if (requete[1] > 1) {
        CompteRenduSeul(reponse, CR_REQUETE_INVALIDE);
        return 0;
    }
    const uint16_t etat = TestEtatCarte(position, true);
    // An internal error whose last connection failure was an unresponsive card is reported as a
    // mute card, not as an error.
    if (etat == PCSCERR_INTERNE && entree.derniereErreurConnexion == CodePcsc(SCARD_W_UNRESPONSIVE_CARD)) {
        TraceMuette();
        CompteRendu(reponse, entree, CR_CARTE_MUETTE);
        return 0;
    }
    // No card is not an error here: it falls through to state 0, which answers CR_OK with the
    // header alone and no ATR.
    if (etat != 0 && etat != PCSCERR_PAS_DE_CARTE) return etat;
    if (entree.etatCarte == 0) {
        CompteRendu(reponse, entree, CR_OK);
        return 0;
    }
    if (entree.etatCarte == 1) {
        CompteRendu(reponse, entree, CR_CARTE_MUETTE);
        return 0;
    }
    // The status call refreshes etatLecteur, which the ATR is copied from.
    const uint16_t status = PCSC_LitStatus(position);
    if (status != 0) {
        TracePcsc("\tMISE SOUS TENSION CARTE : SCardStatus  rc = %08lXH", static_cast<unsigned long>(status));
        return status;
    }
    // The entry keeps the ATR followed by a zero byte. It is updated before the caller's capacity
    // is checked, so it changes even when PCSCERR_BUFFER is returned.
    const DWORD longueurAtr = entree.etatLecteur.cbAtr;
    memcpy(entree.atr, entree.etatLecteur.rgbAtr, longueurAtr);
    entree.atr[longueurAtr] = 0;
    entree.longueurAtr = longueurAtr;
    if (reponse.capacite < longueurAtr + 3) return PCSCERR_BUFFER;
    uint8_t cr = CR_OK;
    // Only T=0 gives CR_OK and clears the last connection error. No active protocol gives mute,
    // and any other protocol gives not supported. The ATR follows the header in all three cases.
    if (entree.protocoleActif == SCARD_PROTOCOL_T0) {
        entree.derniereErreurConnexion = 0;
    } else {
        TracePcsc("\t\t le protocole carte est : 0x%08lX", static_cast<unsigned long>(entree.protocoleActif));
        TracePcsc("\t\t le protocole carte utilis\xE9 par la carte n'est pas SCARD_PROTOCOL_T0");
        if (entree.protocoleActif == 0) {
            TraceMuette();
            cr = CR_CARTE_MUETTE;
        } else {
            TracePcsc("\t\t on valorise le compte-rendu avec CR = carte non supportee [0x10]");
            cr = CR_CARTE_NON_SUPPORTEE;
        }
    }
    CompteRendu(reponse, entree, cr);
    memcpy(reponse.octets + 3, entree.atr, longueurAtr);
    reponse.longueur = longueurAtr + 3;
    return 0;
}

// The request must be exactly 4 bytes, and bytes 1 and 3 must each be 0 or 1. Byte 3 equal to 0
// asks for CR_CARTE_HORS_TENSION when the card ends in state 1.
uint16_t MiseHorsTension(int position, const uint8_t* requete, DWORD longueurRequete, Reponse& reponse)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    TracePcsc("\t* MISE HORS TENSION ET RETRAIT CARTE *");
    if (longueurRequete != 4) return PCSCERR_REQUETE_COURTE;
    if (reponse.capacite < 3) return PCSCERR_BUFFER;
    if (requete[1] > 1 || requete[3] > 1) {
        CompteRenduSeul(reponse, CR_REQUETE_INVALIDE);
        return 0;
    }
    const uint16_t etat = TestEtatCarte(position, false);
    if (etat != 0) return etat;
    uint16_t resultat = 0;
    if (entree.etatCarte != 0) {
        // Ejects while keeping the context, then reconnects in direct mode with no protocol. Only
        // if that fails does it retry shared with T=0, using the entry's own attempt count for
        // both.
        const LONG rcDeconnexion = PCSC_DeconnecteCarte(position, SCARD_EJECT_CARD, false);
        TracePcsc("\tMISE HORS TENSION CARTE : SCardDisconnect  rc = %08lXH",
                  static_cast<unsigned long>(CodePcsc(rcDeconnexion)));
        const uint16_t repetition = RepetitionExcluDe(entree);
        LONG rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_DIRECT, 0, repetition);
        if (rc != SCARD_S_SUCCESS)
            rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, repetition);
        // The context is kept: the reader stays connected even when no handle came back.
        entree.flags |= FLAG_CONNECTE;
        // State 1 is set whatever the reconnection gave. A failed reconnection still writes the
        // report, but its converted code is returned, so PCSC_Echange answers a length of 0.
        entree.etatCarte = 1;
        if (rc != SCARD_S_SUCCESS) resultat = usPCSC_ConvCode(rc, true);
    }
    const uint8_t cr = entree.etatCarte == 1 && requete[3] == 0 ? CR_CARTE_HORS_TENSION : CR_OK;
    CompteRendu(reponse, entree, cr);
    return resultat;
}

// Reads the state without asking for power. No card is not an error, and the header carries the
// refreshed state and counter.
uint16_t TestPresenceCarte(int position, const uint8_t* requete, Reponse& reponse)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    TracePcsc("\t* TEST PRESENCE CARTE *");
    if (reponse.capacite < 3) return PCSCERR_BUFFER;
    if (requete[1] > 1) {
        CompteRenduSeul(reponse, CR_REQUETE_INVALIDE);
        return 0;
    }
    const uint16_t etat = TestEtatCarte(position, false);
    if (etat != 0 && etat != PCSCERR_PAS_DE_CARTE) return etat;
    CompteRendu(reponse, entree, CR_OK);
    return 0;
}

} // namespace

// Steps in order: find the reader, zero the output length, recover a lost context, check the
// connection and the card handle, validate the request, refuse a nonzero byte 0, then dispatch on
// byte 2.
uint16_t PCSC_Echange(uint16_t num_lect, const uint8_t* requete, DWORD longueurRequete, uint8_t* reponseOctets,
                      DWORD* longueurReponse)
{
    // With a null length pointer the capacity is 0. That case is refused further down, after the
    // connection checks.
    Reponse reponse{reponseOctets, longueurReponse ? *longueurReponse : 0};
    TraceSeparateurPcsc();
    TracePcsc(">PCSC_Echange( %u, lSend=%lu, lRecv=%u)", num_lect, static_cast<unsigned long>(longueurRequete),
              static_cast<unsigned>(reponse.capacite));
    const int position = PositionParNumero(num_lect);
    if (position < 0) return PCSCERR_LECTEUR_INCONNU;
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    // Zeroed here so that every early return below leaves a length of 0.
    if (longueurReponse) *longueurReponse = 0;
    // A resource manager that stopped or restarted knows neither the context nor the
    // handle any more: the next exchange starts on a new one, as the reader-list
    // recovery does, so that a restarted service needs no other call.
    if (entree.contextePerdu) {
        const uint16_t recuperation = usPCSC_RecupereContexte(num_lect);
        if (recuperation != 0) return recuperation;
    }
    // Converted codes are forgotten before the command so that PerteServiceConvertie afterwards
    // sees only this exchange's codes.
    OublieCodesConvertis();
    if (!(entree.flags & FLAG_CONNECTE)) {
        TracePcsc("<RC=%04XH, CR=%02XH(%s), IndexLecteur=-1", PCSCERR_NON_CONNECTE, CR_OK, TexteCompteRendu(CR_OK));
        return PCSCERR_NON_CONNECTE;
    }
    if (entree.hdlCarte == 0) {
        TracePcsc("<RC=%04XH, CR=%02XH(%s), status Carte=%02XH, HdlCarte=%02XH", PCSCERR_NON_CONNECTE, CR_OK,
                  TexteCompteRendu(CR_OK), entree.etatCarte, static_cast<unsigned>(entree.hdlCarte));
        return PCSCERR_NON_CONNECTE;
    }
    // Three bytes are the minimum for bytes 0 to 2; each command checks the longer lengths it
    // needs.
    if (!requete || !reponseOctets || !longueurReponse || longueurRequete < 3) return PCSCERR_REQUETE_COURTE;
    if (reponse.capacite < 1) return PCSCERR_BUFFER;
    if (requete[0] != 0) {
        TracePcsc("\t* Commande interdite *");
        CompteRenduSeul(reponse, CR_COMMANDE_INTERDITE);
        *longueurReponse = reponse.longueur;
        return 0;
    }
    uint16_t resultat = 0;
    switch (requete[2]) {
    case CMD_INSTRUCTION_ENTRANTE:
    case CMD_INSTRUCTION_SORTANTE: resultat = Instruction(position, requete, longueurRequete, reponse); break;
    case CMD_MISE_SOUS_TENSION: resultat = MiseSousTension(position, requete, reponse); break;
    case CMD_MISE_HORS_TENSION: resultat = MiseHorsTension(position, requete, longueurRequete, reponse); break;
    case CMD_TEST_PRESENCE: resultat = TestPresenceCarte(position, requete, reponse); break;
    default:
        TracePcsc("Commande %02XH inconnue", requete[2]);
        CompteRenduSeul(reponse, CR_REQUETE_INVALIDE);
        break;
    }
    // A loss of service seen during this exchange makes the next call recover the context. The
    // answer length is given out only when the result is 0.
    if (PerteServiceConvertie()) entree.contextePerdu = true;
    *longueurReponse = resultat == 0 ? reponse.longueur : 0;
    TracePcsc("<RC=%04XH, CR=%02XH(%s), Etat Carte=%02XH(%s), Cpt=%02XH", resultat, reponse.cr,
              TexteCompteRendu(reponse.cr), entree.etatCarte, TexteEtatCarte(entree.etatCarte), entree.compteur);
    return resultat;
}
