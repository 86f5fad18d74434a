// Off-line authentication of a generation-2 Orvane card, with a per-reader cache: the
// card's logical serial number and the reader's state-change counter at the last
// authentication, and its result. While the same card stays in the reader (same
// serial, counter unchanged), a read through the cache asks the card its serial
// number only (00 CA 02 5A 08) and takes the kept result.
#pragma once

#include <cstdint>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/base/nolt_codes.h"

// Modes of AuthenOffLineNolt.
inline constexpr std::uint16_t kAuthenParCache = 0;
inline constexpr std::uint16_t kAuthenToujours = 1;

// Bytes of each of the two inputs of the authentication.
inline constexpr unsigned kTailleDefiAuthen = 8;

// The card access library's result of an authentication whose signature or
// certificate was refused.
inline constexpr CodeRetourBrimsel kCarteNonAuthentique = 133;

// Authenticates the Orvane card of `infos` (generation 2 only; other cards: 0).
//   mode          kAuthenParCache or kAuthenToujours
//   defi, second  the two 8-byte inputs
//   exclusivite   1: take and end the reader's exclusivity here; 0: the caller holds it
// Returns 0; 0xA009 the card is not authentic; 0xA008 invalid card; 0xA00B card torn
// out; or a code of the reader road, converted for an Orvane card.
NOLT_ERROR AuthenOffLineNolt(const InfosLecteur* infos, std::uint16_t mode, const std::uint8_t* defi,
                             const std::uint8_t* second, std::uint8_t exclusivite);

// Authenticates and, when the authentication completed (0 or 133), records its result
// with the card's logical serial and the reader's counter. Returns the card access
// code of the authentication (134, a refused certificate, is given as 133).
CodeRetourBrimsel usAuthenEtSauvegardeCacheAuthen(std::uint16_t num_lect, const std::uint8_t* defi,
                                                  const std::uint8_t* second);

// Whether the reader's cached result stands for the card in it.
//   valide  out: 1 only when a result was recorded, the card answers the same logical
//           serial and the reader's counter has not moved
// Returns the card access code of the last call.
CodeRetourBrimsel usControleCacheAuthen(std::uint16_t num_lect, std::uint8_t* valide);
