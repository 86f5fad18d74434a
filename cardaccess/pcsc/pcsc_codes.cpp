/*
 * Maps PC/SC and system result codes to the module's 16-bit codes through a first-match table,
 * traces each code's text from a second, independent table, and turns module codes into a
 * CodeRetourBrimsel. usPCSC_ConvCode also raises two file-scope flags, one for service loss and
 * one for card removal, and they stay raised until OublieCodesConvertis. usConvErreurPCSC reads
 * the removal flag to mark the reader's card as pulled and then clears both flags. The flags
 * therefore gather every conversion made since the previous usConvErreurPCSC, so each failing
 * PC/SC result should be converted before that call closes the operation.
 */
#include "cardaccess/pcsc/pcsc_codes.h"

#include <iterator>

#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/pcsc_per_reader.h"
#include "cardaccess/pcsc/reader_table.h"

namespace {

// One row: a PC/SC or system code as 32 bits, the module code it becomes, and whether the tolerant
// form turns it into 0 instead.
struct Conversion {
    uint32_t code;
    uint16_t module;
    bool toleree; // 0 in the tolerant form
};

// Searched linearly, and the first matching row wins, so a second row for the same code would
// never be reached. A code with no row becomes PCSCERR_AUTRE. For example, SCARD_W_REMOVED_CARD
// gives PCSCERR_CARTE_CHANGEE in the strict form and 0 in the tolerant form.
const Conversion kConversions[] = {
    {CodePcsc(SCARD_F_INTERNAL_ERROR), PCSCERR_INTERNE, false},
    {CodePcsc(SCARD_E_CANCELLED), PCSCERR_INTERNE, false},
    {CodePcsc(SCARD_E_INVALID_HANDLE), PCSCERR_INTERNE, false},
    {CodePcsc(SCARD_E_INVALID_PARAMETER), PCSCERR_INTERNE, false},
    {CodePcsc(SCARD_E_INVALID_TARGET), PCSCERR_INTERNE, false},
    {CodePcsc(SCARD_E_NO_MEMORY), PCSCERR_INTERNE, false},
    {CodePcsc(SCARD_E_SYSTEM_CANCELLED), PCSCERR_INTERNE, false},
    {CodePcsc(SCARD_E_NOT_TRANSACTED), PCSCERR_INTERNE, false},
    {CodePcsc(SCARD_F_WAITED_TOO_LONG), PCSCERR_TIMEOUT, false},
    {CodePcsc(SCARD_E_TIMEOUT), PCSCERR_TIMEOUT, false},
    {CodePcsc(SCARD_E_NOT_READY), PCSCERR_TIMEOUT, false},
    {CodePcsc(SCARD_E_INSUFFICIENT_BUFFER), PCSCERR_BUFFER, false},
    {kErreurSystemeBufferInsuffisant, PCSCERR_BUFFER, false},
    {CodePcsc(SCARD_E_UNKNOWN_READER), PCSCERR_LECTEUR_INCONNU, false},
    {CodePcsc(SCARD_E_DUPLICATE_READER), PCSCERR_LECTEUR_INCONNU, false},
    {CodePcsc(SCARD_E_NO_READERS_AVAILABLE), PCSCERR_LECTEUR_INCONNU, false},
    {CodePcsc(SCARD_E_SHARING_VIOLATION), PCSCERR_PARTAGE, false},
    {CodePcsc(SCARD_E_NO_SMARTCARD), PCSCERR_PAS_DE_CARTE, false},
    {kErreurMediaCarteAbsente, PCSCERR_PAS_DE_CARTE, false},
    {CodePcsc(SCARD_E_UNKNOWN_CARD), PCSCERR_CARTE_INCONNUE, false},
    {CodePcsc(SCARD_E_CANT_DISPOSE), PCSCERR_CARTE_INCONNUE, false},
    {CodePcsc(SCARD_E_CARD_UNSUPPORTED), PCSCERR_CARTE_INCONNUE, false},
    {kErreurMediaNonReconnu, PCSCERR_CARTE_INCONNUE, false},
    {CodePcsc(SCARD_E_PROTO_MISMATCH), PCSCERR_PROTOCOLE, false},
    {CodePcsc(SCARD_E_INVALID_VALUE), PCSCERR_VALEUR, false},
    {CodePcsc(SCARD_F_COMM_ERROR), PCSCERR_COMMUNICATION, false},
    {CodePcsc(SCARD_E_INVALID_ATR), PCSCERR_CARTE_INCONNUE, true},
    {CodePcsc(SCARD_W_UNSUPPORTED_CARD), PCSCERR_CARTE_INCONNUE, true},
    {CodePcsc(SCARD_W_UNRESPONSIVE_CARD), PCSCERR_CARTE_INCONNUE, true},
    {CodePcsc(SCARD_E_READER_UNAVAILABLE), PCSCERR_ABMAT, false},
    {CodePcsc(SCARD_P_SHUTDOWN), PCSCERR_SERVICE, false},
    {CodePcsc(SCARD_E_PCI_TOO_SMALL), PCSCERR_SERVICE, false},
    {CodePcsc(SCARD_E_READER_UNSUPPORTED), PCSCERR_SERVICE, false},
    {CodePcsc(SCARD_E_NO_SERVICE), PCSCERR_SERVICE, false},
    {CodePcsc(SCARD_E_SERVICE_STOPPED), PCSCERR_SERVICE, false},
    {CodePcsc(SCARD_W_UNPOWERED_CARD), PCSCERR_CARTE_CHANGEE, true},
    {CodePcsc(SCARD_W_RESET_CARD), PCSCERR_CARTE_CHANGEE, true},
    {CodePcsc(SCARD_W_REMOVED_CARD), PCSCERR_CARTE_CHANGEE, true},
    {kErreurSystemeCarteAbsente, PCSCERR_CARTE_CHANGEE, false},
    {2, 0x9201, false},
    {16, 0x9202, false},
    {64, 0x9203, false},
    {128, 0x9204, false},
    {256, 0x9205, false},
    {512, 0x9206, false},
    {1024, 0x9207, false},
    {32780, 0x9208, false},
    // Converted as the invalid handle it replaces: the callers' recovery from an
    // internal error is what finds a restarted resource manager again, once a recovery
    // made while it was down has left the entry without a context.
    {kErreurSansContexte, PCSCERR_INTERNE, false},
};

// A code and the text traced for it.
struct TexteErreur {
    uint32_t code;
    const char* texte;
};

// Used only for tracing and kept apart from kConversions. A code can have a text but no
// conversion: SCARD_E_COMM_DATA_LOST and SCARD_F_UNKNOWN_ERROR are traced by name but still
// convert to PCSCERR_AUTRE.
const TexteErreur kTextes[] = {
    {CodePcsc(SCARD_F_INTERNAL_ERROR), "\t(F)Erreur interne"},
    {CodePcsc(SCARD_E_CANCELLED), "\t(E)Commande annul\xE9"
                                  "e"},
    {CodePcsc(SCARD_E_INVALID_HANDLE), "\t(E)Handle invalide"},
    {CodePcsc(SCARD_E_INVALID_PARAMETER), "\t(E)Param\xE8tre invalide"},
    {CodePcsc(SCARD_E_INVALID_VALUE), "\t(E)Param\xE8tre invalide"},
    {CodePcsc(SCARD_E_INVALID_TARGET), "\t(E)Cible invalide"},
    {CodePcsc(SCARD_E_NO_MEMORY), "\t(E)Erreur m\xE9moire"},
    {CodePcsc(SCARD_F_WAITED_TOO_LONG), "\t(F)Time-out interne"},
    {CodePcsc(SCARD_E_INSUFFICIENT_BUFFER), "\t(E)Buffer de r\xE9ponse trop petit"},
    {CodePcsc(SCARD_E_UNKNOWN_READER), "\t(E)Lecteur inconnu"},
    {CodePcsc(SCARD_E_TIMEOUT), "\t(E)Time-out user"},
    {CodePcsc(SCARD_E_SHARING_VIOLATION), "\t(E)Erreur de partage"},
    {CodePcsc(SCARD_E_NO_SMARTCARD), "\t(E)Carte absente"},
    {CodePcsc(SCARD_E_UNKNOWN_CARD), "\t(E)Carte inconnue"},
    {CodePcsc(SCARD_E_CANT_DISPOSE), "\t(E)Gestion de la carte dans ce mode impossible"},
    {CodePcsc(SCARD_E_PROTO_MISMATCH), "\t(E)Protocole incompatible"},
    {CodePcsc(SCARD_E_NOT_READY), "\t(E)Lecteur ou carte non pr\xEAt"},
    {CodePcsc(SCARD_E_SYSTEM_CANCELLED), "\t(E)Commande annul\xE9"
                                         "e par le syst\xE8me"},
    {CodePcsc(SCARD_F_COMM_ERROR), "\t(F)Erreur de communication interne"},
    {CodePcsc(SCARD_F_UNKNOWN_ERROR), "\t(F)Erreur inconnue"},
    {CodePcsc(SCARD_E_INVALID_ATR), "\t(E)ATR invalide"},
    {CodePcsc(SCARD_E_NOT_TRANSACTED), "\t(E)Demande de fin d'une transaction inexistante"},
    {CodePcsc(SCARD_E_READER_UNAVAILABLE), "\t(E)Lecteur indisponible"},
    {CodePcsc(SCARD_P_SHUTDOWN), "\t(P)Serveur en cours d'arr\xEAt"},
    {CodePcsc(SCARD_E_PCI_TOO_SMALL), "\t(E)Buffer PCI trop petit"},
    {CodePcsc(SCARD_E_READER_UNSUPPORTED), "\t(E)Lecteur non support\xE9"},
    {CodePcsc(SCARD_E_DUPLICATE_READER), "\t(E)Lecteur dupliqu\xE9"},
    {CodePcsc(SCARD_E_CARD_UNSUPPORTED), "\tCarte non support\xE9"
                                         "e"},
    {CodePcsc(SCARD_E_NO_SERVICE), "\t(E)Service PCSC non d\xE9marr\xE9"},
    {CodePcsc(SCARD_E_SERVICE_STOPPED), "\t(E)Service PCSC arr\xEAt\xE9"},
    {kScardWinUnsupportedFeature, "\t(D)Demande non support\xE9"
                                  "e"},
    {CodePcsc(SCARD_E_COMM_DATA_LOST), "\t(F)Erreur de communication avec la carte (carte muette)"},
    {CodePcsc(SCARD_W_UNSUPPORTED_CARD), "\t(W)Carte non-support\xE9"
                                         "e"},
    {CodePcsc(SCARD_W_UNRESPONSIVE_CARD), "\t(W)Carte muette"},
    {CodePcsc(SCARD_W_UNPOWERED_CARD), "\t(W)Carte mise hors-tension"},
    {CodePcsc(SCARD_W_RESET_CARD), "\t(W)RAZ carte"},
    {CodePcsc(SCARD_W_REMOVED_CARD), "\t(W)Carte retir\xE9"
                                     "e"},
    {kErreurSystemeCarteAbsente, "\t(S)Carte absente (erreur syst\xE8me)"},
    {kErreurSystemeBufferInsuffisant, "\t(S)Buffer insuffisant (erreur syst\xE8me)"},
    {kErreurMediaCarteAbsente, "\t(S)Carte absente (erreur m\xE9"
                               "dia)"},
    {kErreurMediaNonReconnu, "\t(S)M\xE9"
                             "dia non-reconnu (erreur syst\xE8me)"},
    {kErreurSansContexte, "\t(M)Contexte non \xE9tabli"},
};

} // namespace

