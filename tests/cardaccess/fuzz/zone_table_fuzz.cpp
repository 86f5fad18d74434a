// Fuzz entry of the generation-1 table of contents: each whole 4-byte word of the input
// is decoded as the table loading decodes it, never reading a byte past the word. Every
// bit but the two control bits lands in exactly one field, so the word rebuilds from
// them; the zone length between neighbouring words stays within the 14-bit addresses.
#include "cardaccess/orvane1/zone_table.h"
#include "tests/cardaccess/fuzz/parser_fuzz.h"

namespace parser_fuzz {

int FuzzZoneTable(const uint8_t* data, size_t size)
{
    EntreeTableV1 precedente{};
    for (size_t position = 0; position + 4 <= size; position += 4) {
        const uint8_t* mot = data + position;
        const EntreeTableV1 entree = DecodeMotTable(mot);
        FUZZ_REQUIRE(entree.valide == ((mot[0] & 0xC0) == 0 ? 1 : 0));
        FUZZ_REQUIRE(entree.adresse <= 0x3FFF);
        const bool cachee = entree.zone >= 0x80;
        const uint8_t numero = static_cast<uint8_t>(entree.zone & 0x7F);
        const uint8_t rebati[4] = {
            static_cast<uint8_t>((mot[0] & 0xC0) | (cachee ? 0 : 0x20) | numero >> 2),
            static_cast<uint8_t>((numero & 0x03) << 6 | entree.chainage >> 2),
            static_cast<uint8_t>((entree.chainage & 0x03) << 6 | entree.adresse >> 8),
            static_cast<uint8_t>(entree.adresse & 0xFF),
        };
        for (size_t i = 0; i < 4; ++i) FUZZ_REQUIRE(rebati[i] == mot[i]);
        FUZZ_REQUIRE(EstEntreeFin(entree) == (!cachee && numero == 127));
        if (position > 0) FUZZ_REQUIRE(LongueurZoneMots(precedente, entree) <= 0x1FFF);
        precedente = entree;
    }
    return 0;
}

} // namespace parser_fuzz
