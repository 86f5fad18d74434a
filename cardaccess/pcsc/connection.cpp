// Connection, transaction and context recovery of a registered PC/SC reader.
#include "cardaccess/pcsc/connection.h"

#include <stdint.h>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/pcsc_api.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/reader_table.h"
#include "platform/clock.h"
#include "trace/category.h"

namespace {

const char* NomMode(DWORD partage)
{
    return partage == SCARD_SHARE_DIRECT ? "SCARD_SHARE_DIRECT" : "SCARD_SHARE_SHARED";
}

bool EstDirect(const EntreeLecteurPCSC& entree)
{
    return (entree.flags & FLAG_DIRECT) != 0;
}

unsigned long Hex(LONG code)
{
    return static_cast<unsigned long>(CodePcsc(code));
}

void* Pointeur(uintptr_t valeur)
{
    return reinterpret_cast<void*>(valeur);
}

// The PC/SC codes after which an attempt is made again.
constexpr uint32_t kConnexionARetenter[] = {CodePcsc(SCARD_F_WAITED_TOO_LONG), CodePcsc(SCARD_E_TIMEOUT),
                                            CodePcsc(SCARD_E_NOT_READY), CodePcsc(SCARD_W_UNRESPONSIVE_CARD)};
constexpr uint32_t kTransmissionARetenter[] = {CodePcsc(SCARD_F_WAITED_TOO_LONG), CodePcsc(SCARD_E_TIMEOUT),
                                               CodePcsc(SCARD_E_SHARING_VIOLATION), CodePcsc(SCARD_E_PROTO_MISMATCH),
                                               CodePcsc(SCARD_E_NOT_READY)};

template <size_t N>
bool ARetenter(const uint32_t (&codes)[N], LONG rc)
{
    for (uint32_t code : codes)
        if (code == CodePcsc(rc)) return true;
    return false;
}

// One attempt's code, and whether the loop ends on it whatever it is.
struct Tentative {
    LONG rc;
    bool finale = false;
};

// The retry loop of the connection, the reconnection and the transmission. `essai(k)`
// makes attempt k; success, or a final attempt, ends the loop. `echec(rc, k, encore)`
// traces a failure, `encore` telling whether the code is one of `aRetenter`; another
// code ends the loop. Otherwise the loop sleeps `tempo` ms and runs
// `apresAttente(rc, k, maximum)`, which may grant more attempts.
template <size_t N, typename Essai, typename Echec, typename ApresAttente>
LONG BoucleTentatives(int maximum, const uint32_t (&aRetenter)[N], uint16_t tempo, Essai essai, Echec echec,
                      ApresAttente apresAttente)
{
    LONG rc = SCARD_S_SUCCESS;
    for (int k = 1; k <= maximum; ++k) {
        const Tentative tentative = essai(k);
        rc = tentative.rc;
        if (rc == SCARD_S_SUCCESS || tentative.finale) return rc;
        const bool encore = ARetenter(aRetenter, rc);
        echec(rc, k, encore);
        if (!encore) return rc;
        platform::SleepMilliseconds(tempo);
        apresAttente(rc, k, maximum);
    }
    return rc;
}

uint16_t SortiePcsc(uint16_t resultat)
{
    TracePcsc("<RC=%04XH", resultat);
    return resultat;
}

// A connection that failed must not read as success, even where the card warnings
// are otherwise let through: the tolerant conversion first, the strict one when it
// would give 0.
uint16_t ConversionEchecConnexion(LONG rc)
{
    const uint16_t tolere = usPCSC_ConvCode(rc, true);
    return tolere != 0 ? tolere : usPCSC_ConvCode(rc, false);
}

// Ends a held transaction and closes the handle, ignoring their errors: a leaked
// handle holding a transaction would block every later SCardBeginTransaction.
void FermeHandle(EntreeLecteurPCSC& entree)
{
    if (entree.hdlCarte == 0) return;
    if (entree.flags & FLAG_TRANSACTION) Pcsc().SCardEndTransaction(entree.hdlCarte, SCARD_LEAVE_CARD);
    Pcsc().SCardDisconnect(entree.hdlCarte, SCARD_LEAVE_CARD);
    entree.hdlCarte = 0;
}

// Drops the entry's handle and context and opens a fresh system context, kept in the
// entry on success: a stale context left by a restarted resource manager would fail
// every later call. The caller traces and converts the result in its own terms.
LONG NouveauContexte(EntreeLecteurPCSC& entree)
{
    FermeHandle(entree);
    if (entree.contexte != 0) Pcsc().SCardReleaseContext(entree.contexte);
    entree.contexte = 0;
    SCARDCONTEXT contexte = 0;
    const LONG rc = Pcsc().SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte);
    if (rc == SCARD_S_SUCCESS) entree.contexte = contexte;
    return rc;
}

