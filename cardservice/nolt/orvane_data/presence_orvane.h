// Whether a real Orvane card is in a reader, and whether it is the card the caller saw
// last (by its serial-number text).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardservice/nolt/base/nolt_codes.h"

// Presence states written to the caller.
constexpr uint8_t ETAT_NUMERO_SERIE_RENDU = 0x00; // the card's serial text was given back
constexpr uint8_t CARTE_PRESENTE_IDENTIQUE = 0x01;
constexpr uint8_t CARTE_PRESENTE_DIFFERENTE = 0x02;
constexpr uint8_t CARTE_ABSENTE = 0x03;
constexpr uint8_t ETAT_CARTE_INCONNU = 0xFF;

// The caller's serial-number buffer, and the serial texts' width.
constexpr size_t kTailleTamponNumSerie = 256;
constexpr size_t kLongueurNumSerie = 20;

// Opens the reader of `ressource` (session and exclusivity, released before returning),
// starts the card and reads its serial-number text: generation 1 the 32-bit serial
// number as 20 decimal digits, generation 2 "0000" and the 16 hexadecimal digits of the
// logical serial number.
//   numSerie  in/out, 256 bytes: empty, it receives the card's text (state 0); else the
//             texts are compared, both left-padded with '0' to 20 characters (state 1
//             same card, 2 another card)
//   etat      out: 0, 1, 2, 3 no card, 0xFF unknown
// Returns 0; 0xA007 no card (state 3); 0xA008 an invalid Orvane card (state 0xFF);
// 0xA00A not an Orvane card (state 0xFF); 0xA105 a missing output (nothing done);
// the resource search's codes; or a card
// access code converted for a card not yet known (state 0xFF).
NOLT_ERROR ControlePresenceCarteOrvaneNolt(const char* ressource, char* numSerie, uint8_t* etat);

// True when the two serial-number texts name the same card: equal once each is
// left-padded with '0' to 20 characters (at most 255 characters of each are read).
bool MemeNumeroSerie(const char* a, const char* b);

// The presence state of a card whose serial text `lu` (at most 20 characters) was
// read, with its lines; the CPS's presence check shares it.
//   numSerie  in/out, 256 bytes: empty, it receives `lu` (state 0); else `meme`
//             (the caller's text, the card's) decides between state 1 and state 2
void EtatSelonNumeroSerie(const char* lu, char* numSerie, bool (*meme)(const char* donne, const char* lu),
                          uint8_t* etat);
