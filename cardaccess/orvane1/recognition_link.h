// What the generation-1 zone access and the Orvane session start take from card
// recognition and from the generation-2 command set, in the forms they use.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// Card families of the reader's card.
bool CarteOrvane1(uint16_t num_lect);
bool CarteOrvane2(uint16_t num_lect);
bool MasqueIgea(uint16_t num_lect);
// The card type its directory identifier gives (7, 20 or 255).
uint16_t TypeCarteDuLecteur(uint16_t num_lect);
// Ends the Orvane-1 card start (its started flag), as a failed cache control requires.
void AnnuleDebutCarteV1(uint16_t num_lect);

// The serial number as 20 digits and a terminator (21 bytes); `relecture` 1 reads the
// card's serial block again.
CodeRetourBrimsel NumSerieCarteV1(uint16_t num_lect, char* texte, uint16_t relecture);
// Generation 2: "0000", 16 hexadecimal digits and a terminator, as kept.
CodeRetourBrimsel NumSerieCarteV2(uint16_t num_lect, char* texte);
// The application number and the six manufacturing flags.
CodeRetourBrimsel NumAppliCarteV1(uint16_t num_lect, uint32_t* numAppli, uint8_t drapeaux[6]);
// The generation-2 card type byte.
CodeRetourBrimsel TypeOctetCarteV2(uint16_t num_lect, uint8_t* type);

// Generation 2: the file "ORVANE 1" (its size, and bytes from an offset).
uint32_t TailleFichierOrvane1(uint16_t num_lect);
CodeRetourBrimsel LectureFichierOrvane1(uint16_t num_lect, uint32_t decalage, uint32_t longueur, uint8_t* tampon);