// Begins the transaction on the entry's handle; sets 0x80 on success.
LONG DebuteTransaction(int position)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    entree.flags &= static_cast<uint16_t>(~FLAG_TRANSACTION);
    const LONG rc = Pcsc().SCardBeginTransaction(entree.hdlCarte);
    TracePcsc("\tSCardBeginTransaction rc = %08lXH", Hex(rc));
    TracePcsc("\tTableLecteurs[%i].HdlCarte=%%08lXH", position);
    if (rc == SCARD_S_SUCCESS) entree.flags |= FLAG_TRANSACTION;
    return rc;
}

// Connect and reconnect: at least one attempt; a success in shared mode without a
// card protocol is a protocol mismatch, final.
template <typename Appel>
LONG BoucleConnexion(int position, DWORD partage, DWORD protocoles, uint16_t tentatives, const char* nomAppel,
                     Appel appel)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    DWORD protocole = 0;
    const auto essai = [&](int) {
        protocole = 0;
        const LONG rc = appel(protocole);
        entree.protocoleActif = protocole;
        if (rc != SCARD_S_SUCCESS) return Tentative{rc};
        if (partage != SCARD_SHARE_DIRECT && protocole == 0) {
            TracePcscNiveau(LOG4C_PRIORITY_ERROR,
                            "Nous avons reussi a nous connecter en mode %s mais le protocole carte retourne par "
                            "SCardReconnect est non defini",
                            "SCARD_SHARE_SHARED");
            return Tentative{static_cast<LONG>(SCARD_E_PROTO_MISMATCH), true};
        }
        TracePcsc("\t%s %s : protocole carte 0x%08lX => 0x%08lX", nomAppel, NomMode(partage),
                  static_cast<unsigned long>(protocoles), static_cast<unsigned long>(protocole));
        entree.flags |=
            static_cast<uint16_t>(FLAG_CONNECTE | (partage == SCARD_SHARE_DIRECT ? FLAG_DIRECT : FLAG_SHARED));
        return Tentative{rc};
    };
    const auto echec = [&](LONG rc, int k, bool encore) {
        if (!encore)
            TracePcsc("\t%s %s : Erreur 0x%08lX tentative %d protocole carte = 0x%08lX", nomAppel, NomMode(partage),
                      Hex(rc), k, static_cast<unsigned long>(protocole));
    };
    const auto apresAttente = [&](LONG rc, int k, int&) {
        if (partage == SCARD_SHARE_DIRECT)
            TracePcsc("\tEchec (%s rc = %08lXH en mode %s) lors de la tentative N\xB0 %d", nomAppel, Hex(rc),
                      NomMode(partage), k);
        else
            TracePcsc("\tEchec (%s rc = %08lXH  en mode %s) lors de la tentative N\xB0 %d", nomAppel, Hex(rc),
                      NomMode(partage), k);
    };
    return BoucleTentatives(tentatives > 1 ? tentatives : 1, kConnexionARetenter, TempoExcluDe(entree), essai, echec,
                            apresAttente);
}

} // namespace

LONG usPCSC_SCARDCONNECT_Retry(int position, DWORD partage, DWORD protocoles, uint16_t tentatives)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    // Without a context nothing can connect: a failure rather than a success with
    // nothing done, under a code of its own, which the restart detection does not take
    // for a lost service (it would rebuild the context inside an exchange).
    if (entree.contexte == 0) {
        TracePcsc("\tContexte non Etabli pour le lecteur : %s", entree.nomLecteur);
        return static_cast<LONG>(kErreurSansContexte);
    }
    TracePcsc("\tlecteur : %s", entree.nomLecteur);
    FermeHandle(entree);
    entree.flags &= static_cast<uint16_t>(~FLAGS_MODE);
    return BoucleConnexion(position, partage, protocoles, tentatives, "SCardConnect", [&](DWORD& protocole) {
        SCARDHANDLE handle = 0;
        const LONG rc =
            Pcsc().SCardConnect(entree.contexte, entree.nomLecteur, partage, protocoles, &handle, &protocole);
        if (rc == SCARD_S_SUCCESS) entree.hdlCarte = handle;
        return rc;
    });
}

