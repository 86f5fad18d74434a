// The card's state as the reader reports it: status, capabilities, the state test
// before each exchange, and the reset.
#include <string.h>

#include <string>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/pcsc/connection.h"
#include "cardaccess/pcsc/known_cards.h"
#include "cardaccess/pcsc/pcsc_api.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/reader_table.h"
#include "trace/category.h"

namespace {

// Gives the code as unsigned long so that it can be printed with the traces' %08lX.
unsigned long Hex(LONG code)
{
    return static_cast<unsigned long>(CodePcsc(code));
}

// FLAG_DIRECT marks a handle that was opened or reconnected in SCARD_SHARE_DIRECT mode.
bool EstDirect(const EntreeLecteurPCSC& entree)
{
    return (entree.flags & FLAG_DIRECT) != 0;
}

// The three "present" values are those that GetCardCapabilitiesWin describes. Zero, and any other
// presence byte, count as no card.
bool CartePresente(uint8_t presence)
{
    return presence == 1 || presence == 2 || presence == 4;
}

// pcsc-lite has no SCardIntroduceCardType: introducing a card type is a no-op.
LONG IntroduitTypeCarte(SCARDCONTEXT, const char*, const uint8_t (&)[16], const uint8_t*, DWORD)
{
    return SCARD_S_SUCCESS;
}

// Reads an attribute into an 8-byte buffer and keeps only its first byte. On a success of length
// 0, `valeur` keeps what the caller put in it, and the caller can detect this through `longueur`.
// `rc` is handed back so the caller can convert the failure itself.
bool LitOctet(SCARDHANDLE carte, DWORD attribut, uint8_t& valeur, LONG& rc, DWORD& longueur)
{
    uint8_t octets[8] = {};
    longueur = sizeof octets;
    rc = Pcsc().SCardGetAttrib(carte, attribut, octets, &longueur);
    if (rc != SCARD_S_SUCCESS) return false;
    if (longueur > 0) valeur = octets[0];
    return true;
}

// The codes after which the reader no longer sees a card.
bool SansCarte(LONG rc)
{
    // Used only when the presence attribute cannot be read: these codes set presence to 0, while
    // any other failure keeps the last known presence.
    switch (CodePcsc(rc)) {
    case CodePcsc(SCARD_E_NO_SMARTCARD):
    case kErreurMediaCarteAbsente:
    case CodePcsc(SCARD_E_READER_UNAVAILABLE):
    case CodePcsc(SCARD_W_REMOVED_CARD): return true;
    default: return false;
    }
}

// A reconnection answered "unresponsive card" or "communication lost" found a card in
// the reader that does not answer: a mute card, present and powered off, whose card
// error the power-on reports as mute (not as a pulled card). Any other code is left to
// the caller's conversion.
bool ReconnexionCarteMuette(EntreeLecteurPCSC& entree, LONG rc, uint16_t& resultat)
{
    switch (CodePcsc(rc)) {
    case CodePcsc(SCARD_E_COMM_DATA_LOST):
    case CodePcsc(SCARD_W_UNRESPONSIVE_CARD):
        PCSC_TraceErreur(rc);
        ChangeEtatCarte(entree, 1);
        resultat = PCSCERR_PAS_DE_CARTE;
        return true;
    default: return false;
    }
}

} // namespace

