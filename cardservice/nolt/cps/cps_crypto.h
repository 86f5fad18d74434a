// The CPS's work through its PKCS#11 module: the PIN presentation that opens a CPS
// read with its PIN, and the certificate reads. The module's sessions are kept per
// resource name (cardservice/pkcs11/crypto.h); a session that went stale is closed and
// a fresh one opened.
#pragma once

#include <cstdint>

#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/pkcs11/crypto.h"

// Presents the PIN to the CPS through the PKCS#11 module.
//   codePorteur  the PIN; null or empty lets the reader's keypad ask
//   session      a session to use, or null for the resource's own (found or opened)
//   infos        the CPS reader's information (rechercheRessource)
// A stale session is closed and the card powered on again (RemiseSousTensionCPS)
// before a new session is opened. Returns 0, 0xA211 (a terminal reboot was survived
// and the PIN accepted), or the first failure's code.
NOLT_ERROR PresentationCodeCPSNolt(const char* codePorteur, SessionCrypto* session, const InfosLecteur* infos);

// Reads certificate `type` (1 signature, 2 authentication) of the CPS in the reader
// `nom_ressource`, through the PKCS#11 module only (the reader is not opened).
//   taille      out: its length (0 after a failure)
//   certificat  out: its DER bytes, owned by `handle` (kind 4) until it is freed
//   handle      out: 0 unless the read succeeded
// Returns 0 or a code (rechercheRessource's, or the PKCS#11 layer's).
NOLT_ERROR LireCertificatCPSNolt(const char* nom_ressource, std::uint8_t type, std::uint16_t* taille,
                                 std::uint8_t** certificat, int* handle);