LONG usPCSC_SCARDRECONNECT_Retry(int position, DWORD partage, DWORD protocoles, DWORD initialisation,
                                 uint16_t tentatives)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    entree.flags &= static_cast<uint16_t>(~FLAGS_MODE);
    TracePcsc("\tlecteur : %s", entree.nomLecteur);
    if (entree.hdlCarte == 0) return static_cast<LONG>(SCARD_E_INVALID_HANDLE);
    return BoucleConnexion(position, partage, protocoles, tentatives, "SCardReconnect", [&](DWORD& protocole) {
        return Pcsc().SCardReconnect(entree.hdlCarte, partage, protocoles, initialisation, &protocole);
    });
}

LONG usPCSC_SCARDTRANSMIT_Retry(int position, const uint8_t* commande, DWORD longueur, uint8_t* reponse,
                                DWORD* longueurReponse)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    const uint16_t repetition = RepetitionExcluDe(entree);
    const uint16_t tempo = TempoExcluDe(entree);
    TracePcsc("\tSCardTransmit (RepetitionExclu = %d,TempoExclu = %d)", repetition, tempo);
    const DWORD capacite = *longueurReponse;
    bool reconnecte = false;
    const auto essai = [&](int) {
        *longueurReponse = capacite;
        const LONG rc =
            Pcsc().SCardTransmit(entree.hdlCarte, SCARD_PCI_T0, commande, longueur, nullptr, reponse, longueurReponse);
        if (rc == SCARD_S_SUCCESS) TracePcsc("\tSCardTransmit rc = %08lXH", Hex(rc));
        return Tentative{rc};
    };
    const auto echec = [&](LONG rc, int k, bool encore) {
        TracePcsc("\tEchec (SCardTransmit rc = %08lXH) lors de la tentative N\xB0 %d)", Hex(rc), k);
        if (!encore) PCSC_TraceErreur(rc);
    };
    // A handle reconnected DIRECT (after a reset) has no protocol: switch modes at the
    // first mismatch, and give the new handle one transmission at least.
    const auto apresAttente = [&](LONG rc, int k, int& maximum) {
        if (CodePcsc(rc) != CodePcsc(SCARD_E_PROTO_MISMATCH) || reconnecte) return;
        reconnecte = true;
        if (EstDirect(entree))
            TracePcsc(
                "\tTentative de reconnexion en SHARED (rc = %08lXH)",
                Hex(usPCSC_SCARDRECONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, 1)));
        else
            TracePcsc(
                "\tTentative de reconnexion en DIRECT (rc = %08lXH)",
                Hex(usPCSC_SCARDRECONNECT_Retry(position, SCARD_SHARE_DIRECT, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, 1)));
        if (maximum < k + 1) maximum = k + 1;
    };
    return BoucleTentatives(repetition > 2 ? repetition - 1 : 1, kTransmissionARetenter, tempo, essai, echec,
                            apresAttente);
}

LONG PCSC_DeconnecteCarte(int position, DWORD disposition, bool liberer)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    LONG rc = SCARD_S_SUCCESS;
    if (entree.hdlCarte != 0) {
        rc = Pcsc().SCardDisconnect(entree.hdlCarte, disposition);
        TracePcsc("SCardDisconnect(%08lXH) rc = %08lXH", static_cast<unsigned long>(entree.hdlCarte), Hex(rc));
        entree.hdlCarte = 0;
        entree.nombreConnexions = 0;
    } else {
        TracePcsc("Erreur, pas de HdlCarte pour SCardDisconnect");
    }
    if (liberer) {
        const LONG rcLiberation = entree.contexte != 0 ? Pcsc().SCardReleaseContext(entree.contexte) : SCARD_S_SUCCESS;
        if (rc == SCARD_S_SUCCESS) rc = rcLiberation;
        entree.contexte = 0;
        entree.etatCarte = 1;
    }
    entree.flags &= static_cast<uint16_t>(~(FLAG_CONNECTE | FLAGS_MODE));
    usPCSC_ConvCode(rc, false);
    return rc;
}

