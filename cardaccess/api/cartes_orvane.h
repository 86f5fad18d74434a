// The Orvane card functions of the card access library (C interface): SCOT_ and V1_ for
// the card of generation 1 (V1_ also for the generation-1 file of a generation-2 card
// of the Orvane application), V2_ and CV2_ for the card of generation 2.
//
// Every function answers a CodeRetourBrimsel (codes.h): 96 library not initialised,
// reader number not handed out, card start or session not in effect, or (V2_) a
// generation-2 card of another application; 101 missing pointer, reader number 0 or a
// value out of range; 35 (V1_) a card of neither generation.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/zone_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the memory image: type 1 one step per call, 2 complete (101 another type).
 * `etat` the cache state (5 complete, 255 error). */
CodeRetourBrimsel SCOT_Cache(uint16_t num_lect, uint16_t type, uint8_t* etat) BRIM_NOEXCEPT;
/* The signature command over the 6 bytes and the parameter (high byte first). */
CodeRetourBrimsel SCOT_Certificat(uint16_t num_lect, const uint8_t* donnees, uint16_t parametre) BRIM_NOEXCEPT;
/* `etat` 0 image valid, 1 no image, 2 card or zone-52 data changed, 255 error. */
CodeRetourBrimsel SCOT_ControleCache(uint16_t num_lect, uint8_t* etat) BRIM_NOEXCEPT;
/* `nombre` bytes (1-256) from the nibble address `adresse`. */
CodeRetourBrimsel SCOT_Lecture(uint16_t num_lect, uint16_t adresse, uint16_t nombre, uint8_t* donnees) BRIM_NOEXCEPT;
/* The application number and the six manufacturing flags (6 bytes). */
CodeRetourBrimsel SCOT_NumAppli(uint16_t num_lect, uint32_t* num_appli, uint8_t* drapeaux) BRIM_NOEXCEPT;
/* The 8-byte result of the last signature. */
CodeRetourBrimsel SCOT_Resultat(uint16_t num_lect, uint8_t* resultat) BRIM_NOEXCEPT;
CodeRetourBrimsel SCOT_VersMasque(uint16_t num_lect, uint16_t* version) BRIM_NOEXCEPT;

/* Zone search (mode 0 any zone, 1 zone, 2 zone and chaining) and zone read. */
CodeRetourBrimsel V1_Premiere(uint16_t num_lect, uint16_t mode, EnregistrementZoneV1* enregistrement) BRIM_NOEXCEPT;
CodeRetourBrimsel V1_Suivante(uint16_t num_lect, uint16_t mode, EnregistrementZoneV1* enregistrement) BRIM_NOEXCEPT;
CodeRetourBrimsel V1_Lecture(uint16_t num_lect, EnregistrementZoneV1* enregistrement) BRIM_NOEXCEPT;
/* Signature of `nb_octet` bytes (9 to 64): the 8-byte result and its byte count. */
CodeRetourBrimsel V1_Signature(uint16_t num_lect, const uint8_t* donnees, uint8_t nb_octet, uint8_t* signature,
                               uint8_t* nombre) BRIM_NOEXCEPT;

/* The 8-byte logical serial number (no card type test). */
CodeRetourBrimsel CV2_NumSerieLogique(uint16_t num_lect, uint8_t* num_serie) BRIM_NOEXCEPT;
/* Offline authentication over two 8-byte challenges: 0, 133 signature refused, 134
 * certificate or key unusable. */
CodeRetourBrimsel V2_AuthentificationOffline(uint16_t num_lect, const uint8_t* defi1,
                                             const uint8_t* defi2) BRIM_NOEXCEPT;
/* The cryptogram of 1 to 256 data bytes under the key `nom_cle` (1 to 8 characters),
 * key number at most 256 (256: a checksum). `cryptogramme` receives up to 256 bytes. */
CodeRetourBrimsel V2_CalculerCryptogramme(uint16_t num_lect, uint16_t num_cle, const char* nom_cle,
                                          const uint8_t* donnees, uint16_t lg_donnees, uint8_t* cryptogramme,
                                          uint16_t* lg_cryptogramme) BRIM_NOEXCEPT;
/* `etat_cache` 0 valid, 1 no image, 2 card or EF-INFOTECH changed, 255 error. */
CodeRetourBrimsel V2_ControleCacheEFOrvane1(uint16_t num_lect, uint16_t* etat_cache) BRIM_NOEXCEPT;
/* The public value of the mother key `nom_cle` (1 to 8 characters), up to 256 bytes. */
CodeRetourBrimsel V2_LectureCleMere(uint16_t num_lect, const char* nom_cle, uint8_t* cle,
                                    uint16_t* lg_cle) BRIM_NOEXCEPT;
/* Loads the image of the generation-1 file. */
CodeRetourBrimsel V2_MemFichierEFOrvane1(uint16_t num_lect) BRIM_NOEXCEPT;
CodeRetourBrimsel V2_NumAppliEFOrvane1(uint16_t num_lect, uint32_t* num_appli) BRIM_NOEXCEPT;

#ifdef __cplusplus
}
#endif
