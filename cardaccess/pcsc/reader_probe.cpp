// The reader-type probe: is the reader's channel one of the known kinds?
#include <string.h>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/pcsc/pcsc_api.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/reader_list.h"
#include "cardaccess/pcsc/reader_table.h"
#include "platform/clock.h"

namespace {

// One connection mode: the sharing mode and preferred protocols given to SCardConnect, and a name
// for the traces.
struct ModeSonde {
    DWORD partage;
    DWORD protocoles;
    const char* nom;
};

// Tried in this order: a shared T0 connection first, then a direct connection, which PC/SC allows
// with no card present, so a reader without a card can still be probed.
const ModeSonde kModesSonde[] = {
    {SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, "SCARD_SHARE_SHARED"},
    {SCARD_SHARE_DIRECT, 0, "SCARD_SHARE_DIRECT"},
};

// The channel type is the high 16 bits of the channel id. 0x00200003 gives 0x20, that is 32, a
// known type; 0x00030001 gives 3, which is not listed and so is unknown.
bool TypeCanalConnu(uint32_t canal)
{
    switch (canal >> 16) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64: return true;
    default: return false;
    }
}

// The connection codes after which the same mode is tried again.
bool ConnexionARetenter(LONG rc)
{
    switch (CodePcsc(rc)) {
    case CodePcsc(SCARD_F_WAITED_TOO_LONG):
    case CodePcsc(SCARD_E_TIMEOUT):
    case CodePcsc(SCARD_E_NOT_READY):
    case CodePcsc(SCARD_E_READER_UNAVAILABLE):
    case CodePcsc(SCARD_E_SERVICE_STOPPED): return true;
    default: return false;
    }
}

void* Pointeur(uintptr_t valeur)
{
    return reinterpret_cast<void*>(valeur);
}

} // namespace

// Requires a non-null drapeau. A reader already open in TableLecteurs is answered from its stored
// channel with no new connection. Otherwise the function opens its own context, connects, reads
// SCARD_ATTR_CHANNEL_ID, and releases the context on every path once the context exists.
uint16_t uPCSC_verifTypeLecteur(const char* nom, uint8_t* drapeau, uint32_t essais, uint32_t delai)
{
    *drapeau = 0;
    const int position = PositionParNom(nom, nullptr);
    if (position >= 0 && EstOuvert(TableLecteurs[position])) {
        *drapeau = TypeCanalConnu(TableLecteurs[position].canal) ? 1 : 0;
        return 0;
    }
    TracePcsc("uPCSC_verifTypeLecteur lecteur ouvre session");
    SCARDCONTEXT contexte = 0;
    LONG rc = Pcsc().SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte);
    if (rc != SCARD_S_SUCCESS) {
        TracePcsc("Erreur lors de l'appel SCardEstablishContext : %08lXH", static_cast<unsigned long>(CodePcsc(rc)));
        PCSC_TraceErreur(rc);
        return usPCSC_ConvCode(rc, true);
    }
    TracePcsc("\tSCardContext \xE9tabli %p pour %s", Pointeur(contexte), nom);

    SCARDHANDLE carte = 0;
    bool termine = false;
    for (const ModeSonde& mode : kModesSonde) {
        // With essais 3 and delai 4, a mode gets up to four SCardConnect calls with three 4 ms
        // sleeps between them. Running out of retries, or any other failure, moves on to the next
        // mode; only a successful connection ends the search.
        for (uint32_t tentative = 0; !termine; ++tentative) {
            DWORD protocole = 0;
            rc = Pcsc().SCardConnect(contexte, nom, mode.partage, mode.protocoles, &carte, &protocole);
            if (rc == SCARD_S_SUCCESS) {
                TracePcsc("\tSCardConnect (%s) with context=%p", mode.nom, Pointeur(contexte));
                uint8_t valeur[8] = {};
                DWORD longueur = sizeof valeur;
                rc = Pcsc().SCardGetAttrib(carte, SCARD_ATTR_CHANNEL_ID, valeur, &longueur);
                // Fewer than 4 bytes cannot hold a channel id, and that case is reported as
                // SCARD_E_INSUFFICIENT_BUFFER.
                if (rc == SCARD_S_SUCCESS && longueur >= 4) {
                    uint32_t canal = 0;
                    memcpy(&canal, valeur, sizeof canal);
                    TracePcsc("\tSCardGetAttrib with hcard=%p, rc=%08lXH, data %08lXH", Pointeur(carte),
                              static_cast<unsigned long>(CodePcsc(rc)), static_cast<unsigned long>(canal));
                    if (TypeCanalConnu(canal))
                        *drapeau = 1;
                    else
                        TracePcsc("\tLecteur Inconnu");
                } else {
                    if (rc == SCARD_S_SUCCESS) rc = SCARD_E_INSUFFICIENT_BUFFER;
                    PCSC_TraceErreur(rc);
                    TracePcsc("\tSCardGetAttrib Echec with hcard=%p, rc=%08lXH", Pointeur(carte),
                              static_cast<unsigned long>(CodePcsc(rc)));
                }
                // A connected reader ends the probe even when its channel is unknown, which leaves
                // drapeau 0 with a success code.
                termine = true;
            } else if (ConnexionARetenter(rc)) {
                // Cleared so that only a handle from a successful connection is disconnected
                // below.
                carte = 0;
                if (tentative >= essais) break;
                platform::SleepMilliseconds(delai);
                TracePcsc("\tSCardConnect echec en (%s), tentative %d, with context=%p", mode.nom,
                          static_cast<int>(tentative + 1), Pointeur(contexte));
            } else {
                carte = 0;
                TracePcsc("\tEchec SCardConnect (%s), rc=%08lXH", mode.nom, static_cast<unsigned long>(CodePcsc(rc)));
                PCSC_TraceErreur(rc);
                break;
            }
        }
        if (termine) break;
    }
    if (carte != 0) {
        const LONG rcDeconnexion = Pcsc().SCardDisconnect(carte, SCARD_LEAVE_CARD);
        TracePcsc("\tSCardDisConnect rc=%08lXH", static_cast<unsigned long>(CodePcsc(rcDeconnexion)));
    }
    const LONG rcLiberation = Pcsc().SCardReleaseContext(contexte);
    TracePcsc("\tScardReleaseSession rc=%08lXH", static_cast<unsigned long>(CodePcsc(rcLiberation)));
    // The result is the last connection or attribute code; the disconnect and release codes are
    // only traced.
    return usPCSC_ConvCode(rc, true);
}
