// Presence of a CPS in a reader, with its serial number read from the card.
#pragma once

#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"

// Presence states.
inline constexpr std::uint8_t kPresenceNumeroDonne = 0; // CPS present, its serial number given back
inline constexpr std::uint8_t kPresenceMemeNumero = 1;  // CPS present with the given serial number
inline constexpr std::uint8_t kPresenceAutreNumero = 2; // CPS present with another serial number
inline constexpr std::uint8_t kPresenceAbsente = 3;     // no CPS
inline constexpr std::uint8_t kPresenceInconnue = 255;

// Number of digits of a CPS serial number text.
inline constexpr std::size_t kChiffresNumeroSerieCps = 20;

// Is a CPS in the reader `nom_ressource`, and is it the one of `numSerie`?
//   numSerie  in/out, at least 21 bytes: empty in, it receives the card's 20 digits;
//             otherwise it is compared with them, both read as 20 digits padded on
//             the left with '0'
//   etat      out: kPresence* (a card of another family in the reader: absent)
// Returns 0; 0xA000 with the state absent; 0xA024 serial number unreadable; or a
// NOLT_ERROR of the reader road (card access codes converted as a card not yet known).
NOLT_ERROR ControlePresenceCarteCPSNolt(const char* nom_ressource, char* numSerie, std::uint8_t* etat);

// The serial number item E3 81 in the 32 bytes of file 00 03: its value must be 5 bytes
// long; bytes 0, 2, 3 and 4 are packed BCD. Writes 20 digits and a NUL into `texte`.
// Returns false when the item is missing or malformed.
bool DecoderNumeroSerieCps(const std::uint8_t* donnees, std::uint16_t longueur, char* texte);
