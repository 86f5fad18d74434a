// Opening a reader for the card-information items, and the physical nature of the
// card in it (real, test or demonstration card).
#pragma once

#include <cstdint>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/info_gen.h"
#include "cardservice/nolt/base/nolt_codes.h"

// Natures of a card.
inline constexpr char kNatureReelle = 'R';
inline constexpr char kNatureTest = 'T';
inline constexpr char kNatureDemonstration = 'D';

// Modes of determinerNatureCarte: from a read (Orvane codes) or from the items (codes
// of a card not yet known).
inline constexpr std::uint16_t kModeNatureLecture = 1;
inline constexpr std::uint16_t kModeNatureItems = 0;

// Sizes of the two parts of InfoGen that a read keeps beside the serials.
inline constexpr unsigned kTailleTeteInfoGen = 4;
inline constexpr unsigned kTailleSuiteInfoGen = 20;

// Opens the reader of `ressource` (session and exclusivity, left to the caller to
// end), checks its card and starts it: kind 1 loads the Orvane card's data, kind 2
// powers a CPS on a terminal of the reader-access manager.
//   num_lect    out: the reader number (0 when none was obtained)
//   typeCarte   out: M_TypeCarte's card type, 255 on failure
// Returns 0; 0xA012 a card carrying a reject warning; 0xA000 another kind; the
// reader road's and the card start's codes (card access codes left raw).
NOLT_ERROR findandconnect(const char* ressource, std::uint16_t type, std::uint16_t* num_lect, std::uint16_t* typeCarte);

// The card's nature from its general information (M_InfoGen).
//   mode     kModeNatureLecture or kModeNatureItems (decides the codes below)
//   infoGen  out, or null: the whole record as M_InfoGen left it, written when its
//            code's low byte is 0 (the serial number and its text among it)
//   nature   out: 'R', 'T' (bit 0x2000) or 'D' (bit 0x4000); 0x2000 wins
// Returns 0; 0xA007/0xA011 card torn out (66, warning bits or not); 0xA008/0xA012 a
// reject warning; or M_InfoGen's card access code.
NOLT_ERROR determinerNatureCarte(std::uint16_t num_lect, std::uint16_t mode, InfoGen* infoGen, char* nature);

// determinerNatureCarte's judgement of M_InfoGen's code (no trace): the result, and
// the nature when it is 0.
NOLT_ERROR JugerCodeInfoGen(CodeRetourBrimsel code, std::uint16_t mode, char* nature);

// 0xA004 and 0xA008 (an invalid card of a known kind) become 0xA012.
void convertCarteInvalide(NOLT_ERROR* code);
