// The card-management layer's interface: the NOLT_ functions.
//
// One instance per process, kept in module globals, with no lock of its own: callers
// serialise every call (the library's export mutex). Every function returns a
// NOLT_ERROR in the low 16 bits of its int: 0 success, 0xA0xx/0xA1xx errors, 0xA2xx
// warnings (the work was done), or a card access code passed on as the detail of a
// reader-module error. No exception leaves these functions.
//
// Results are handed out through handles: the data stays valid until
// NOLT_LibererRessource(handle) or NOLT_Terminer.
#pragma once

#include <cstdint>

#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/orvane/infos_carte.h" // NoltDemandeItem

// One start parameter: a name and its text value.
struct NoltParametre {
    const char* nom;
    const char* valeur;
};

// The start parameters of NOLT_Init: only the first `nombre` slots are read (at most 8).
//   "log4c_config"              directory of "log4crc.xml": tracing to "nolt.log"
//   "tempo_exclu_OT"            ms between exclusivity attempts, 0-999 (default 100)
//   "repetiton_exclu_OT"        exclusivity attempts, 0-99 (default 10)
//   "initialisation cryptolib"  (any value, "" included) start the PKCS#11 module now
inline constexpr int kNombreMaxParametresNolt = 8;
struct NoltParamInit {
    int nombre;
    NoltParametre parametres[kNombreMaxParametresNolt];
};

extern "C" {

// Starts the layer: tracing, exclusivity settings, the PKCS#11 module, the card access
// library. `params` may be null (no parameters).
// Returns 0; warnings 0xA20E (no PKCS#11 module) and 0xA20F (virtual card mode off),
// both leaving the layer started; 0xA00E already started or out of memory; 0xA015
// tracing could not start; 0xA121 bad delay; 0xA122 bad repetitions; 0xA013 (and other
// PKCS#11 codes) when the module was asked for and could not start; a converted card
// access code. A failed start leaves nothing started.
int NOLT_Init(const NoltParamInit* params) noexcept;

// Ends the layer (also when not started): sessions, PKCS#11 module, card access library,
// every handle. Returns the card access library's end code, converted.
int NOLT_Terminer(void) noexcept;

// The PC/SC readers.
//   liste   out: `*nombre` records, or null to ask the count only
//   nombre  in: records `liste` holds; out: number of readers
// Returns 0, 0xA022 not started, 0xA021 no PC/SC, or a converted code.
int NOLT_ListeLecteurs(InfosLecteur* liste, std::uint16_t* nombre) noexcept;

// Is a CPS in the reader, and is it the one of `numSerie` (in/out, 21 bytes)?
//   etat  out: 0 present (serial given back), 1 same serial, 2 another, 3 absent
// Returns 0, 0xA022, 0xA110 serial null, 0xA118 state null, or the worker's code.
int NOLT_ControlePresenceCarteCPS(const char* ressource, char* numSerie, std::uint8_t* etat) noexcept;

// The same for the Orvane card; not started: state 255 and 0xA022.
int NOLT_ControlePresenceCarteOrvane(const char* ressource, char* numSerie, std::uint8_t* etat) noexcept;

// Named card-information items.
//   typeCarte  1 Orvane card, 2 CPS
//   demandes   requests, ended by a null name
//   resultats  out: one record per request (a handle of kind 5)
// Returns 0, 0xA022, 0xA105 null list or results, 0xA124 bad kind, 0xA025 null handle,
// 0xA131 one unknown item, or the worker's code.
int NOLT_InfosCarte(const char* ressource, std::uint16_t typeCarte, const NoltDemandeItem* demandes,
                    NoltResultatItem** resultats, int* handle) noexcept;

// Reads the CPS.
//   codePorteur      PIN or null (never traced)
//   format           0 the read record, 1 the fixed-width text
//   controleCouples  0 or 1: check the invoicing/exercise situation couples
//   donnees, taille  out: the data and its size
// Returns 0, a warning, 0xA022, 0xA102 format, 0xA143 couples, 0xA104 size null,
// 0xA105 data null, 0xA025 handle null, or the worker's code.
int NOLT_LireCPS(const char* ressource, const char* codePorteur, std::uint8_t format, std::uint16_t controleCouples,
                 void** donnees, int* taille, int* handle) noexcept;

// Reads a CPS certificate (type 1 signature, 2 authentication) through PKCS#11.
// Returns 0, 0xA022, 0xA114 type, 0xA10A size null, 0xA105 certificate null, 0xA025
// handle null, or the worker's code.
int NOLT_LireCertificatCPS(const char* ressource, std::uint8_t type, std::uint16_t* taille, std::uint8_t** certificat,
                           int* handle) noexcept;

// The layer's configuration items (works on a layer not started).
//   items      item names, ended by a null pointer: "ACT_VIRT", "CONF_VIRT", "ACT_TRACE",
//              "CONF_TRACE", "VER_SCARDSRV_VISTA", "VER_SMCLIB", "VER_PCSC", "VER_CHARGE",
//              "INT_CRYPTO", "LIB_CRYPTO", "VERSION"
//   resultats  out: one record per item, in order (a handle of kind 5)
// Returns 0 (each item's code in its record), 0xA10A list null or empty, 0xA102
// results or handle null, 0xA131 when the only item asked is unknown, 0xA107, 0xA025.
int NOLT_LireConfig(const char* const* items, NoltResultatItem** resultats, int* handle) noexcept;

// Reads the Orvane card.
//   ressourceCps, codePorteur  for a protected read (else null)
//   forme              0 full record, 1 short
//   protege            0 or 1
//   authentification   0 none, 1 off-line through the cache, 2 always
//   alea               8-byte challenge (authentication 1 and 2)
//   numSerie           serial text, 1 to 8 characters (authentication 1 and 2)
//   donnees, taille    out: the data and its size; cleared on an error
// Returns 0, a warning, 0xA022, 0xA102, 0xA106, 0xA10F challenge, 0xA110 serial,
// 0xA025 handle null, 0xA104 size null, 0xA105 data null, or the worker's code.
int NOLT_LireOrvane(const char* ressourceOrvane, const char* ressourceCps, const char* codePorteur, std::uint8_t forme,
                    std::uint8_t protege, std::uint8_t authentification, const std::uint8_t* alea, const char* numSerie,
                    void** donnees, int* taille, int* handle) noexcept;

// Has the Orvane card sign `donnees` (8 to 256 bytes) with key `numeroCle` named
// `nomCle` (1 to 8 characters).
// Returns 0, 0xA022, 0xA109 key name, 0xA105 null pointers, 0xA10A length, or the
// worker's code.
int NOLT_CalculerCryptogrammeOrvane(const char* ressource, std::uint16_t numeroCle, const char* nomCle,
                                    const std::uint8_t* donnees, std::uint16_t longueur, std::uint8_t** signature,
                                    std::uint16_t* longueurSignature, int* handle) noexcept;

// Frees a handle and its data. Returns 0, 0xA022 not started, 0xA025 unknown handle.
int NOLT_LibererRessource(int handle) noexcept;

} // extern "C"
