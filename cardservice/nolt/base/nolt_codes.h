// Result codes of the card-management layer (NOLT_ERROR).
//
// 0 is success; 0xA0xx and 0xA1xx are errors; 0xA2xx are warnings (the call did its
// work and reports a condition). A card access library code (any value outside
// 0xA000-0xAFFF) that reached the layer as the detail of a reader-module error is
// passed on as it is.
#pragma once

#include <cstdint>

using NOLT_ERROR = std::uint16_t;

// Errors.
inline constexpr NOLT_ERROR NOLT_OK = 0x0000;
inline constexpr NOLT_ERROR NOLT_ERR_CPS_ABS = 0xA000;           // no card, not a CPS, or CPS torn out
inline constexpr NOLT_ERROR NOLT_ERR_CPS_BLOQUEE = 0xA001;       // PIN blocked
inline constexpr NOLT_ERROR NOLT_ERR_CPS_PRESENTATIONS = 0xA002; // wrong PIN presentations recorded
inline constexpr NOLT_ERROR NOLT_ERR_CPS_CONDITIONS = 0xA003;    // access conditions not met
inline constexpr NOLT_ERROR NOLT_ERR_CPS_INVALIDE = 0xA004;
inline constexpr NOLT_ERROR NOLT_ERR_CPS_ARRACHEE = 0xA005; // torn out during a read
inline constexpr NOLT_ERROR NOLT_ERR_ORV_ABS = 0xA007;
inline constexpr NOLT_ERROR NOLT_ERR_ORV_INVALIDE = 0xA008;
inline constexpr NOLT_ERROR NOLT_ERR_ORV_NON_AUTHENTIQUE = 0xA009; // off-line authentication failed
inline constexpr NOLT_ERROR NOLT_ERR_PAS_ORVANE = 0xA00A;          // the card is not an Orvane card
inline constexpr NOLT_ERROR NOLT_ERR_ORV_ARRACHEE = 0xA00B;
inline constexpr NOLT_ERROR NOLT_ERR_ECHANGE = 0xA00D;           // reader exchange error; also a PKCS#11 family
inline constexpr NOLT_ERROR NOLT_ERR_INTERNE = 0xA00E;           // already initialised, allocation, unconvertible code
inline constexpr NOLT_ERROR NOLT_ERR_EMUL_SESSION = 0xA00F;      // PC/SC session emulation (177)
inline constexpr NOLT_ERROR NOLT_ERR_EMUL_EXCLU = 0xA010;        // PC/SC session emulation (178)
inline constexpr NOLT_ERROR NOLT_ERR_CARTE_ABS = 0xA011;         // no card, kind not yet known
inline constexpr NOLT_ERROR NOLT_ERR_CARTE_INVALIDE = 0xA012;    // invalid card, kind not yet known
inline constexpr NOLT_ERROR NOLT_ERR_PKCS11_CHARGEMENT = 0xA013; // module not loaded or no C_GetFunctionList
inline constexpr NOLT_ERROR NOLT_ERR_DETECTION = 0xA014;         // several cards, or no manager terminal
inline constexpr NOLT_ERROR NOLT_ERR_TRACES = 0xA015;            // trace library could not start
inline constexpr NOLT_ERROR NOLT_ERR_VERSION_FICHIER = 0xA018;
inline constexpr NOLT_ERROR NOLT_ERR_VERSION_SCARDSRV = 0xA019;
inline constexpr NOLT_ERROR NOLT_ERR_VERSION_SMCLIB = 0xA020;
inline constexpr NOLT_ERROR NOLT_ERR_PCSC_ABSENT = 0xA021; // no PC/SC library or no reader
inline constexpr NOLT_ERROR NOLT_ERR_NON_INITIALISE = 0xA022;
inline constexpr NOLT_ERROR NOLT_ERR_NUM_SERIE_CPS = 0xA024; // CPS serial number not decodable
inline constexpr NOLT_ERROR NOLT_ERR_HANDLE = 0xA025;
inline constexpr NOLT_ERROR NOLT_ERR_RESSOURCE_CPS = 0xA100;
inline constexpr NOLT_ERROR NOLT_ERR_RESSOURCE_ORV = 0xA101;
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_FORMAT = 0xA102; // output format, or NULL result pointer
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_TAILLE_NULL = 0xA104;
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_NULL = 0xA105;
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_AUTH = 0xA106; // off-line authentication flag
inline constexpr NOLT_ERROR NOLT_ERR_ALLOCATION = 0xA107; // allocation of an output
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_CLE = 0xA109;  // key name or key type
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_LONGUEUR = 0xA10A;
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_ALEA = 0xA10F;
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_NUM_SERIE = 0xA110;
inline constexpr NOLT_ERROR NOLT_ERR_RESSOURCE = 0xA111; // resource unknown, kind not yet known
inline constexpr NOLT_ERROR NOLT_ERR_PIN_MALFORME = 0xA112;
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_TYPE_CERTIFICAT = 0xA114;
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_ETAT_NULL = 0xA118;
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_TEMPO = 0xA121;
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_REPETITION = 0xA122;
inline constexpr NOLT_ERROR NOLT_ERR_TYPE_CARTE = 0xA124; // card type asked unknown, or item not available
inline constexpr NOLT_ERROR NOLT_ERR_RESSOURCE_IDENTIQUE = 0xA128;
inline constexpr NOLT_ERROR NOLT_ERR_ITEM_INCONNU = 0xA131;
inline constexpr NOLT_ERROR NOLT_ERR_CRYPTOLIB_INCONNU = 0xA142; // PKCS#11 code with no conversion
inline constexpr NOLT_ERROR NOLT_ERR_PARAM_COUPLES = 0xA143;
// The PKCS#11 failure families 0xA133-0xA139, 0xA141, 0xA174 sit with the PKCS#11 layer's
// conversion table.