void PCSC_TraceErreur(LONG code)
{
    // Narrowed to 32 bits so that a 64-bit pcsc-lite LONG compares equal to the table's uint32_t
    // codes.
    const uint32_t valeur = CodePcsc(code);
    // Success traces nothing.
    if (valeur == 0) return;
    for (const TexteErreur& texte : kTextes) {
        if (texte.code == valeur) {
            TracePcsc("%s", texte.texte);
            return;
        }
    }
    // A code missing from kTextes is traced as eight hex digits followed by H.
    TracePcsc("\t(D)Erreur non r\xE9pertori\xE9"
              "e : %08lXH",
              static_cast<unsigned long>(valeur));
}

namespace {

// One pair of flags for the whole library, not one per reader. Only usPCSC_ConvCode sets them and
// only OublieCodesConvertis clears them.
bool G_PerteService = false;
bool G_Retrait = false;

bool EstPerteService(uint32_t valeur)
{
    // An invalid handle counts as a lost service alongside the two service codes.
    // kErreurSansContexte is not in this set, so a missing context never raises the flag.
    return valeur == CodePcsc(SCARD_E_NO_SERVICE) || valeur == CodePcsc(SCARD_E_SERVICE_STOPPED) ||
           valeur == CodePcsc(SCARD_E_INVALID_HANDLE);
}

bool EstRetrait(uint32_t valeur)
{
    // A removal warning, the PC/SC "no card" error, and the media "card absent" system code all
    // count as removal.
    return valeur == CodePcsc(SCARD_W_REMOVED_CARD) || valeur == CodePcsc(SCARD_E_NO_SMARTCARD) ||
           valeur == kErreurMediaCarteAbsente;
}

// The card state the operation left: absent (0), or present, powered off (1) or on (3).
bool EtatCarteAbsente(uint16_t num_lect)
{
    // A reader that has no entry in TableLecteurs counts as having an absent card.
    const int position = PositionParNumero(num_lect);
    return position < 0 || TableLecteurs[position].etatCarte == 0;
}

} // namespace

