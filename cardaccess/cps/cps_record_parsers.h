// The parsers that fill the CPS records from the BER-TLV contents of the card's files.
// Each item is found under its template (the file's outer tag), its length is checked
// against the item's bounds and its fields are written bounded, each with its zero
// byte. The items are taken in record order; the first failure stops the parse and the
// fields filled before it stay. Every parser answers 0 or 160.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/cps_records.h"

// File 00 03 (E3) into the card-information offsets 108 to 152; `numeroSerie` gets the
// packed-BCD value of the serial item's bytes 0, 2, 3 and 4.
CodeRetourBrimsel LectureIdCarte(const uint8_t* contenu, uint16_t longueur, InfoCarte* info, uint32_t* numeroSerie);
// File 40 02 (EC) into the two update fields; nothing is done when its first byte is 0.
CodeRetourBrimsel LectureActua(const uint8_t* contenu, uint16_t longueur, InfoCarte* info);
// File 40 00 (E6) into the identity offsets 0 to 75, cleared first.
CodeRetourBrimsel LecturePsIdNat(const uint8_t* contenu, uint16_t longueur, IdentPS* ident);
// File 00 04 (E4) into the identity offsets 76 to 246, cleared first.
CodeRetourBrimsel LectureNomPs(const uint8_t* contenu, uint16_t longueur, IdentPS* ident);
// One situation file (E8).
CodeRetourBrimsel LectureSitExeEnr(const uint8_t* contenu, uint16_t longueur, SitExe* situation);
// One A0 data object.
CodeRetourBrimsel LectureSitFactEnr(const uint8_t* objet, uint16_t longueur, SitFact* situation);
// Splits the first names item at its FF bytes into the three first-name texts; a part
// longer than 27 bytes gives 160.
CodeRetourBrimsel DecoupeChampsFF(const uint8_t* valeur, uint16_t longueur, IdentPS* ident);

// The value of `item` inside the first `modele` object of `contenu` (0 or 160).
CodeRetourBrimsel ValeurDansModele(const uint8_t* contenu, uint16_t longueur, uint8_t modele, uint8_t item,
                                   const uint8_t** valeur, uint16_t* longueurValeur);
// The card-type value of the national identity file (item 80 of E6): a file whose
// card type is missing or not 2 bytes long cannot be typed, 160.
CodeRetourBrimsel ValeurTypeCarte(const uint8_t* contenu, uint16_t longueur, const uint8_t** valeur);
