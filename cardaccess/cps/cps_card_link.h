// The CPS card data that recognition keeps per reader (serial number, directory
// texts, started flag, the ten cache flags) as the CPS command set reads and writes
// them, and the class A0 status judge. One place, so that the command set does not
// depend on how recognition lays its tables out.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// The ten cache flags of the reader, null for a reader without an entry.
uint16_t* DrapeauxCacheCps(uint16_t num_lect);

// Keeps the serial number read from the card identification file: 20 decimal digits and
// a zero, and 4 bytes big-endian; sets the serial-number flag.
void GardeNumeroSerieCps(uint16_t num_lect, uint32_t numeroSerie);
// The kept serial number: its 21-byte text and its 4 bytes (zeros without an entry).
const char* TexteNumeroSerieCps(uint16_t num_lect);
const uint8_t* OctetsNumeroSerieCps(uint16_t num_lect);

// The directory identifier texts of the card start: 10 hex digits of bytes 0-4 (11
// bytes) and 4 hex digits of bytes 6-7 (5 bytes).
const char* TexteIdEmetteurCps(uint16_t num_lect);
const char* TexteIdApplicationCps(uint16_t num_lect);

// Clears the CPS card start flag (the card could not be reached any more).
void EffaceDebutCarteCps(uint16_t num_lect);

// The class A0 judge: keeps SW1 SW2 as the reader's status word; 90 00 and 90 xx give
// 0, 9F xx gives 0 with xx in `longueur`; anything else 32.
CodeRetourBrimsel JugeEtatA0(uint16_t num_lect, uint8_t sw1, uint8_t sw2, uint8_t* longueur);
