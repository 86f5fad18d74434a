// The read of an Orvane card's data (NOLT_LireOrvane's worker): the card data record
// (full form) or the physical-read message (short form), with the off-line
// authentication of a generation-2 card before the read.
//
// A protected read (a CPS presented with its PIN guards the health data) falls back
// to an unprotected read whenever the CPS side cannot be used: the CPS absent, its
// PIN refused or blocked, its access failing with a warning, or a CPS whose nature
// does not match the Orvane card's. Each fall-back is reported as a warning (0xA2xx):
// a caller that needs the protected data must treat those warnings as failures. The
// library's own token requests never ask for a protected read.
#pragma once

#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"

// Output forms.
inline constexpr std::uint8_t kFormeComplete = 0; // the DonneesCarteOrvane record
inline constexpr std::uint8_t kFormeCourte = 1;   // nature, 4 InfoGen bytes, then the message
// Off-line authentication flags.
inline constexpr std::uint8_t kSansAuthentification = 0;
inline constexpr std::uint8_t kAuthentificationCache = 1;
inline constexpr std::uint8_t kAuthentificationToujours = 2;
// The physical-read message buffer of a read.
inline constexpr std::uint32_t kTailleMessagePhysique = 32 * 1024;
// The short form's head: the nature character and the 4 first bytes of InfoGen.
inline constexpr std::uint32_t kTailleEnteteCourte = 5;

// Reads the Orvane card of `ressourceOrvane`.
//   ressourceCps     the CPS reader of a protected read, or null
//   codePorteur      the CPS's PIN, or null
//   forme            kFormeComplete or kFormeCourte
//   protege          1 protected read (see above), 0 unprotected
//   authentification kSansAuthentification, kAuthentificationCache (the reader's cached
//                    result while the same card stays in it) or kAuthentificationToujours
//   defi             8 bytes: the authentication's challenge
//   numSerie         the caller's serial-number text (1 to 8 characters), padded with
//                    zero bytes to the authentication's 8-byte second input
//   donnees          out: the record (full form; its size is the card part and one
//                    block per beneficiary read) or the message (short form), owned
//                    by the handle; null on failure
//   taille           out: bytes of `donnees`, 0 on failure
//   handle           out: a handle of kind 2 (the record and its message buffer)
// Returns 0 or a warning 0xA2xx (data given), or an error (nothing given, nothing
// kept): 0xA025 an Orvane read handle already open on that reader; 0xA009 card not
// authentic; 0xA00B card torn out; 0xA100 CPS resource unknown; 0xA128 the same
// reader for both cards; 0xA107; or a converted card access code.
NOLT_ERROR LireOrvaneNolt(const char* ressourceOrvane, const char* ressourceCps, const char* codePorteur,
                          std::uint8_t forme, std::uint8_t protege, std::uint8_t authentification,
                          const std::uint8_t* defi, const char* numSerie, void** donnees, int* taille, int* handle);

// Frees a record of an Orvane read and its message buffer (the handle registry's
// release of kind 2).
void LibererLectureOrvane(void* donnees);