bool RetraitConverti()
{
    return G_Retrait;
}

bool PerteServiceConvertie()
{
    return G_PerteService;
}

// usConvErreurPCSC calls this on every conversion, so the flags never outlive one operation's
// reporting.
void OublieCodesConvertis()
{
    G_PerteService = false;
    G_Retrait = false;
}

uint16_t usPCSC_ConvCode(LONG code, bool tolerant)
{
    const uint32_t valeur = CodePcsc(code);
    // Success returns 0 before any flag is set or any text is traced.
    if (valeur == 0) return 0;
    // The flags are set before the lookup and whatever `tolerant` says, so a removal that the
    // tolerant form lets through as 0 still raises G_Retrait.
    if (EstPerteService(valeur)) G_PerteService = true;
    if (EstRetrait(valeur)) G_Retrait = true;
    PCSC_TraceErreur(code);
    // Stays PCSCERR_AUTRE when no row matches.
    uint16_t resultat = PCSCERR_AUTRE;
    for (const Conversion& conversion : kConversions) {
        if (conversion.code == valeur) {
            // A row marked toleree yields 0 only in the tolerant form; every other row yields its
            // module code in both forms.
            resultat = (tolerant && conversion.toleree) ? 0 : conversion.module;
            break;
        }
    }
    TracePcsc("\tConversion du code %08lXH en %04lXH", static_cast<unsigned long>(valeur),
              static_cast<unsigned long>(resultat));
    return resultat;
}

