// The Orvane presence check behind NOLT_ControlePresenceCarteOrvane: the virtual card
// first while its mode is active, then the real card.
#pragma once

#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"

// The presence of an Orvane card in `ressource`.
//   numSerie  in/out (256 bytes): empty, it receives the card's serial text (state 0);
//             else it is compared with it, both padded with '0' to 20 characters
//   etat      out: 0, 1 same card, 2 another card, 3 no card, 0xFF unknown
// Returns the check's code when it is not 0; else 0xA20F when the virtual card was
// active but unusable (the real card then answered), else 0. A missing card (state 3,
// or 0xA011) gives 0xA007.
NOLT_ERROR ControlePresenceCarteOrvaneInterfaceNolt(const char* ressource, char* numSerie, std::uint8_t* etat);

// The virtual card's presence: the real card in the reader must be a test card ('T')
// and so must the virtual card file; the state then comes from the virtual serial.
// Returns 0; or 0xA20F when the virtual card cannot stand in, a failed read of the
// real card's nature included (state 0xFF; the caller checks the real card).
NOLT_ERROR ControlePresenceCarteOrvaneVirtuelNolt(const char* ressource, char* numSerie, std::uint8_t* etat);
