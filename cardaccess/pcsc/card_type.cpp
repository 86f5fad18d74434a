/*
 * Classifies the card in a named reader from the ATR that PC/SC reports, without connecting to the
 * card. It reuses the reader's own context and state when the reader is open, and otherwise a
 * system context that lasts only for the query. When the reader turns out to be empty, it clears
 * the reader's cached card data so that the card families read the card again. ClasseAtr maps an
 * ATR to a TYPE_CARTE_* value, and razSuiteCarteAbsente is the reset that recupTypeCarteByATR runs
 * on every path that finds no card.
 */
#include "cardaccess/pcsc/card_type.h"

#include <string.h>

#include "cardaccess/api/infos_lecteur.h"
#include "cardaccess/core/atr_patterns.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/connection.h"
#include "cardaccess/pcsc/pcsc_api.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/reader_table.h"
#include "trace/category.h"

namespace {

// Each pattern test runs only when the length matches exactly, so an ATR of the right bytes but
// another length falls through to TYPE_CARTE_AUTRE. Both Orvane forms are tried before CPS.
uint16_t ClasseAtr(const uint8_t* atr, size_t longueur)
{
    if ((longueur == kLongueurAtrOrvane1 && EstAtrOrvane1(atr, longueur)) ||
        (longueur == kLongueurAtrOrvane2 && EstAtrOrvane2(atr, longueur))) {
        TracePcsc("\t\tTYPE DE CARTE ORVANE");
        return TYPE_CARTE_ORVANE;
    }
    if (longueur == kLongueurAtrCps && EstAtrCps(atr, longueur)) {
        TracePcsc("\t\tTYPE DE CARTE CPS");
        return TYPE_CARTE_CPS;
    }
    TracePcsc("\t\tTYPE DE CARTE INCONNU");
    return TYPE_CARTE_AUTRE;
}

// Turns an integer handle into a pointer only so that the traces can print it with %p.
void* Pointeur(uintptr_t valeur)
{
    return reinterpret_cast<void*>(valeur);
}

} // namespace