// Refreshes the entry's reader state from SCardStatus. It returns 0 only when the call succeeds
// and the ATR fits in kAtrMaxPcsc bytes.
uint16_t PCSC_LitStatus(int position)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    SCARD_READERSTATE& etat = entree.etatLecteur;
    char nom[kTailleNomLecteur];
    DWORD longueurNom = sizeof nom;
    DWORD etatCarte = 0, protocole = 0;
    uint8_t atr[kAtrMaxPcsc];
    DWORD longueurAtr = sizeof atr;
    const LONG rc = Pcsc().SCardStatus(entree.hdlCarte, nom, &longueurNom, &etatCarte, &protocole, atr, &longueurAtr);
    if (rc == SCARD_S_SUCCESS && longueurAtr <= kAtrMaxPcsc) {
        // pcsc-lite gives a bit mask where WinSCard gives an enumeration.
        if (etatCarte & SCARD_PRESENT) etat.dwEventState = SCARD_STATE_PRESENT;
        memcpy(etat.rgbAtr, atr, longueurAtr);
        etat.cbAtr = longueurAtr;
        // The ATR is null-terminated only when the reader state's buffer has a spare byte after
        // it.
        if (longueurAtr < sizeof etat.rgbAtr) etat.rgbAtr[longueurAtr] = 0;
        if (longueurAtr != 0) {
            TracePcsc("\tSCardStatus :");
            TraceAtr(atr, longueurAtr);
        } else {
            TracePcsc("\tSCardStatus, ATR Null");
        }
        return 0;
    }
    // A failure still leaves dwEventState set: unavailable for the lost, mute or unpowered card
    // codes, and fixed values for a sharing violation and for any other code.
    switch (CodePcsc(rc)) {
    case CodePcsc(SCARD_E_SHARING_VIOLATION): etat.dwEventState = 0x80; break;
    case CodePcsc(SCARD_E_COMM_DATA_LOST):
    case CodePcsc(SCARD_W_UNRESPONSIVE_CARD):
    case CodePcsc(SCARD_W_UNPOWERED_CARD): etat.dwEventState = SCARD_STATE_UNAVAILABLE; break;
    default: etat.dwEventState = 0x10; break;
    }
    TracePcsc("\tEchec SCardStatus  rc = %08lXH", Hex(rc));
    // A success with an oversized ATR is reported as SCARD_E_INSUFFICIENT_BUFFER, so a rejected
    // status never converts to 0.
    return usPCSC_ConvCode(rc == SCARD_S_SUCCESS ? SCARD_E_INSUFFICIENT_BUFFER : rc, false);
}