// Warnings.
inline constexpr NOLT_ERROR NOLT_WAR_CPS_ABS = 0xA200;
inline constexpr NOLT_ERROR NOLT_WAR_CPS_BLOQUEE = 0xA201;
inline constexpr NOLT_ERROR NOLT_WAR_CPS_PRESENTATIONS = 0xA202;
inline constexpr NOLT_ERROR NOLT_WAR_CPS_CONDITIONS = 0xA203;
inline constexpr NOLT_ERROR NOLT_WAR_CPS_INVALIDE = 0xA204;
inline constexpr NOLT_ERROR NOLT_WAR_NATURE_CPS = 0xA205; // CPS nature differs from the Orvane card's
inline constexpr NOLT_ERROR NOLT_WAR_CPS_ARRACHEE = 0xA206;
inline constexpr NOLT_ERROR NOLT_WAR_CPS_ACCES = 0xA207;
inline constexpr NOLT_ERROR NOLT_WAR_PIN_MALFORME = 0xA20A;
inline constexpr NOLT_ERROR NOLT_WAR_PKCS11_ABSENT = 0xA20E;
inline constexpr NOLT_ERROR NOLT_WAR_CARTE_VIRTUELLE = 0xA20F;
inline constexpr NOLT_ERROR NOLT_WAR_REDEMARRAGE_TERMINAL = 0xA211; // retry after a terminal reboot succeeded
inline constexpr NOLT_ERROR NOLT_WAR_SANS_SITUATION = 0xA212;       // CPS holds no invoicing situation

// True for a layer code in the error ranges 0xA000-0xA1FF.
constexpr bool NoltEstErreurNolt(unsigned code)
{
    return code >= 0xA000 && code <= 0xA1FF;
}

// True for a layer code in the warning range 0xA200-0xA2FF.
constexpr bool NoltEstAvertissement(unsigned code)
{
    return code >= 0xA200 && code <= 0xA2FF;
}

// True for any code of the layer's own family (0xA000-0xAFFF).
constexpr bool NoltEstCodeNolt(unsigned code)
{
    return code >= 0xA000 && code <= 0xAFFF;
}

// True for a card access library code (outside the layer's family) whose error byte,
// the low byte, is `octet`: the card start functions add warning bits above it, so a
// card torn out during a start may answer 0x1042 as well as 66.
constexpr bool NoltErreurCarte(unsigned code, std::uint8_t octet)
{
    return octet != 0 && !NoltEstCodeNolt(code) && (code & 0xFF) == octet;
}

// The layer's success test: 0, a warning, or a card access library code whose low byte
// is 0 (the warning bits above it do not count).
constexpr bool NoltSucces(unsigned code)
{
    if (code == 0 || NoltEstAvertissement(code)) return true;
    if (NoltEstCodeNolt(code)) return false;
    return (code & 0xFF) == 0;
}
