// From a reader resource name to the reader's information: the PC/SC reader list,
// the resource search with its card-type judgement, and the automatic detection used
// when no name is given.
#pragma once

#include <cstdint>

#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/base/nolt_codes.h"

// The PC/SC readers (kind 7), converted as a card not yet known.
//   liste   out: one record per reader, or null to ask the count only
//   nombre  in: the records `liste` holds; out: the number of readers
NOLT_ERROR ListeLecteursNolt(InfosLecteur* liste, std::uint16_t* nombre);

// The reader information of `nom_ressource` for a card of kind `type_carte`
// (1 Orvane card, 2 CPS, other: any). A null or empty name runs the automatic
// detection. On success an access mode 4 is given as 3.
// Returns 0; 0xA007/0xA000/0xA00A/0xA011 when the reader's card does not fit the kind;
// 0xA101 (Orvane), 0xA100 (CPS), 0xA124 (other) for an unknown resource or a name of
// 256 characters or more; the detection's codes; or another L_InfosLecteur code.
NOLT_ERROR rechercheRessource(const char* nom_ressource, std::uint16_t type_carte, InfosLecteur* infos);

// The one PC/SC reader holding a card of kind 1 or 2, or (kind 4) the first reader
// of a manager terminal (" TL " in its name, slot 1). The record is zeroed on failure.
// Returns 0; 0xA021 no reader; 0xA00E; 0xA007 or 0xA000 no such card; 0xA014 more
// than one, or no terminal; 0xA124 another kind; or a reader-list code.
NOLT_ERROR detectionAutomatique(std::uint16_t type_carte, InfosLecteur* infos);

// The slot number at the end of a PC/SC reader name ("... TL 1 0" and "... (1)" give 1):
// 0 to 99, or 255 when the name ends in no number of one or two digits.
std::uint8_t numeroSlotFriendlyName(const char* nom);

// The reader's card-type word against the kind of card wanted (1 Orvane card, 2 CPS,
// other: any): 0 when the card fits, else 0xA007, 0xA000, 0xA00A or 0xA011. A terminal
// of the manager (access mode 3 or 4) knows no card before it is powered: "nothing"
// and "not determined" fit any kind there.
NOLT_ERROR NoltJugeTypeCarte(const InfosLecteur& infos, std::uint16_t type_carte);

// Automatic detection runs for an empty name. Always on: loading the PKCS#11 module
// sets it again.
extern bool g_noltDetectionAutomatique;