// Reads three attributes in turn: presence, interface status (only when a card is present) and the
// ATR. Each later failure overwrites the result of an earlier one. An ATR that differs from the
// stored one replaces it and returns PCSCERR_CARTE_CHANGEE, which is the signal TestEtatCarte
// starts from. For example, a stored 11-byte ATR against a new 12-byte one counts as changed
// without any byte compare.
uint16_t GetCardCapabilitiesWin(int position)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    TracePcsc("\t\tGetCardCapabilitiesWin()");
    uint16_t resultat = 0;
    std::string description;
    LONG rc = 0;
    DWORD longueur = 0;
    uint8_t presence = 0;
    if (!LitOctet(entree.hdlCarte, SCARD_ATTR_ICC_PRESENCE, presence, rc, longueur)) {
        TracePcsc("\t\t\tSCardGetAttrib(ATTR_ICC_PRESENCE) Error!");
        resultat = usPCSC_ConvCode(rc, false);
        // A failure other than "no card" leaves the previous presence in place, so the interface
        // read below may still run on it.
        if (SansCarte(rc)) entree.presenceCarte = 0;
    } else {
        entree.presenceCarte = presence;
        if (presence == 0)
            TracePcsc("\t\t\tCarte absente");
        else if (presence == 1)
            description = "pr\xE9sente - non aval\xE9"
                          "e";
        else if (presence == 2)
            description = "pr\xE9sente - aval\xE9"
                          "e";
        else if (presence == 4)
            description = "pr\xE9sente - confisqu\xE9"
                          "e";
        else
            TracePcsc("\t\t\tEtat pr\xE9sence carte inconnu");
    }
    if (CartePresente(entree.presenceCarte)) {
        uint8_t interface = 0;
        if (!LitOctet(entree.hdlCarte, SCARD_ATTR_ICC_INTERFACE_STATUS, interface, rc, longueur)) {
            TracePcsc("\t\t\tSCardGetAttrib(ATTR_ICC_INTERFACE_STATUS) Error!");
            resultat = usPCSC_ConvCode(rc, false);
        } else if (longueur == 0) {
            TracePcsc("\t\t\tSCardGetAttrib (len attr null) Error!");
            resultat = PCSCERR_AUTRE;
        } else {
            entree.etatInterface = interface;
            description += interface != 0 ? " - Active" : " - Inactive";
        }
    }
    uint8_t atr[kAtrMaxPcsc];
    DWORD longueurAtr = sizeof atr;
    rc = Pcsc().SCardGetAttrib(entree.hdlCarte, SCARD_ATTR_ATR_STRING, atr, &longueurAtr);
    if (rc != SCARD_S_SUCCESS || longueurAtr > kAtrMaxPcsc) {
        TracePcsc("\t\t\tSCardGetAttrib(ATTR_ATR_STRING) Error!");
        resultat = usPCSC_ConvCode(rc != SCARD_S_SUCCESS ? rc : SCARD_E_INSUFFICIENT_BUFFER, false);
    } else {
        TraceAtr(atr, longueurAtr);
        // Lengths are compared first, so memcmp only ever runs over two ATRs of equal length.
        if (longueurAtr != entree.longueurAtr || memcmp(atr, entree.atr, longueurAtr) != 0) {
            TracePcsc("\t\t\t!!!! ATR different: la carte a ete changee!!!!!");
            memcpy(entree.atr, atr, longueurAtr);
            entree.atr[longueurAtr] = 0;
            entree.longueurAtr = longueurAtr;
            const CarteConnue& carte = ChercheCarteConnue(atr, longueurAtr);
            uint8_t identifiant[16];
            IdentifiantTypeCarte(carte, identifiant);
            // Only its trace depends on the result. The type is introduced whenever the ATR
            // changes, even if the card is not one of the known cards.
            rc = IntroduitTypeCarte(entree.contexte, carte.nom, identifiant, atr, longueurAtr);
            if (rc != SCARD_S_SUCCESS) TracePcsc("\t\tSCardIntroduceCardType rc = %08lXH", Hex(rc));
            entree.etatCarte = 1;
            // Seeded with the stored type so that a failed read keeps the previous value rather
            // than a zero.
            uint8_t type = entree.typeCarteAtr;
            if (LitOctet(entree.hdlCarte, SCARD_ATTR_ICC_TYPE_PER_ATR, type, rc, longueur))
                entree.typeCarteAtr = type;
            else
                TracePcsc("\t\t\tSCardGetAttrib(ATTR_ICC_TYPE_PER_ATR) Error!");
            // Only type values 1 and 2 are named; any other value is described as unknown.
            description += entree.typeCarteAtr == 1   ? " - 7816 Asynchrone"
                           : entree.typeCarteAtr == 2 ? " - 7816 Synchrone"
                                                      : " - type inconnu";
            resultat = PCSCERR_CARTE_CHANGEE;
        }
    }
    TracePcsc("\t\t\tCarte %s", description.c_str());
    TracePcsc("\t\tGetCardCapabilitiesWin() usRet = %08lXH", static_cast<unsigned long>(resultat));
    return resultat;
}

