// The PKCS#11 layer of the card-management layer: it loads the CPS's PKCS#11 module,
// maps its slots to reader resource names, opens, tests and closes sessions per
// resource, presents the PIN (or lets the reader's keypad ask), reads the CPS
// certificates, reports the module's versions and converts PKCS#11 codes into
// NOLT_ERROR. Process-wide state, no lock: callers hold the library's export mutex.
//
// The module is loaded only from the absolute path of the setting [nolt] pkcs11_module
// (default /usr/lib/cordalis/cps_pkcs11.so); a relative or empty value, or a missing
// file, counts as no module.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"

inline constexpr const char* kModulePkcs11Defaut = "/usr/lib/cordalis/cps_pkcs11.so";
// A resource name key: at most 64 characters and a NUL.
inline constexpr std::size_t kTailleCleSession = 65;
inline constexpr std::size_t kTailleNomRessource = 256;
// The largest certificate handed to the layers above.
inline constexpr std::size_t kTailleMaxCertificat = 8000;

// Certificate types.
inline constexpr std::uint8_t kCertificatSignature = 1;
inline constexpr std::uint8_t kCertificatAuthentification = 2;

// One open PKCS#11 session, kept in the session list.
struct SessionCrypto {
    char cle[kTailleCleSession];            // the resource name's key, for traces
    char nomRessource[kTailleNomRessource]; // the full resource name, compared on search
    CK_SESSION_HANDLE session;
    int connecte; // 1 after a successful PIN presentation
};

// 0 loaded (or already); 0xA013 no module.
NOLT_ERROR CRYPTO_RechercheLib();
// 0 initialised (or already); 0xA013; 0xA00E; a converted PKCS#11 code.
NOLT_ERROR CRYPTO_initLib();
// Rebuilds the slot table: 0, 0xA00E, or a converted code.
NOLT_ERROR CRYPTO_MemorisationSlot();
// The slot of a resource name: 0, 0xA00E not initialised, 0xA100 no such slot.
NOLT_ERROR CRYPTO_RechercheSlot(const char* nomRessource, CK_SLOT_ID* slot);
// Opens a read-only session on the resource's slot; the record joins the session list.
NOLT_ERROR CRYPTO_ouvrirSession(const char* nomRessource, std::uint16_t modeAcces, SessionCrypto** session);
// 0 with the resource's session, 1 when none is open.
int CRYPTO_ChercheSession(const char* nomRessource, SessionCrypto** session);
// Whether the session is still usable: 0 with `utilisable`; 0xA211 after a terminal reboot.
NOLT_ERROR CRYPTO_TestSession(SessionCrypto* session, std::uint8_t* utilisable);
// Presents the PIN (never kept, never traced), or with null/empty lets the keypad ask.
NOLT_ERROR CRYPTO_Login(SessionCrypto* session, const char* codePorteur);
// Reads certificate `type` (1 signature, 2 authentication) into a new handle of kind 4.
NOLT_ERROR CRYPTO_LireCertificat(SessionCrypto* session, std::uint8_t type, std::uint16_t* longueur,
                                 std::uint8_t** certificat, int* handle);
// The module's Cryptoki and library versions as "%d.%d".
NOLT_ERROR CRYPTO_LireConfig(char* versionInterface, std::size_t tailleInterface, char* versionLibrairie,
                             std::size_t tailleLibrairie);
// Closes one session and frees its record: 0, 0xA133 no record, or a converted code.
NOLT_ERROR CRYPTO_FermerSession(SessionCrypto* session);
// Closes every session, finalises and unloads the module.
void CRYPTO_FermerSessions();
// Frees the slot table (the layer's end).
void CRYPTO_LibererSlots();

// PKCS#11 code → NOLT_ERROR.
NOLT_ERROR getErrNolt(CK_RV code);
// getErrNolt, asking the card itself when the module says there is no token.
NOLT_ERROR getErrNoltWithNomRessourceCPS(const char* nomRessource, std::uint16_t modeAcces, CK_RV code);
// The resource name of a 64-character slot description.
void getNomRessource(const unsigned char* description, char* nomRessource);

// The layer's state, for the configuration items and tests.
bool CRYPTO_ModuleCharge();
bool CRYPTO_Initialise();
const char* CRYPTO_NomApplication();
std::size_t CRYPTO_NombreSlots();
std::size_t CRYPTO_NombreSessions();
