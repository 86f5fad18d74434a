// InfoGen: the general card information record that M_InfoGen fills (40 bytes, one
// layout for every card family; C interface).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct InfoGen {
    uint32_t drapeaux;   /* Orvane: bit 0 application number outside the known ranges,
                            bit 1 zone 51 invalid, bit 2 zone 52 invalid */
    uint16_t typeCarte;  /* 6 or 7 Orvane card, 11 anonymous card without data, 255 unknown */
    char finValidite[9]; /* CPS: the date as eight digits; zeros for the Orvane card */
    uint8_t numSerie[4]; /* big-endian */
    char texteNumSerie[21];
} InfoGen;
#pragma pack(pop)

#ifdef __cplusplus
}

static_assert(sizeof(InfoGen) == 40, "InfoGen is a 40-byte record");
#endif

/* Flags of InfoGen. */
#define INFOGEN_APPLI_INCONNUE 0x1u
#define INFOGEN_ZONE51_INVALIDE 0x2u
#define INFOGEN_ZONE52_INVALIDE 0x4u

/* Card types of InfoGen beyond TypeCarte's. */
#define INFOGEN_CARTE_ANONYME 11