// Checks the card before an exchange and brings the handle into the mode the caller needs. It
// returns 0 when the card may be used.
uint16_t TestEtatCarte(int position, bool sousTensionVoulue)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    TracePcsc("\t\tTesteEtatCarte( %u : %u, %u)", entree.numLecteur, static_cast<unsigned>(position),
              sousTensionVoulue ? 1u : 0u);
    // Read before any reconnection, which uses it as the attempt count.
    const uint16_t repetition = RepetitionExcluDe(entree);
    uint16_t r = GetCardCapabilitiesWin(position);
    const bool carteChangee = r == PCSCERR_CARTE_CHANGEE;
    if (carteChangee) {
        TracePcsc("\t\tEtat Carte Change, Etat=0x%hX, ICC_presence=0x%hX",
                  static_cast<unsigned short>(entree.etatCarte), static_cast<unsigned short>(entree.presenceCarte));
        // Captured before ChangeEtatCarte and the reconnection, so the decision below rests on the
        // flag as it was on entry.
        const bool transactionTenue = (entree.flags & FLAG_TRANSACTION) != 0;
        ChangeEtatCarte(entree, 0);
        if (entree.presenceCarte == 0) {
            if (!EstDirect(entree)) {
                // Type 0 asks usPCSC_SCARDRECONNECT_AllMode for a plain reconnect that leaves the
                // card as it is.
                r = usPCSC_SCARDRECONNECT_AllMode(entree.numLecteur, 0);
                TracePcsc("\tusPCSC_SCARDRECONNECT_AllMode rc = %04lXH", static_cast<unsigned long>(r));
            } else {
                const LONG rc =
                    usPCSC_SCARDRECONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, 1);
                TracePcsc("\tusPCSC_SCARDRECONNECT_Retry rc = %08lXH", Hex(rc));
                if (!ReconnexionCarteMuette(entree, rc, r)) r = usPCSC_ConvCode(rc, false);
            }
            // State 3 is what usPCSC_SCARDRECONNECT_AllMode sets on success. Only then is a
            // transaction held on entry taken again on the reconnected handle.
            if (entree.etatCarte == 3 && transactionTenue) {
                const LONG rc = Pcsc().SCardBeginTransaction(entree.hdlCarte);
                TracePcsc("\tSCardBeginTransaction (Reconnect) rc = %08lXH", Hex(rc));
                TracePcsc("\tTableLecteurs[%i].HdlCarte=%ul", position, static_cast<unsigned>(entree.hdlCarte));
                if (rc == SCARD_S_SUCCESS) {
                    entree.flags |= FLAG_TRANSACTION;
                } else {
                    entree.flags &= static_cast<uint16_t>(~FLAG_TRANSACTION);
                    r = usPCSC_ConvCode(rc, false);
                }
            }
        } else {
            // A changed card that is present is not an error here. It goes on to the second
            // capabilities read below.
            r = 0;
        }
    }
    if (r != 0) {
        TracePcsc("\tTestEtatCarte rc = 0x%04hX", r);
        return r;
    }
    uint16_t capacites = 0;
    if (carteChangee) {
        // The stored ATR now matches the card, so this second read returns 0 unless an attribute
        // read fails or the card changed once more.
        capacites = GetCardCapabilitiesWin(position);
        if (capacites == PCSCERR_ABMAT) {
            TracePcsc("\tTestEtatCarte - GetCardCapabilities renvoie PCSCERR_ABMAT");
            if (entree.hdlCarte != 0) {
                TracePcsc("\tAppel SCardEndTransaction...");
                // In DIRECT mode the handle is closed, but FLAG_CONNECTE is set back, because
                // PCSC_DeconnecteCarte clears it while the reader's context stays open.
                Pcsc().SCardEndTransaction(entree.hdlCarte, SCARD_LEAVE_CARD);
                if (EstDirect(entree)) {
                    PCSC_DeconnecteCarte(position, SCARD_LEAVE_CARD, false);
                    entree.flags |= FLAG_CONNECTE;
                }
            }
            entree.flags &= static_cast<uint16_t>(~FLAG_TRANSACTION);
            return PCSCERR_ABMAT;
        }
    }
    if (!CartePresente(entree.presenceCarte)) {
        TracePcsc("\t\tCarte Absente!");
        ChangeEtatCarte(entree, 0);
        // `capacites` is 0 unless the card changed, so a plain absent card still returns 0 with
        // the state reset.
        return capacites;
    }

    SCARD_READERSTATE& etat = entree.etatLecteur;
    etat.szReader = entree.nomLecteur;
    etat.dwCurrentState = SCARD_STATE_PRESENT;
    bool reconnexion = false;
    // A timeout of 0 makes this a poll, and SCARD_E_TIMEOUT is read like a success. On any other
    // error, no reconnection is tried.
    LONG rc = Pcsc().SCardGetStatusChange(entree.contexte, 0, &etat, 1);
    if (rc != SCARD_S_SUCCESS && CodePcsc(rc) != CodePcsc(SCARD_E_TIMEOUT)) {
        TracePcsc("\t\tTestEtatCarte - SCardGetStatusChange - ERREUR - code retour=0x%08lX", Hex(rc));
    } else {
        TracePcsc("\t\tEtat Carte =%08lXH, %08lXH", static_cast<unsigned long>(etat.dwCurrentState),
                  static_cast<unsigned long>(etat.dwEventState));
        if (etat.dwEventState & SCARD_STATE_UNAVAILABLE) {
            TracePcsc("\t\tSCardGetStatusChange indique un etat carte SCARD_STATE_UNAVAILABLE");
            TracePcsc("\t\t\t=> il faut se re-connecter en mode carte");
            reconnexion = true;
        } else if (sousTensionVoulue && EstDirect(entree)) {
            TracePcsc("\t\tLe lecteur est connect\xE9 en mode DIRECT (mode lecteur)");
            TracePcsc("\t\t\tet on souhaite mettre la puce sous tension");
            TracePcsc("\t\t\t=> il faut se re-connecter en mode carte");
            reconnexion = true;
        }
    }

    uint16_t resultat = 0;
    bool reconnecte = false;
    if (reconnexion) {
        TracePcsc("\tReconnexion de la carte en mode SHARED(Etat=%08lXH):",
                  static_cast<unsigned long>(etat.dwEventState));
        // With no handle at all, the only option is a fresh SHARED connection.
        if (entree.hdlCarte == 0) {
            rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, repetition);
            TracePcsc("\tTableLecteurs[%i].HdlCarte=0x%08lXH", position, static_cast<unsigned long>(entree.hdlCarte));
        } else {
            if (entree.flags & FLAG_TRANSACTION) {
                // A held transaction is ended, powering the card off, before the reconnection,
                // which also powers it off.
                const LONG rcFin = Pcsc().SCardEndTransaction(entree.hdlCarte, SCARD_UNPOWER_CARD);
                if (rcFin != SCARD_S_SUCCESS) TracePcsc("\tSCardEndTransaction rc = %08lXH", Hex(rcFin));
            }
            rc = usPCSC_SCARDRECONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_UNPOWER_CARD, 1);
            if (rc != SCARD_S_SUCCESS) {
                TracePcsc("\tErreur de reconnexion %08lX en mode SHARED: on se reconnecte en mode DIRECT", Hex(rc));
                const uint16_t code = usPCSC_ConvCode(rc, false);
                // For these codes, the interface is marked inactive so that the final step records
                // the card as powered off.
                if (code == PCSCERR_CARTE_INCONNUE || code == PCSCERR_CARTE_CHANGEE) entree.etatInterface = 0;
                // DIRECT needs no card protocol, so it is the fallback when SHARED cannot reach
                // the card.
                rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_DIRECT, 0, repetition);
                TracePcsc("\tTableLecteurs[%i].HdlCarte=0x%08lXH", position,
                          static_cast<unsigned long>(entree.hdlCarte));
            }
        }
        // The transaction is begun again only if the connection succeeded and the entry's
        // transaction flag is still set. A failure to begin it clears the flag but leaves the
        // result alone.
        if (rc == SCARD_S_SUCCESS && (entree.flags & FLAG_TRANSACTION)) {
            const LONG rcDebut = Pcsc().SCardBeginTransaction(entree.hdlCarte);
            TracePcsc("\tSCardBeginTransaction rc = 0x%08lXH", Hex(rcDebut));
            if (rcDebut == SCARD_S_SUCCESS) {
                TracePcsc("\tTableLecteurs[%i].HdlCarte=%ul", position, static_cast<unsigned>(entree.hdlCarte));
                entree.flags |= FLAG_TRANSACTION;
            } else {
                entree.flags &= static_cast<uint16_t>(~FLAG_TRANSACTION);
            }
        }
        // The tolerant conversion may turn card warnings into 0, which counts as a successful
        // reconnection.
        resultat = usPCSC_ConvCode(rc, true);
        reconnecte = resultat == 0;
    }
    // An interface still reported inactive after a successful reconnection gets one more
    // capabilities read before the power state is decided.
    if (entree.etatInterface == 0 && reconnecte) {
        TracePcsc("\t\tDeuxieme essai pour Xiring! ");
        GetCardCapabilitiesWin(position);
    }
    if (entree.etatInterface == 0) {
        TracePcsc("\t\tICC_Active=0 =>Carte hors-tension ");
        ChangeEtatCarte(entree, 1);
    } else {
        TracePcsc("\t\tICC_Active=1 =>Carte sous-tension ");
        // State 3 is kept as it is. Otherwise the card becomes 3 when the caller wants it powered,
        // and 1 when not.
        if (entree.etatCarte != 3) ChangeEtatCarte(entree, sousTensionVoulue ? 3 : 1);
    }
    TracePcsc("\tTestEtatCarte rc = 0x%04hX", resultat);
    return resultat;
}

