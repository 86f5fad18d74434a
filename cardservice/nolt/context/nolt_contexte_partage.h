// The context block that the sessions of a reader share through the reader-access
// manager, written by the card-management layer after a CPS operation (1075 bytes,
// numbers little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"

inline constexpr std::size_t kTailleContextePartage = 1075;
inline constexpr std::uint16_t kEtatCarteSousTension = 0xAF30; // base state word after a power-on

// Offsets of the fields the layer writes.
inline constexpr std::size_t kCtxDenomination = 0; // 9: "APICPS"
inline constexpr std::size_t kCtxLg = 9;           // 2: 1075
inline constexpr std::size_t kCtxNumLAD = 15;      // 2: 1
inline constexpr std::size_t kCtxEtatCarte = 17;   // 2: base | (state & 3)
inline constexpr std::size_t kCtxCpt = 19;         // 2: card change count
inline constexpr std::size_t kCtxLgAtr = 21;       // 2
inline constexpr std::size_t kCtxAtr = 23;         // 32
inline constexpr std::size_t kCtxTailleAtr = 32;
inline constexpr std::size_t kCtxLgInfo = 73; // 2: 7
inline constexpr std::size_t kCtxIIN = 75;    // 5
inline constexpr std::size_t kCtxPIX = 80;    // 2

// Size of the CPS card-information record.
inline constexpr std::size_t kTailleInfoCarteCps = 183;

// Copy of the CPS card-information record that the CPS reads keep on a terminal of
// the manager; the context's IIN and PIX come from it.
extern std::uint8_t g_noltInfoCarteContexte[kTailleInfoCarteCps];

// The default context: "APICPS", 1075, LAD 1, state word 0xAF30, info length 7.
// `contexte` holds kTailleContextePartage bytes.
void NoltContexteParDefaut(std::uint8_t* contexte);

// Reads the reader session's context (the default one when there is none yet), updates
// the card state, the change count, the ATR (when the card is powered), IIN and PIX,
// and writes it back.
//   etatBase  the caller's state word (the CPS state word, or 0xAF30 after a power-on)
// Returns 0, 0xA107, or a card access code (a 192's detail from GEST_RecupErreur).
NOLT_ERROR usNoltEcritContexteCasPCSC(std::uint16_t num_lect, std::uint16_t etatBase);
