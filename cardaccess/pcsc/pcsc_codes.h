// The PC/SC module's own 16-bit result codes, and the conversions: PC/SC and system
// codes into module codes (with their trace texts), module codes into CodeRetourBrimsel.
#pragma once

#include <stdint.h>

#include <winscard.h>

#include "cardaccess/api/codes.h"

constexpr uint16_t PCSCERR_SERVICE = 0x9001; // service stopped or stopping, reader not supported
constexpr uint16_t PCSCERR_TIMEOUT = 0x9002; // time-out, reader or card not ready
constexpr uint16_t PCSCERR_BUFFER = 0x9003;  // buffer too small
constexpr uint16_t PCSCERR_COMMUNICATION = 0x9004;
constexpr uint16_t PCSCERR_ABMAT = 0x9005;           // reader unavailable
constexpr uint16_t PCSCERR_LECTEUR_INCONNU = 0x9006; // unknown, duplicate, none available, not in the table
constexpr uint16_t PCSCERR_AUTRE = 0x9007;           // other or unlisted error
constexpr uint16_t PCSCERR_INTERNE = 0x9008;
constexpr uint16_t PCSCERR_PARTAGE = 0x9009; // sharing violation
constexpr uint16_t PCSCERR_PROTOCOLE = 0x900A;
constexpr uint16_t PCSCERR_VALEUR = 0x900B;
constexpr uint16_t PCSCERR_PAS_DE_CARTE = 0x900C;
constexpr uint16_t PCSCERR_CARTE_CHANGEE = 0x900D;
constexpr uint16_t PCSCERR_CARTE_INCONNUE = 0x900E;
constexpr uint16_t PCSCERR_REQUETE_COURTE = 0x9100; // exchange request too short, power-off not 4 bytes
constexpr uint16_t PCSCERR_LECTEUR_ABSENT = 0x9101;
constexpr uint16_t PCSCERR_NON_CONNECTE = 0x9102;
constexpr uint16_t PCSCERR_TABLE_PLEINE = 0x9103;

// PC/SC codes of WinSCard that pcsc-lite does not define, and the system codes the
// module knows.
constexpr uint32_t kScardWinUnsupportedFeature = 0x80100022;
constexpr uint32_t kErreurSystemeCarteAbsente = 22;
constexpr uint32_t kErreurSystemeBufferInsuffisant = 122;
constexpr uint32_t kErreurMediaCarteAbsente = 1112;
constexpr uint32_t kErreurMediaNonReconnu = 1785;
// The module's own code for a connection asked on a reader entry without a context:
// no PC/SC or system code, so that it never reads as a lost service.
constexpr uint32_t kErreurSansContexte = 0x0000C0A1;

// The code as an unsigned 32-bit value (pcsc-lite's LONG is 64 bits wide).
constexpr uint32_t CodePcsc(LONG code)
{
    return static_cast<uint32_t>(code);
}

// Traces the text of a code (nothing for 0).
void PCSC_TraceErreur(LONG code);

// Converts a PC/SC or system code into a module code after tracing its text. The
// tolerant form lets the card warnings (unsupported, mute, powered off, reset,
// removed, invalid ATR) through as 0.
uint16_t usPCSC_ConvCode(LONG code, bool tolerant);

// Whether a code converted since the last OublieCodesConvertis says that the resource
// manager lost the library's context or handles: it stopped or was restarted (no
// service, service stopped, an invalid context or handle).
bool PerteServiceConvertie();
// Whether a code converted since then says the card is gone (removed, no card).
bool RetraitConverti();
void OublieCodesConvertis();

// Converts a module code into a CodeRetourBrimsel: 0; 181 for an unknown reader; 65
// for a refused request; else 192, the module code being kept as the detail of reader
// `num_lect` when it is registered, else as the library's global detail.
CodeRetourBrimsel usConvErreurPCSC(uint16_t num_lect, uint16_t code);
