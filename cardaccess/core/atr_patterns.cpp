/*
 * Byte-pattern tests on an ATR, one per card family. Each test first refuses a null ATR or one too
 * short for the highest index it reads, then compares fixed positions.
 */
#include "cardaccess/core/atr_patterns.h"

int EstAtrCps(const uint8_t* atr, size_t longueur)
{
    if (!atr || longueur < 15) return 0;
    return atr[0] == 0x3B && atr[5] == 0x00 && atr[6] == 0x12 && atr[7] == 0x25 && atr[8] == 0x00 && atr[9] == 0x64 &&
           atr[10] == 0x80 && atr[14] == 0x00;
}

int EstAtrOrvane1(const uint8_t* atr, size_t longueur)
{
    if (!atr || longueur < 9) return 0;
    // Clearing bit 4 lets 0x79, 0x78 and 0x7A pass as well as 0x69, 0x68 and 0x6A.
    const uint8_t masque = atr[6] & 0xEF;
    return atr[5] == 0x09 && (masque == 0x69 || masque == 0x68 || masque == 0x6A) && atr[7] == 0x90 &&
           (atr[8] & 0x0E) == 0;
}

int EstAtrOrvane2(const uint8_t* atr, size_t longueur)
{
    if (!atr || longueur < 10) return 0;
    return atr[6] == 0x09 && ((atr[7] ^ 0xEA) & 0xEF) == 0 && atr[8] == 0x90 && (atr[9] & 0xBF) == 0;
}