CodeRetourBrimsel usConvErreurPCSC(uint16_t num_lect, uint16_t code)
{
    // A card that PC/SC found gone during the operation (or that the module found
    // absent) is noted for the card functions, which answer a failure as a pulled card;
    // the exchange itself may still have succeeded with a report of the removal. Only
    // an operation that leaves the card state absent says so: "no card" also stands for
    // a mute card (card state powered off), and a removal code from a handle that went
    // stale (a card powered up, reset or swapped under it) is followed by a card found
    // present.
    if ((RetraitConverti() || code == PCSCERR_PAS_DE_CARTE) && EtatCarteAbsente(num_lect))
        if (DonneesPcscLecteur* donnees = DonneesPcscDuLecteur(num_lect)) donnees->carteRetiree = true;
    // Cleared after the removal check and before any return, so the next operation starts with no
    // flags raised.
    OublieCodesConvertis();
    // These codes return at once, and their module code is kept nowhere as a detail.
    switch (code) {
    case 0: return BRIM_OK;
    case PCSCERR_LECTEUR_INCONNU:
    case PCSCERR_LECTEUR_ABSENT: return BRIM_ERR_LECTEUR_INCONNU;
    case PCSCERR_REQUETE_COURTE:
    case PCSCERR_NON_CONNECTE:
    case PCSCERR_TABLE_PLEINE: return BRIM_ERR_ECHANGE;
    default: break;
    }
    // Numbers 1 up to G_usCompteurLecteurs - 1 get a reader entry. Number 0, which DecritPCSC
    // passes for an unregistered reader, always falls to the library's global detail.
    DonneesLecteur* lecteur = num_lect >= 1 && num_lect < G_usCompteurLecteurs ? DonneesDuLecteur(num_lect) : nullptr;
    // Both the reader entry and its PC/SC entry must exist for the code to be kept per reader;
    // otherwise it becomes the global detail.
    if (lecteur && DefinitDerniereErreurPCSC(num_lect, code)) {
        lecteur->typeDerniereErreur = ERREUR_MODULE_PCSC;
    } else {
        G_Brimsel.derniereErreurGestionnaire = code;
    }
    return BRIM_ERR_MODULE;
}