// Returns a converted PC/SC code and writes the card kind through `type`.
uint16_t recupTypeCarteByATR(const char* nom, uint16_t* type)
{
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, ">recupTypeCarteByATR");
    uint16_t typeLocal = 0;
    // A null `type` is allowed: results then go to a local that is thrown away.
    if (!type) type = &typeLocal;
    uint16_t num_lect = 0;
    const int position = PositionParNom(nom, &num_lect);
    // A reader that is unregistered, or registered but not open, is queried through a temporary
    // context opened here and released before returning.
    const bool ouvert = position >= 0 && EstOuvert(TableLecteurs[position]);
    SCARDCONTEXT contexte = 0;
    SCARD_READERSTATE etatTemporaire{};
    if (!ouvert) {
        const LONG rc = Pcsc().SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte);
        if (rc != SCARD_S_SUCCESS) {
            TracePcsc("Erreur lors de l appel SCardEstablishContext : %08lXH",
                      static_cast<unsigned long>(CodePcsc(rc)));
            *type = TYPE_CARTE_INDETERMINEE;
            TracePcsc("<recupTypeCarteByATR rc=%lu, type carte=%d", 0ul, *type);
            // A context that cannot be opened still returns 0, but with TYPE_CARTE_INDETERMINEE
            // rather than a card kind.
            return 0;
        }
        TracePcsc("recupTypeCarteByATR recup\xE9ration du contexte=%p", Pointeur(contexte));
    }
    uint16_t resultat = 0;
    // Runs at most two rounds: the only `continue` needs an open reader and round 1, after a
    // context recovery.
    for (int tour = 1;; ++tour) {
        // Rebound each round because usPCSC_RecupereContexte replaces the entry's context, which
        // is then read again on the next line.
        SCARD_READERSTATE& etat = ouvert ? TableLecteurs[position].etatLecteur : etatTemporaire;
        if (ouvert) contexte = TableLecteurs[position].contexte;
        etat.szReader = ouvert ? TableLecteurs[position].nomLecteur : nom;
        // The state is cleared before each poll so that no ATR from an earlier poll can be
        // classified. A timeout of 0 makes SCardGetStatusChange answer at once, which is why
        // SCARD_E_TIMEOUT still counts as a usable answer.
        etat.dwCurrentState = SCARD_STATE_PRESENT;
        etat.dwEventState = 0;
        etat.cbAtr = 0;
        memset(etat.rgbAtr, 0, sizeof etat.rgbAtr);
        TracePcsc("  SCardGetStatusChange pour %s", nom);
        const LONG rc = Pcsc().SCardGetStatusChange(contexte, 0, &etat, 1);
        bool classe = false;
        if (rc == SCARD_S_SUCCESS || CodePcsc(rc) == CodePcsc(SCARD_E_TIMEOUT)) {
            const DWORD evenement = etat.dwEventState; // the high 16 bits count events
            // A reported ATR longer than kAtrMaxPcsc is treated as no ATR at all, so it is never
            // passed to the classifier.
            const DWORD longueur = etat.cbAtr <= kAtrMaxPcsc ? etat.cbAtr : 0;
            if (evenement & SCARD_STATE_MUTE) {
                // pcsc-lite shows a mute card as present, often with no ATR: mute first.
                TracePcsc("\tSCardGetStatusChange dwEventState=%08lXH", static_cast<unsigned long>(evenement));
                *type = TYPE_CARTE_INDETERMINEE;
                // The ATR is wiped so that the copy into the entry below stores a zero-length ATR
                // for a mute card.
                etat.cbAtr = 0;
                memset(etat.rgbAtr, 0, sizeof etat.rgbAtr);
                TracePcsc("\t\tCarte muette");
                classe = true;
            } else if (longueur == 0) {
                TracePcsc("longueur nulle pour ATR");
            } else {
                TracePcsc("\tSCardGetStatusChange dwEventState=%08lXH", static_cast<unsigned long>(evenement));
                TraceAtr(etat.rgbAtr, longueur);
                // A card that is reported unavailable but still has an ATR is classified like a
                // present one.
                if (evenement & (SCARD_STATE_PRESENT | SCARD_STATE_UNAVAILABLE)) {
                    *type = ClasseAtr(etat.rgbAtr, longueur);
                    classe = true;
                } else {
                    TracePcsc("\tPas de Carte");
                }
            }
            if (classe) {
                if (ouvert) {
                    EntreeLecteurPCSC& entree = TableLecteurs[position];
                    // Only on a classified result does the open entry get the polled ATR, bounded
                    // again by kAtrMaxPcsc.
                    entree.longueurAtr = etat.cbAtr <= kAtrMaxPcsc ? etat.cbAtr : 0;
                    memcpy(entree.atr, etat.rgbAtr, entree.longueurAtr);
                    entree.atr[entree.longueurAtr] = 0;
                } else {
                    Pcsc().SCardReleaseContext(contexte);
                    TracePcsc("\tSCardReleaseContext()");
                }
                resultat = 0;
                break;
            }
        } else {
            TracePcsc("\t\tSCardGetStatusChange():rc = %08lXH", static_cast<unsigned long>(CodePcsc(rc)));
        }
        // A hard error on the first round of an open reader triggers one context recovery. If that
        // recovery fails, its code becomes the result and the card is forgotten. If it succeeds,
        // the poll runs once more on the new context.
        if (ouvert && tour == 1 && rc != SCARD_S_SUCCESS && CodePcsc(rc) != CodePcsc(SCARD_E_TIMEOUT)) {
            const uint16_t recuperation = usPCSC_RecupereContexte(num_lect);
            if (recuperation != 0) {
                *type = TYPE_CARTE_AUCUNE;
                TracePcsc("\t\tRaz status apres reconnection");
                razSuiteCarteAbsente(num_lect);
                resultat = recuperation;
                break;
            }
            TracePcsc("\t\tRecup\xE9ration status apres reconnection");
            continue;
        }
        *type = TYPE_CARTE_AUCUNE;
        TracePcsc("\t\tRaz status ");
        razSuiteCarteAbsente(num_lect);
        resultat = usPCSC_ConvCode(rc, false);
        // The temporary context is released here and on the classified path. An open reader's
        // context stays with its entry.
        if (!ouvert) Pcsc().SCardReleaseContext(contexte);
        break;
    }
    TracePcsc("<recupTypeCarteByATR rc=%lu, type carte=%d", static_cast<unsigned long>(resultat), *type);
    return resultat;
}

uint16_t razSuiteCarteAbsente(uint16_t num_lect)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, ">razSuiteCarteAbsente");
    uint16_t resultat = 0;
    // Reader number 0 is refused. An unknown reader number returns 0 and changes nothing.
    if (num_lect == 0) {
        resultat = BRIM_ERR_INTERNE;
    } else if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect)) {
        lecteur->sousTension = 0;
        // The card families compare these with the reader's counter: a value no
        // counter byte takes makes them read their card again.
        lecteur->compteurReconnaissance = 0xFFFF;
        // The 0xFFFF counters are paired with this zero zone count, so every cached view of the
        // old card reads as stale.
        lecteur->nombreZonesV1 = 0;
        lecteur->compteurMiseSousTension = 0xFFFF;
    }
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "<razSuiteCarteAbsente usRet = 0x%04hx", resultat);
    return resultat;
}
