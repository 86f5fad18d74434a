// Fuzz entry of the scan that loads the generation-1 table of contents over a memory
// image. The input's first 5 bytes choose the layout (generation-1 blocks of 40 bytes
// every 80 nibbles down to a base address, or generation-2 blocks of 248 bytes down to
// offset 0) and the block whose read fails; the rest is the image. Every entry must be
// the word at its place in the image, in the scan's order, and the scan must stop at
// the first end word, at 256 entries, at the layout's floor or at the failed read.
#include <cstring>
#include <memory>

#include "cardaccess/orvane1/zone_table_scan.h"
#include "tests/cardaccess/fuzz/parser_fuzz.h"

namespace parser_fuzz {
namespace {

constexpr CodeRetourBrimsel kEchecLecture = 64;
constexpr size_t kEntete = 5;

struct Scenario {
    DispositionTableMatieres disposition;
    uint32_t unite;  // positions per image byte: 2 for nibble addresses
    int64_t base;    // the position of the image's first byte
    int blocEnEchec; // the read that fails, -1 for none
};

Scenario LitScenario(const uint8_t* data, size_t imageTaille)
{
    const bool v1 = (data[0] & 1) == 0;
    const int blocEnEchec = data[1] < 0x80 ? data[1] % 16 : -1;
    const uint16_t valeur = static_cast<uint16_t>(data[2] << 8 | data[3]);
    Scenario scenario{};
    scenario.blocEnEchec = blocEnEchec;
    if (v1) {
        // Base address from the header, the end address past the image's last block.
        const int64_t base = valeur & 0x3FFF;
        const int64_t fin = base + 2 * int64_t(imageTaille) + (data[4] % 4) * 2;
        scenario.disposition = {fin - 80, 80, base, 40};
        scenario.unite = 2;
        scenario.base = base;
    } else {
        // The file's size: the image, with a tail of 44 bytes more or less than it holds.
        const int64_t taille = int64_t(imageTaille) + 44 - (data[4] % 8);
        scenario.disposition = {taille - 44 - 248, 248, 0, 248};
        scenario.unite = 1;
        scenario.base = 0;
    }
    return scenario;
}

} // namespace

int FuzzZoneTableScan(const uint8_t* data, size_t size)
{
    if (size < kEntete || size > kEntete + 16384) return 0;
    const uint8_t* image = data + kEntete;
    const size_t imageTaille = size - kEntete;
    const Scenario scenario = LitScenario(data, imageTaille);
    const DispositionTableMatieres& d = scenario.disposition;

    int lectures = 0;
    const LectureBlocTable lecture = [&](uint32_t position, uint16_t taille, uint8_t* octets) -> CodeRetourBrimsel {
        FUZZ_REQUIRE(taille == d.taille);
        FUZZ_REQUIRE(int64_t{position} == d.premier - lectures * d.pas);
        FUZZ_REQUIRE(int64_t{position} >= d.minimum);
        if (lectures++ == scenario.blocEnEchec) return kEchecLecture;
        // The card answers only inside its memory: elsewhere the read fails.
        const int64_t debut = (int64_t{position} - scenario.base) / scenario.unite;
        if (debut < 0 || debut + taille > int64_t(imageTaille)) return kEchecLecture;
        std::memcpy(octets, image + debut, taille);
        return BRIM_OK;
    };

    auto table = std::make_unique<TableMatieresV1>();
    table->nombreEntrees = 0xBEEF;
    const CodeRetourBrimsel code = ParcoursTableMatieres(d, lecture, *table);
    FUZZ_REQUIRE(code == BRIM_OK || code == BRIM_ERR_ZONE_FABRICATION || code == kEchecLecture);
    FUZZ_REQUIRE(table->nombreEntrees <= kEntreesTableMatieres);

    // Entry i is word i counted from the top of the first block downwards.
    const size_t motsParBloc = d.taille / 4;
    bool fin = false;
    for (size_t i = 0; i < table->nombreEntrees; ++i) {
        FUZZ_REQUIRE(!fin);
        const int64_t bloc = d.premier - int64_t(i / motsParBloc) * d.pas;
        const int64_t mot = (bloc - scenario.base) / scenario.unite + 4 * int64_t(motsParBloc - 1 - i % motsParBloc);
        FUZZ_REQUIRE(mot >= 0 && mot + 4 <= int64_t(imageTaille));
        const EntreeTableV1 attendue = DecodeMotTable(image + mot);
        const EntreeTableV1& lue = table->entrees[i];
        FUZZ_REQUIRE(lue.zone == attendue.zone && lue.chainage == attendue.chainage &&
                     lue.adresse == attendue.adresse && lue.valide == attendue.valide);
        fin = lue.zone == kZoneFin && lue.chainage == kChainageFin;
    }
    if (table->nombreEntrees > 0) FUZZ_REQUIRE(table->adresseEntree0 == table->entrees[0].adresse);
    for (size_t i = table->nombreEntrees; i < kEntreesTableMatieres; ++i)
        FUZZ_REQUIRE(table->entrees[i].adresse == 0xFFFF);

    // Success means the end word or a full table; a failure means neither was reached.
    const bool complete = fin || table->nombreEntrees == kEntreesTableMatieres;
    FUZZ_REQUIRE((code == BRIM_OK) == complete);
    FUZZ_REQUIRE(table->nombreEntrees == std::min<size_t>(kEntreesTableMatieres,
                                                          size_t(lectures - (code == kEchecLecture)) * motsParBloc) ||
                 fin);
    if (code == BRIM_ERR_ZONE_FABRICATION) FUZZ_REQUIRE(d.premier - lectures * d.pas < d.minimum);
    return 0;
}

} // namespace parser_fuzz
