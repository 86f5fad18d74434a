// The Orvane card's signature of a challenge (NOLT_CalculerCryptogrammeOrvane's
// worker).
//
// Generation 2: the card's cryptogram under the key `nomCle` (the token asks key
// number 256, "SIGAMO2" or "SIG-AMO"). Generation 1, by chip mask: SCOT (14) signs
// the first 6 data bytes followed by the constant 02 88; IGEA (13) signs the first 20
// data bytes at most (at least 9 are needed). Both give 8 bytes. Only part of a longer
// challenge is signed on generation 1: the card's command set allows no more.
#pragma once

#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"

// Chip masks of the generation-1 card (SCOT_VersMasque).
inline constexpr std::uint16_t kMasqueIgea = 13;
inline constexpr std::uint16_t kMasqueScot = 14;
// Bytes of a generation-1 signature, and at most signed by an IGEA chip.
inline constexpr std::uint16_t kTailleSignatureV1 = 8;
inline constexpr std::uint16_t kDonneesSigneesIgeaMax = 20;
// The parameter that follows the 6 data bytes of a SCOT signature.
inline constexpr std::uint16_t kParametreSignatureScot = 0x0288;

// Signs `donnees` with the Orvane card of `ressource` (its exclusivity taken and ended
// here).
//   numCle, nomCle  the generation-2 key (ignored on generation 1)
//   signature       out: the signature, owned by the handle (null on failure)
//   lgSignature     out: its length (0 on failure)
//   handle          out: a handle of kind 3, 0 on failure
// Returns 0; 0xA00A not an Orvane card; 0xA008 invalid card; 0xA109 key unknown to
// the card (37); 0xA00E a generation-1 chip of another mask; 0xA107; 0xA025; or a
// card access code converted for an Orvane card (0xA00E for a refused length).
NOLT_ERROR signatureOrvaneNolt(const char* ressource, std::uint16_t numCle, const char* nomCle,
                               const std::uint8_t* donnees, std::uint16_t longueur, std::uint8_t** signature,
                               std::uint16_t* lgSignature, int* handle);