uint16_t PCSC_Connexion(uint16_t num_lect)
{
    TraceSeparateurPcsc();
    const int position = PositionParNumero(num_lect);
    TracePcsc(">PCSC_Connexion(%u) Indice :%u", num_lect, static_cast<unsigned>(position));
    if (position < 0 || position >= kNombreEntreesTable) return SortiePcsc(PCSCERR_LECTEUR_INCONNU);
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    if (entree.flags & FLAG_CONNECTE) {
        TracePcsc(" ********** Lecteur deja connecte! ************ ");
        return SortiePcsc(0);
    }
    LONG rc = NouveauContexte(entree);
    if (rc != SCARD_S_SUCCESS) {
        TracePcsc("Erreur lors de l'appel SCardEstablishContext : %08lXH", Hex(rc));
        return SortiePcsc(ConversionEchecConnexion(rc));
    }
    TracePcsc("SCardEstablishContext with contexte=%p, rc=%lu", Pointeur(entree.contexte), Hex(rc));
    const uint16_t repetition = RepetitionExcluDe(entree);
    rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_DIRECT, 0, repetition);
    if (rc != SCARD_S_SUCCESS) {
        TracePcsc("Echec en DIRECT, tentative en SHARED");
        rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, repetition);
    }
    if (rc != SCARD_S_SUCCESS) {
        TracePcsc("Echec en SHARED");
        FermeHandle(entree);
        TracePcsc("Release Context %p", Pointeur(entree.contexte));
        Pcsc().SCardReleaseContext(entree.contexte);
        entree.contexte = 0;
        entree.flags &= static_cast<uint16_t>(~(FLAG_CONNECTE | FLAGS_MODE));
        return SortiePcsc(ConversionEchecConnexion(rc));
    }
    TracePcsc("\tTableLecteurs[%i].HdlCarte= %08lXH", position, static_cast<unsigned long>(entree.hdlCarte));
    GetReaderCapabilities(position);
    entree.compteur = 1;
    ++entree.nombreConnexions;
    return SortiePcsc(0);
}

uint16_t PCSC_Deconnexion(uint16_t num_lect)
{
    TraceSeparateurPcsc();
    TracePcsc(">PCSC_Deconnexion( %u)", num_lect);
    const int position = PositionParNumero(num_lect);
    if (position < 0) {
        TracePcsc("Pas de connection ouverte");
        return SortiePcsc(PCSCERR_LECTEUR_INCONNU);
    }
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    // The count drops to 0 when only the card handle was closed (power-off, recovery):
    // the context still has to go.
    const bool resteOuvert = entree.nombreConnexions == 0 && (entree.contexte != 0 || entree.hdlCarte != 0);
    if (entree.nombreConnexions == 1 || resteOuvert) {
        TracePcsc("Derniere_connexion :  on deconnecte physiquement (appel SCardDisconnect)!");
        PCSC_DeconnecteCarte(position, SCARD_LEAVE_CARD, true);
    }
    return SortiePcsc(0);
}

uint16_t PCSC_SetExclusivity(uint16_t num_lect)
{
    TraceSeparateurPcsc();
    TracePcsc(">PCSC_SetExclusivity( %u)", num_lect);
    const int position = PositionParNumero(num_lect);
    if (position < 0) return SortiePcsc(PCSCERR_LECTEUR_INCONNU);
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    if (!(entree.flags & FLAG_CONNECTE)) return SortiePcsc(PCSCERR_NON_CONNECTE);
    const uint16_t repetition = RepetitionExcluDe(entree);

    uint16_t resultat = 0;
    if (entree.hdlCarte == 0) {
        const LONG rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, repetition);
        if (rc == SCARD_S_SUCCESS) {
            TracePcsc("\tTableLecteurs[%i].HdlCarte=%ul", position, static_cast<unsigned>(entree.hdlCarte));
            entree.derniereErreurConnexion = 0;
        } else {
            TracePcsc("SCardConnect en mode Carte SHARED rc = %08lXH", Hex(rc));
            entree.derniereErreurConnexion = CodePcsc(rc);
            FermeHandle(entree);
            resultat = usPCSC_ConvCode(rc, false);
        }
    }
    if (entree.hdlCarte != 0) {
        // The exclusivity is only reported once the transaction is begun.
        const LONG rc = DebuteTransaction(position);
        if (rc == SCARD_S_SUCCESS) return SortiePcsc(0);
        resultat = usPCSC_ConvCode(rc, false);
    }

    // Recovery: a new card handle, DIRECT first.
    PCSC_DeconnecteCarte(position, SCARD_LEAVE_CARD, false);
    entree.flags |= FLAG_CONNECTE; // the context is kept: the reader stays connected
    LONG rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_DIRECT, 0, 1);
    if (rc != SCARD_S_SUCCESS) {
        TracePcsc("\tSEchec en DIRECT, essaie en SHARED");
        const uint32_t code = CodePcsc(rc);
        if (code == CodePcsc(SCARD_E_SHARING_VIOLATION) || code == CodePcsc(SCARD_E_PROTO_MISMATCH) ||
            code == CodePcsc(SCARD_E_NOT_READY))
            rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, repetition);
    }
    if (rc == SCARD_S_SUCCESS) {
        LONG rcTransaction = DebuteTransaction(position);
        if (rcTransaction == SCARD_S_SUCCESS) {
            resultat = 0;
        } else if (CodePcsc(rcTransaction) == CodePcsc(SCARD_W_RESET_CARD)) {
            TracePcsc(" PASSE DANS LA CORRECTION ERREUR SCARD_W_RESET_CARD");
            PCSC_DeconnecteCarte(position, SCARD_LEAVE_CARD, false);
            entree.flags |= FLAG_CONNECTE;
            rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, repetition);
            if (rc != SCARD_S_SUCCESS) {
                TracePcsc("Echec SCardConnect en mode Carte SHARED rc = %08lXH", Hex(rc));
                resultat = usPCSC_ConvCode(rc, false);
                FermeHandle(entree);
            } else {
                rcTransaction = DebuteTransaction(position);
                if (rcTransaction == SCARD_S_SUCCESS) {
                    resultat = 0;
                } else {
                    resultat = usPCSC_ConvCode(rcTransaction, false);
                    FermeHandle(entree);
                }
            }
        } else {
            resultat = usPCSC_ConvCode(rcTransaction, false);
        }
    } else {
        resultat = usPCSC_ConvCode(rc, false);
    }
    // The card may have been reset meanwhile: the next power-on must not trust its ATR.
    ++entree.compteur;
    entree.etatCarte = 1;
    return SortiePcsc(resultat);
}

