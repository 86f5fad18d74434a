// Fuzz entry of the walk over the table of contents of the generation-2 file "ORVANE 1".
// The input is the file; its first byte also chooses the read that fails (or none). The
// walk reads into an image of exactly the file's size, so a read or a word past it is
// an overflow the sanitizers report. The result is checked against a plain walk over
// the whole file: the first zone-51 word with chaining FF below the table's end, then
// the first end word, and the data ending before that word.
#include <cstring>
#include <memory>

#include "cardaccess/orvane2/orvane1_table_walk.h"
#include "tests/cardaccess/fuzz/parser_fuzz.h"

namespace parser_fuzz {
namespace {

constexpr CodeRetourBrimsel kEchecLecture = 0x9001;
constexpr uint32_t kQueue = 44;
constexpr uint32_t kBloc = 248;

struct Mot {
    uint8_t zone, chainage;
    uint16_t adresse;
};

Mot Decode(const uint8_t* mot)
{
    return {static_cast<uint8_t>((mot[0] & 0x1F) << 2 | mot[1] >> 6),
            static_cast<uint8_t>((mot[1] & 0x3F) << 2 | mot[2] >> 6),
            static_cast<uint16_t>((mot[2] & 0x3F) << 8 | mot[3])};
}

// The expected outcome from the whole file at once.
ParcoursOrvane1 Attendu(const uint8_t* fichier, uint32_t finTable)
{
    ParcoursOrvane1 attendu;
    bool debut = false;
    uint16_t adresseDebut = 0;
    for (int64_t position = int64_t{finTable} - 4; position >= 0; position -= 4) {
        const Mot mot = Decode(fichier + position);
        if (mot.chainage != 0xFF) continue;
        if (mot.zone == 51 && !debut) {
            debut = true;
            adresseDebut = mot.adresse;
        } else if (mot.zone == 127) {
            attendu.zone51Absente = !debut;
            if (!debut || mot.adresse < adresseDebut || (mot.adresse - adresseDebut) / 2 > position)
                attendu.code = BRIM_ERR_TABLE_ORVANE1;
            else
                attendu.longueurDonnees = static_cast<uint16_t>((mot.adresse - adresseDebut) / 2);
            return attendu;
        }
    }
    attendu.code = BRIM_ERR_TABLE_ORVANE1;
    return attendu;
}

} // namespace

int FuzzOrvane1Table(const uint8_t* data, size_t size)
{
    // The reader's image holds at most 7,958 bytes; the card's size is checked before.
    if (size < kQueue || size > 7958) return 0;
    const uint32_t finTable = static_cast<uint32_t>(size) - kQueue;
    const int lectureEnEchec = data[0] < 0x40 ? data[0] % 8 : -1;

    auto image = std::make_unique<uint8_t[]>(size);
    std::memset(image.get(), 0x00, size);
    int lectures = 0;
    uint32_t lu = finTable; // the image is filled from the table's end downwards
    const LectureImageOrvane1 lecture = [&](uint32_t debut, uint32_t fin) -> CodeRetourBrimsel {
        FUZZ_REQUIRE(fin == lu && debut < fin && fin - debut <= kBloc);
        if (lectures++ == lectureEnEchec) return kEchecLecture;
        std::memcpy(image.get() + debut, data + debut, fin - debut);
        lu = debut;
        return BRIM_OK;
    };
    const ParcoursOrvane1 resultat = ParcoursTableOrvane1(image.get(), finTable, kBloc, lecture);

    if (resultat.code == kEchecLecture) {
        FUZZ_REQUIRE(lectures == lectureEnEchec + 1);
        return 0;
    }
    const ParcoursOrvane1 attendu = Attendu(data, finTable);
    FUZZ_REQUIRE(resultat.code == attendu.code);
    FUZZ_REQUIRE(resultat.zone51Absente == attendu.zone51Absente);
    FUZZ_REQUIRE(resultat.longueurDonnees == attendu.longueurDonnees);
    if (resultat.code == BRIM_OK) FUZZ_REQUIRE(resultat.longueurDonnees < finTable);
    return 0;
}

} // namespace parser_fuzz
