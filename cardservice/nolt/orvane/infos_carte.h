// The named card-information items of a reader's card (NOLT_InfosCarte's worker).
//
// Items, each with its value:
//   "TYPE_CARTE"    uint16: 1 Orvane-1 of mask IGEA, 2 Orvane-1 of mask SCOT, 3 Orvane-2,
//                   4-7 CPS types "00", "01", "02", "03", 255 other. The kind asked is
//                   checked too: Orvane (1) needs an Orvane card (else 0xA00A), CPS (2)
//                   a CPS (else 0xA000).
//   "NATURE_CARTE"  one character: 'R', 'T' or 'D'
//   "ATR"           the card's ATR bytes
//   "NUM_ENCAR"     uint16: the card issuer's number
//   "NUM_SERIE"     the serial-number text (21 bytes with its terminator)
//   "NUM_APPLI"     uint32: the application number
//   "NOM_CLE_MERE"  the mother key whose name is the item's parameter (Orvane-2 only)
// An item the card type does not offer has 0xA124; a failed item has no data.
#pragma once

#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/context/nolt_handles.h"

// One requested item; a request list ends with a null name.
struct NoltDemandeItem {
    const char* nom;
    const char* parametre; // the key name of "NOM_CLE_MERE"; ignored by the others
};

// The items of `demandes` for the card in the reader `ressource`. One reader opening
// serves every item of the call; its exclusivity is ended before returning.
//   type       the kind of card asked: 1 Orvane card, 2 CPS
//   resultats  out: one NoltResultatItem per request, in request order, in one block
//              registered as a handle of kind 5 (its data blocks freed with it)
//   handle     out: that handle
// Returns 0 (each item's code is in its record); 0xA10A no request; 0xA025 the block
// could not be registered; 0xA131 for a single request of an unknown item (outputs
// then cleared and the block freed).
NOLT_ERROR InfosCarteNolt(const char* ressource, std::uint16_t type, const NoltDemandeItem* demandes,
                          NoltResultatItem** resultats, int* handle);

// Values of "TYPE_CARTE".
inline constexpr std::uint16_t kTypeCarteOrvane1Igea = 1;
inline constexpr std::uint16_t kTypeCarteOrvane1Scot = 2;
inline constexpr std::uint16_t kTypeCarteOrvane2 = 3;
inline constexpr std::uint16_t kTypeCarteInconnue = 255;