// `type` selects the trace text and is passed as SCardReconnect's initialisation. In PC/SC, 0
// leaves the card, 1 resets it and 2 unpowers it.
uint16_t usPCSC_SCARDRECONNECT_AllMode(uint16_t num_lect, uint16_t type)
{
    const int position = PositionParNumero(num_lect);
    if (position < 0) {
        TracePcsc("SCARDRECONNECT Erreur Appel");
        return PCSCERR_LECTEUR_INCONNU;
    }
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    const uint16_t repetition = RepetitionExcluDe(entree);
    const uint16_t tempo = TempoExcluDe(entree);
    static const char* const kTextes[] = {"Reconnect \t(RepetitionExclu = %d,TempoExclu = %d)",
                                          "Reset a chaud\t(RepetitionExclu = %d,TempoExclu = %d)",
                                          "Reset a froid\t(RepetitionExclu = %d,TempoExclu = %d)"};
    const bool typeConnu = type <= 2;
    if (typeConnu)
        TracePcscNiveau(LOG4C_PRIORITY_INFO, kTextes[type], repetition, tempo);
    else
        TracePcsc("SCARDRECONNECT Erreur Appel");
    TracePcsc("\tTableLecteurs[%i].HdlCarte=%ul status=%08lXH", position, static_cast<unsigned>(entree.hdlCarte),
              static_cast<unsigned long>(entree.etatLecteur.dwEventState));
    // An unknown type is refused before any reconnection is tried.
    if (!typeConnu) return BRIM_ERR_NON_INITIALISE;

    // DIRECT is tried first. Only a sharing violation, a protocol mismatch or a not-ready reader
    // falls back to SHARED with T0, and that fallback leaves the card as it is instead of
    // repeating the requested reset.
    LONG rc = usPCSC_SCARDRECONNECT_Retry(position, SCARD_SHARE_DIRECT, 0, type, repetition);
    const uint32_t code = CodePcsc(rc);
    if (code == CodePcsc(SCARD_E_SHARING_VIOLATION) || code == CodePcsc(SCARD_E_PROTO_MISMATCH) ||
        code == CodePcsc(SCARD_E_NOT_READY))
        rc = usPCSC_SCARDRECONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, repetition);
    switch (CodePcsc(rc)) {
    // Only a successful reconnection sets state 3, which TestEtatCarte checks before it begins a
    // transaction again.
    case 0: ChangeEtatCarte(entree, 3); return 0;
    case CodePcsc(SCARD_E_NO_SMARTCARD):
    case kErreurMediaCarteAbsente:
    case kErreurMediaNonReconnu:
    case kErreurSystemeCarteAbsente:
    case CodePcsc(SCARD_W_REMOVED_CARD):
        PCSC_TraceErreur(rc);
        ChangeEtatCarte(entree, 0);
        return PCSCERR_PAS_DE_CARTE;
    default: break;
    }
    uint16_t resultat = 0;
    // Any code that is neither success, no card nor mute is converted with the tolerant
    // conversion.
    if (ReconnexionCarteMuette(entree, rc, resultat)) return resultat;
    return usPCSC_ConvCode(rc, true);
}
