// The reader's attributes, read and traced after each connection.
#include <string.h>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/pcsc/connection.h"
#include "cardaccess/pcsc/pcsc_api.h"
#include "cardaccess/pcsc/reader_table.h"

namespace {

// Reads a numeric attribute (at most 4 bytes, host order); false when it cannot be read.
bool LitAttributNombre(SCARDHANDLE carte, DWORD attribut, uint32_t& valeur, LONG* code = nullptr)
{
    // The 8-byte buffer rejects longer attributes, and only the first 4 bytes are kept. On a
    // little-endian host, the 2 bytes 34 12 become 0x1234.
    uint8_t octets[8] = {};
    DWORD longueur = sizeof octets;
    const LONG rc = Pcsc().SCardGetAttrib(carte, attribut, octets, &longueur);
    // The return code is given even on failure so the caller can trace it.
    if (code) *code = rc;
    // A zero-length answer counts as failure. On failure `valeur` keeps its old contents.
    if (rc != SCARD_S_SUCCESS || longueur == 0 || longueur > sizeof octets) return false;
    valeur = 0;
    memcpy(&valeur, octets, longueur < 4 ? longueur : 4);
    return true;
}

// Reads a text attribute of at most 32 bytes and terminates it.
bool LitAttributTexte(SCARDHANDLE carte, DWORD attribut, char (&texte)[33])
{
    // The capacity is 32, and the 33-byte target leaves room for the terminator even for a full
    // 32-byte answer. On failure `texte` is left untouched.
    DWORD longueur = 32;
    uint8_t octets[32];
    if (Pcsc().SCardGetAttrib(carte, attribut, octets, &longueur) != SCARD_S_SUCCESS || longueur > 32) return false;
    memcpy(texte, octets, longueur);
    texte[longueur] = '\0';
    return true;
}

const char* TexteCanal(uint32_t type)
{
    // The channel type is the high 16 bits of SCARD_ATTR_CHANNEL_ID; any unlisted type is traced
    // as "inconnue".
    switch (type) {
    case 1: return "s\xE9rie";
    case 2: return "parall\xE8le";
    case 4: return "clavier";
    case 8: return "SCSI";
    case 16: return "IDE";
    case 32: return "USB";
    case 64: return "pcmcia";
    case 240: return "propri\xE9taire";
    default: return "inconnue";
    }
}

struct AttributProtocole {
    DWORD attribut;
    // The pointer-to-member lets one loop in GetReaderCapabilities fill a different entry field
    // for each attribute.
    uint32_t EntreeLecteurPCSC::*champ;
    const char* trace;
    const char* echec;
};

// Read only for a shared connection.
const AttributProtocole kAttributsShared[] = {
    {SCARD_ATTR_CURRENT_BWT, &EntreeLecteurPCSC::bwt, "\t\tDefault BWT       =%lu ms", "\t\tGetCurrentBWT rc=%08lX"},
    {SCARD_ATTR_CURRENT_CWT, &EntreeLecteurPCSC::cwt, "\t\tDefault CWT       =%lu ms", "\t\tGetCurrentCWT rc=%08lX"},
    {SCARD_ATTR_CURRENT_W, &EntreeLecteurPCSC::w, "\t\tDefault EXT       =%lu ms", "\t\tGetCurrentEXT rc=%08lX"},
    {SCARD_ATTR_CURRENT_N, &EntreeLecteurPCSC::n, "\t\tDefault BGT       =%lu ms", "\t\tGetCurrentBGT rc=%08lX"},
};

} // namespace