uint16_t PCSC_RelExclusivity(uint16_t num_lect)
{
    TraceSeparateurPcsc();
    TracePcsc(">PCSC_RelExclusivity( %u)", num_lect);
    const int position = PositionParNumero(num_lect);
    if (position < 0) return SortiePcsc(PCSCERR_LECTEUR_INCONNU);
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    entree.derniereErreurConnexion = 0;
    if (!(entree.flags & FLAG_CONNECTE)) return SortiePcsc(PCSCERR_NON_CONNECTE);
    uint16_t resultat = 0;
    if (entree.hdlCarte != 0) {
        LONG rc = Pcsc().SCardEndTransaction(entree.hdlCarte, SCARD_LEAVE_CARD);
        TracePcsc("\tSCardEndTransaction rc = %08lXH", Hex(rc));
        resultat = CodePcsc(rc) == CodePcsc(SCARD_E_NOT_TRANSACTED) ? 0 : usPCSC_ConvCode(rc, true);
        if (EstDirect(entree)) {
            rc = Pcsc().SCardDisconnect(entree.hdlCarte, SCARD_LEAVE_CARD);
            TracePcsc("\tSCardDisconnect rc = %08lXH", Hex(rc));
            entree.hdlCarte = 0;
        }
    }
    entree.flags &= static_cast<uint16_t>(~FLAG_TRANSACTION);
    return SortiePcsc(resultat);
}

uint16_t usPCSC_RecupereContexte(uint16_t num_lect)
{
    const int position = PositionParNumero(num_lect);
    if (position < 0) return BRIM_ERR_NON_INITIALISE;
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    const uint16_t flags = entree.flags;
    // The old handle and context go first, whatever state they are in.
    LONG rc = NouveauContexte(entree);
    if (rc != SCARD_S_SUCCESS) {
        TracePcsc("Erreur lors de l appel SCardEstablishContext : %08lXH", Hex(rc));
        return usPCSC_ConvCode(rc, false);
    }
    TracePcsc("Recup\xE9ration du contexte=%p", Pointeur(entree.contexte));
    entree.contextePerdu = false;
    // The restarted service may have powered the card off and on: what was kept of its
    // recognition no longer stands, and the next card start recognises it again.
    if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect)) lecteur->compteurReconnaissance = kCompteurInvalide;
    const uint16_t repetition = RepetitionExcluDe(entree);
    // The transaction's result is kept, not turned into 0: the exchange that runs this
    // recovery stops on it, rather than address a card whose transaction another
    // application may now hold, and the card type query then forgets the card.
    if (flags & FLAG_TRANSACTION) return PCSC_SetExclusivity(num_lect);
    if (flags & FLAG_SHARED)
        rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, repetition);
    else if (flags & FLAG_DIRECT)
        rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_DIRECT, SCARD_PROTOCOL_T0, repetition);
    return usPCSC_ConvCode(rc, false);
}
