/*
 * Gives a reader's generation-1 layout from its recognised card data: base and end from the first
 * two zone words, and the serial block 0x20 below the mask word; without card data, base 0xFFFF.
 */
#include "cardaccess/orvane1/card_layout.h"

#include "cardaccess/cards/card_data.h"

namespace {

constexpr uint16_t kDecalageBlocSerie = 0x20;

} // namespace

DispositionCarteV1 DispositionDuLecteur(uint16_t num_lect)
{
    const DonneesCarteV1* carte = CarteV1(num_lect);
    if (!carte) return DispositionCarteV1{0xFFFF, 0, 0};
    return DispositionCarteV1{carte->motsZone[0], carte->motsZone[1],
                              static_cast<uint16_t>(carte->motMasque - kDecalageBlocSerie)};
}
