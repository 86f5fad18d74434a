/*
 * Decodes the card's length field at a position, writing the outputs only when every byte of the
 * field lies before `disponible`.
 */
#include "cardaccess/orvane2/ber_length.h"

bool LongueurBer(const uint8_t* donnees, size_t disponible, size_t position, uint32_t* longueur, size_t* tailleChamp)
{
    if (!donnees || position >= disponible) return false;
    const uint8_t premier = donnees[position];
    if (premier < 0x80) {
        *longueur = premier;
        *tailleChamp = 1;
        return true;
    }
    const size_t octets = premier == 0x81 ? 1 : 2;
    // Position is below `disponible` here, so this subtraction cannot wrap. Example: 82 01 2C
    // gives 300 in a 3-byte field.
    if (disponible - position < 1 + octets) return false;
    uint32_t valeur = 0;
    for (size_t i = 1; i <= octets; ++i) valeur = (valeur << 8) | donnees[position + i];
    *longueur = valeur;
    *tailleChamp = 1 + octets;
    return true;
}
