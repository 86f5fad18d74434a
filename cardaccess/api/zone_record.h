// The zone record of the generation-1 zone access: what V1_Premiere and V1_Suivante
// find and what V1_Lecture reads and decodes (C interface).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EnregistrementZoneV1 {
    uint16_t zone;           /* in/out: zone number (+ 0x80 for a hidden zone) */
    uint16_t chainage;       /* in/out: chaining value */
    uint16_t rang;           /* in/out: occurrence of (zone, chaining) in table order, from 0 */
    uint8_t donneesValides;  /* out: 1 when no data word of the zone is marked invalid */
    uint8_t entreeValide;    /* out: 1 when the zone's table entry is valid */
    uint16_t modeDecodage;   /* bit 0: decode with `format`; clear: copy the data bits; 2: raw bytes */
    const char* format;      /* bit-field format, for example "30N61B2A" */
    uint8_t* sortie;         /* output buffer */
    uint16_t capaciteSortie; /* bytes available in `sortie` */
    uint16_t longueurSortie; /* out: bytes written */
} EnregistrementZoneV1;

#ifdef __cplusplus
}
#endif
