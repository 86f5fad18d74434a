// The generation-2 card's operations behind the V2_ functions of the card functions
// layer, which checks their arguments, the card start and the card type first. Key
// names come padded to 8 characters (CompletionNomCle).
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// V2_CalculerCryptogramme: the key's entry and data object must be there (37 no entry,
// 134 not a key or its object unreadable), its security environment is restored (a
// failure stops: a cryptogram under another key would be wrong), then key number 256
// computes a checksum (00 2A 8E 80) and any other an INTERNAL AUTHENTICATE with P1 =
// the number's low byte (00 AES, 0B triple DES).
//   reponse   out: kTailleReponseIas bytes;  longueurReponse  out: its length
CodeRetourBrimsel CalculerCryptogrammeV2(uint16_t num_lect, uint16_t numeroCle, const char* nomCle,
                                         const uint8_t* donnees, uint16_t longueur, uint8_t* reponse,
                                         uint16_t* longueurReponse);

// V2_LectureCleMere: the public value (tag 85) of the key's data object. 37 no entry,
// 134 unreadable.   reponse  out: kTailleReponseIas bytes
CodeRetourBrimsel LectureCleMereV2(uint16_t num_lect, const char* nomCle, uint8_t* reponse, uint16_t* longueurReponse);

// V2_AuthentificationOffline: the card's certification chain up to a root key, then
// its signature over challenge 1 and challenge 2 (8 bytes each). 0 authentic; 133 the
// signature does not verify; 134 a certificate, key entry or key is unusable (no root
// keys included); card and reader errors as they come.
CodeRetourBrimsel AuthentificationOfflineV2(uint16_t num_lect, const uint8_t defi1[8], const uint8_t defi2[8]);

// V2_ControleCacheEFOrvane1: whether the image of "ORVANE 1" still holds the card's
// file. etat out: 0 valid, 1 no image loaded, 2 card or EF-INFOTECH changed (image
// dropped), 255 error (image and card state dropped).
CodeRetourBrimsel ControleCacheEFOrvane1V2(uint16_t num_lect, uint16_t* etat);

// V2_MemFichierEFOrvane1: loads the image of "ORVANE 1" (the card type must be 7).
CodeRetourBrimsel MemFichierEFOrvane1V2(uint16_t num_lect);

// Bytes of "ORVANE 1" for the generation-1 zone reading: from the image when it is
// loaded and the bytes lie before the file's last 44, else from the card.
// 101 beyond the file's size; 96 when the card is not of type 7.
CodeRetourBrimsel V2_LectureFichierEFOrvane1(uint16_t num_lect, uint32_t offset, uint32_t longueur, uint8_t* tampon);
// The size of "ORVANE 1" as its selection gave it (0 before).
uint32_t TailleFichierOrvane1(uint16_t num_lect);