// `position` must index TableLecteurs; it is not checked here. An attribute that cannot be read
// leaves its field with the value it had before, and the numeric fields are kept even where
// nothing is traced.
void GetReaderCapabilities(int position)
{
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    const SCARDHANDLE carte = entree.hdlCarte;
    TracePcsc("\tGetReaderCapabilities()");
    if (LitAttributTexte(carte, SCARD_ATTR_VENDOR_NAME, entree.nomFabricant))
        TracePcsc("\t\tVendor Name       =%s", entree.nomFabricant);
    char pilote[33];
    if (LitAttributTexte(carte, SCARD_ATTR_VENDOR_IFD_TYPE, pilote)) TracePcsc("\t\tDriver Name       =%s", pilote);
    if (LitAttributNombre(carte, SCARD_ATTR_VENDOR_IFD_VERSION, entree.versionPilote))
        TracePcsc("\t\tDriver Version    =%u.%u.%u", entree.versionPilote >> 24, (entree.versionPilote >> 16) & 0xFF,
                  entree.versionPilote & 0xFFFF);
    if (LitAttributNombre(carte, SCARD_ATTR_CHANNEL_ID, entree.canal))
        TracePcsc("\t\tConnexion         =%s[%u]", TexteCanal(entree.canal >> 16), entree.canal & 0xFFFF);
    // The default clock is read first and on its own line, so both clocks are always read; the
    // trace needs both reads to succeed.
    const bool horloges = LitAttributNombre(carte, SCARD_ATTR_DEFAULT_CLK, entree.horlogeDefaut);
    if (LitAttributNombre(carte, SCARD_ATTR_MAX_CLK, entree.horlogeMax) && horloges)
        TracePcsc("\t\tFr\xE9quence(Mhz)    =d\xE9"
                  "faut:%lu.l%u max:%lu.%lu",
                  static_cast<unsigned long>(entree.horlogeDefaut / 1000), entree.horlogeDefaut % 1000,
                  static_cast<unsigned long>(entree.horlogeMax / 1000),
                  static_cast<unsigned long>(entree.horlogeMax % 1000));
    // The default rate is read apart for the same reason as the clocks: both reads always happen.
    const bool debits = LitAttributNombre(carte, SCARD_ATTR_DEFAULT_DATA_RATE, entree.debitDefaut);
    if (LitAttributNombre(carte, SCARD_ATTR_MAX_DATA_RATE, entree.debitMax) && debits)
        TracePcsc("\t\tVitesse(bits/s)   =d\xE9"
                  "faut:%lu max:%lu",
                  static_cast<unsigned long>(entree.debitDefaut), static_cast<unsigned long>(entree.debitMax));
    // These two fields are stored and never traced.
    LitAttributNombre(carte, SCARD_ATTR_POWER_MGMT_SUPPORT, entree.gestionEnergie);
    LitAttributNombre(carte, SCARD_ATTR_CHARACTERISTICS, entree.caracteristiques);

    if (entree.flags & FLAG_SHARED) {
        LONG rc = 0;
        // `rc` keeps the failing code for the trace in the else branch.
        if (LitAttributNombre(carte, SCARD_ATTR_CURRENT_PROTOCOL_TYPE, entree.protocoleCourant, &rc)) {
            // Each protocol bit that is set is traced on its own line, so several lines may
            // appear.
            if (entree.protocoleCourant & 0x1) TracePcsc("\t\tProtocole courant =T1");
            if (entree.protocoleCourant & 0x2) TracePcsc("\t\tProtocole courant =T2");
            if (entree.protocoleCourant & 0x10000) TracePcsc("\t\tProtocole courant =RAW");
            if (entree.protocoleCourant & 0x80000000u) TracePcsc("\t\tProtocole courant =Implicite");
        } else {
            TracePcsc("\t\tGetCurrentProtocoleType rc=%08lX", static_cast<unsigned long>(static_cast<uint32_t>(rc)));
        }
        for (const AttributProtocole& attribut : kAttributsShared) {
            // `rc` is reused for each attribute, and each failure is traced with that attribute's
            // own code.
            if (LitAttributNombre(carte, attribut.attribut, entree.*attribut.champ, &rc))
                TracePcsc(attribut.trace, static_cast<unsigned long>(entree.*attribut.champ));
            else
                TracePcsc(attribut.echec, static_cast<unsigned long>(static_cast<uint32_t>(rc)));
        }
    }
    TracePcsc("\tFin GetReaderCapabilities()");
}
