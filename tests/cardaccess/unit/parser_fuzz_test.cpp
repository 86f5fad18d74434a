// Replays the card access library's parser fuzz entries over valid seeds and fixed-seed
// random mutations of them, in every build (no libFuzzer needed): the entries abort on
// any result outside their input or output, and the sanitizer build reports any access
// past the input, which is allocated here at its exact size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cardaccess/cps/cps_record_parsers.h"
#include "cardaccess/orvane1/zone_table.h"
#include "cardaccess/orvane1/zone_table_scan.h"
#include "cardaccess/orvane2/cvc.h"
#include "cardaccess/orvane2/ef_infotech.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/orvane1_table_walk.h"
#include "tests/cardaccess/fuzz/parser_fuzz.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Entry = int (*)(const uint8_t*, size_t);

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
Bytes Repeat(uint8_t byte, size_t count)
{
    return Bytes(count, byte);
}
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}
// A short-form item, or the card's 81/82 long forms past 127 bytes.
Bytes Item(Bytes tag, const Bytes& value)
{
    const size_t n = value.size();
    if (n < 0x80)
        tag.push_back(static_cast<uint8_t>(n));
    else if (n < 0x100)
        tag.insert(tag.end(), {0x81, static_cast<uint8_t>(n)});
    else
        tag.insert(tag.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    tag.insert(tag.end(), value.begin(), value.end());
    return tag;
}

// Hands `input` to the entry from a heap block of its exact size.
void RunOnce(Entry entry, const Bytes& input)
{
    auto copy = std::make_unique<uint8_t[]>(input.size());
    if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
    entry(copy.get(), input.size());
}

// The length values that sit on the length encodings' edges.
constexpr uint8_t kLongueursLimites[] = {0x00, 0x7F, 0x80, 0x81, 0x82, 0xFF};

void Mutate(Bytes& input, std::mt19937& random)
{
    const int mutations = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < mutations; ++m) {
        const size_t size = input.size();
        switch (random() % 6) {
        case 0: // flip a bit
            if (size > 0) input[random() % size] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1: // change a byte
            if (size > 0) input[random() % size] = static_cast<uint8_t>(random());
            break;
        case 2: // cut the end
            input.resize(size == 0 ? 0 : random() % size);
            break;
        case 3: // insert bytes
            for (int i = 1 + static_cast<int>(random() % 3); i > 0; --i)
                input.insert(input.begin() + static_cast<long>(random() % (input.size() + 1)),
                             static_cast<uint8_t>(random()));
            break;
        case 4: // a length byte on an encoding's edge; the first bytes hold most of them
            if (size > 0) {
                const size_t position = random() % 2 == 0 ? random() % std::min<size_t>(size, 8) : random() % size;
                input[position] = kLongueursLimites[random() % std::size(kLongueursLimites)];
            }
            break;
        default: // append random bytes
            for (int i = static_cast<int>(random() % 16); i > 0; --i) input.push_back(static_cast<uint8_t>(random()));
        }
    }
}

// Each seed as is, then `rounds` mutated seeds; the whole replay stays well under 2 s.
void Replay(Entry entry, const std::vector<Bytes>& seeds, int rounds, uint32_t seed)
{
    ASSERT_FALSE(seeds.empty());
    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& input : seeds) RunOnce(entry, input);
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        Bytes input = seeds[random() % seeds.size()];
        Mutate(input, random);
        RunOnce(entry, input);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(10)) << "the replay must not hang";
}

// --- Certificates ---------------------------------------------------------------------

Bytes Cvc(size_t tailleSignature, size_t tailleReste)
{
    Bytes signature(tailleSignature);
    for (size_t i = 0; i < tailleSignature; ++i) signature[i] = static_cast<uint8_t>(0x31 * i + 7);
    return Item({0x7F, 0x21}, Concat({Item({0x5F, 0x37}, signature), Item({0x5F, 0x38}, Repeat(0x44, tailleReste)),
                                      Item({0x42}, Text("FRCA0001"))}));
}

// Certified-key content: type, CAR, holder data, algorithm identifier, modulus, exponent.
Bytes ContenuCle(uint8_t type, size_t tailleModule)
{
    return Concat({{type},
                   Text("FRCA0001"),
                   Repeat(0x11, 19),
                   Repeat(0x22, type == 0xC0 ? 7 : 9),
                   Repeat(0xB7, tailleModule),
                   {0x00, 0x01, 0x00, 0x01}});
}

TEST(ParserFuzz, CvcSeedsAndMutationsRunClean)
{
    const std::vector<Bytes> seeds = {
        Cvc(128, 16),
        Cvc(256, 0),
        Cvc(256, 120),
        Concat({{0x7F, 0x21, 0x0A}, Item({0x42}, Text("FRRT0002"))}),
        ContenuCle(0xC4, 64),
        ContenuCle(0xC0, 32),
        Concat({{0x6A}, ContenuCle(0xCC, 40), Repeat(0x99, 20), {0xBC}}),
        Concat({{0x4B, 0xBA}, ContenuCle(0xC6, 48), Repeat(0x99, 32), {0xBC}}),
    };
    // The seeds are valid, so the mutations start from the parsers' deepest paths.
    for (size_t i = 0; i < 4; ++i) {
        CertificatCvc cvc;
        EXPECT_EQ(AnalyseCvc(seeds[i].data(), seeds[i].size(), &cvc), 0) << "seed " << i;
    }
    const uint8_t car[] = {'F', 'R', 'C', 'A', '0', '0', '0', '1'};
    for (size_t i = 4; i < 6; ++i) {
        CleCvc cle;
        EXPECT_EQ(AnalyseContenuCvc(seeds[i].data(), seeds[i].size(), car, &cle), 0) << "seed " << i;
    }
    Replay(parser_fuzz::FuzzCvc, seeds, 4000, 20261212);
}

// --- EF-INFOTECH -----------------------------------------------------------------------

// An entry: tag, 8-character name, record kind and index, identifier, 16-bit value.
Bytes Entree(uint8_t tag, const std::string& nom, uint16_t id, uint16_t valeur)
{
    return Item({tag}, Concat({Text(nom),
                               {'V', 0x00, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
                                static_cast<uint8_t>(valeur >> 8), static_cast<uint8_t>(valeur)}}));
}

// E0 { A0 { 80 key, 81 date, 82 'M' record, 82 'V' record }, entries }, as the card
// simulator lays the file out; `entrees` entries after the named ones.
Bytes EfInfotech(size_t entrees)
{
    const Bytes modele = Item({0xA0}, Concat({Item({0x80}, {0x01, 0x01}), Item({0x81}, {0x20, 0x24, 0x01, 0x15}),
                                              Item({0x82}, Concat({{'M', 0x00}, Item({0x2F}, Text("MF-NAME"))})),
                                              Item({0x82}, Concat({{'V', 0x00}, Item({0x2F}, Text("ORVANE-DF"))}))}));
    Bytes liste = Concat({Entree(0x80, "ORVANE 1", 0xD001, 0x0F74), Entree(0x81, "SIG-AMO ", 0x0001, 0x0200),
                          Entree(0x80, "CVC-CA  ", 0xD002, 0x00A4), Entree(0x82, "AUTRE   ", 0xD003, 0xFFFF)});
    for (size_t i = 0; i < entrees; ++i)
        liste = Concat({liste, Entree(0x80, "FIC-" + std::to_string(1000 + i), static_cast<uint16_t>(i), 0x0100)});
    return Item({0xE0}, Concat({modele, liste}));
}

TEST(ParserFuzz, EfInfotechSeedsAndMutationsRunClean)
{
    const std::vector<Bytes> seeds = {
        EfInfotech(0),
        EfInfotech(8),
        EfInfotech(50), // an entry region near the reader's 1,024 bytes
        Concat({Entree(0x81, "SIG-AMO ", 0x0001, 0x0200), Entree(0x80, "ORVANE 1", 0xD001, 0xFFFF)}),
    };
    for (size_t i = 0; i < 3; ++i) {
        EnteteEfInfotech entete{};
        EXPECT_EQ(AnalyseEnteteEfInfotech(seeds[i].data(), seeds[i].size(), &entete), 0) << "seed " << i;
        EXPECT_EQ(entete.tailleTotale, seeds[i].size()) << "seed " << i;
        auto contexte = std::make_unique<ContexteIasLecteur>();
        uint32_t longueur = 0, modele = 0;
        size_t debut = 0;
        EXPECT_EQ(AnalyseContenuEfInfotech(0, seeds[i].data(), seeds[i].size(), *contexte, &longueur, &modele, &debut),
                  0)
            << "seed " << i;
    }
    Replay(parser_fuzz::FuzzEfInfotech, seeds, 4000, 20261213);
}

// --- CPS records -----------------------------------------------------------------------

// Hex bytes as the card fixtures write them ("E3 1E 80 ...").
Bytes Hex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The files of the nature-R fixture card (tests/sim/cards/cps-r.card).
const std::string kIdCarte =
    "E3 1E 80 06 80 25 00 00 01 00 81 05 01 00 23 45 67 82 01 00 83 04 20 15 06 01 84 04 20 35 12 31";
const std::string kNom = "E4 2F 80 01 02 81 06 4D 41 52 54 49 4E 82 06 44 55 52 41 4E 44 "
                         "83 11 4A 45 41 4E FF 50 49 45 52 52 45 FF 4D 41 52 49 45 84 07 44 4F 43 54 45 55 52";
const std::string kSitFact1 = "A0 16 80 01 01 81 05 01 75 01 23 45 82 03 10 20 30 83 02 01 02 84 01 21";
const std::string kSitFact2 = "A0 0D 80 01 02 81 00 82 03 40 50 60 84 01 10";
const std::string kIdentite = "E6 2B 80 02 00 00 81 0C 38 31 30 30 30 31 32 33 34 35 36 37 82 01 0A 83 01 01 84 01 00 "
                              "85 0E 44 52 20 4A 45 41 4E 20 4D 41 52 54 49 4E";
const std::string kActua = "EC 0C 81 04 20 24 01 15 82 04 20 24 06 30";
const std::string kSitExe1 = "E8 3B 80 02 01 02 81 07 01 31 75 01 23 45 6F 82 01 03 83 02 41 42 84 01 01 "
                             "85 06 12 34 56 78 90 12 86 04 20 24 01 01 87 04 20 30 12 31 "
                             "88 0E 43 41 42 49 4E 45 54 20 4D 41 52 54 49 4E";
const std::string kSitExe2 = "E8 17 80 01 05 84 01 02 88 0F 43 45 4E 54 52 45 20 44 45 20 53 41 4E 54 45";

TEST(ParserFuzz, CpsRecordsSeedsAndMutationsRunClean)
{
    const Bytes invoicing = Concat({{0xE7, 0x27}, Hex(kSitFact1), Hex(kSitFact2)});
    const std::vector<Bytes> seeds = {
        Hex(kIdCarte),
        Hex(kNom),
        Hex(kSitFact1),
        Hex(kSitFact2),
        Concat({invoicing, Hex(kIdentite)}),
        Hex(kIdentite),
        Hex(kActua),
        Hex(kSitExe1),
        Hex(kSitExe2),
        Hex("4A 45 41 4E FF 50 49 45 52 52 45 FF 4D 41 52 49 45"), // the first names alone, for the split
    };
    InfoCarte info{};
    uint32_t serie = 0;
    EXPECT_EQ(LectureIdCarte(seeds[0].data(), static_cast<uint16_t>(seeds[0].size()), &info, &serie), 0);
    IdentPS ident{};
    EXPECT_EQ(LectureNomPs(seeds[1].data(), static_cast<uint16_t>(seeds[1].size()), &ident), 0);
    EXPECT_EQ(LecturePsIdNat(seeds[5].data(), static_cast<uint16_t>(seeds[5].size()), &ident), 0);
    SitFact fact{};
    EXPECT_EQ(LectureSitFactEnr(seeds[2].data(), static_cast<uint16_t>(seeds[2].size()), &fact), 0);
    SitExe exe{};
    EXPECT_EQ(LectureSitExeEnr(seeds[7].data(), static_cast<uint16_t>(seeds[7].size()), &exe), 0);
    EXPECT_EQ(LectureActua(seeds[6].data(), static_cast<uint16_t>(seeds[6].size()), &info), 0);
    Replay(parser_fuzz::FuzzCpsRecords, seeds, 4000, 20261214);
}

// --- Generation-1 table of contents --------------------------------------------------

TEST(ParserFuzz, ZoneTableSeedsAndMutationsRunClean)
{
    // Words of a table: hidden and visible zones with their addresses, then the visible
    // zone 127 with chaining FF that ends the table.
    const std::vector<Bytes> seeds = {
        {0x20, 0x40, 0x01, 0x00, 0x00, 0x80, 0x02, 0x40, 0x21, 0x01, 0x03, 0x80, 0x3F, 0xFF, 0xC0, 0x00},
        {0xC1, 0x23, 0x45, 0x67, 0x3F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
        {0x3F, 0xFF, 0xFF},
    };
    const uint8_t fin[] = {0x3F, 0xFF, 0xC0, 0x00};
    EXPECT_TRUE(EstEntreeFin(DecodeMotTable(fin)));
    Replay(parser_fuzz::FuzzZoneTable, seeds, 4000, 20261215);
}

// A table word: control bits 0, zone number (visible or hidden), chaining, nibble address.
Bytes Mot(uint8_t zone, bool visible, uint8_t chainage, uint16_t adresse)
{
    return {static_cast<uint8_t>((visible ? 0x20 : 0) | zone >> 2),
            static_cast<uint8_t>((zone & 0x03) << 6 | chainage >> 2),
            static_cast<uint8_t>((chainage & 0x03) << 6 | (adresse >> 8 & 0x3F)), static_cast<uint8_t>(adresse)};
}

// A memory image whose table, read downwards from its top, holds `zones` words then the
// end word; the words fill the top of the image, the rest is data.
Bytes ImageAvecTable(size_t taille, size_t zones)
{
    Bytes table;
    table = Concat({Mot(127, true, 0xFF, 0x0400), table});
    for (size_t i = 0; i < zones; ++i)
        table =
            Concat({table, Mot(static_cast<uint8_t>(1 + i % 100), i % 3 != 0, 0xFF, static_cast<uint16_t>(0x10 * i))});
    Bytes image = Repeat(0x5A, taille - table.size());
    return Concat({image, table});
}

TEST(ParserFuzz, ZoneTableScanSeedsAndMutationsRunClean)
{
    // Header: layout (even: generation 1), failing read (>= 0x80: none), base address,
    // end adjustment; then the image.
    const std::vector<Bytes> seeds = {
        Concat({{0x00, 0xFF, 0x01, 0x00, 0x00}, ImageAvecTable(400, 12)}),
        Concat({{0x01, 0xFF, 0x00, 0x00, 0x00}, ImageAvecTable(2 * 248, 70)}),
        Concat({{0x00, 0x02, 0x00, 0x10, 0x00}, ImageAvecTable(600, 100)}),
        Concat({{0x00, 0xFF, 0x00, 0x00, 0x00}, Repeat(0x00, 1200)}), // no end word: a full table
        Concat({{0x01, 0xFF, 0x00, 0x00, 0x03}, ImageAvecTable(248, 3)}),
    };
    Replay(parser_fuzz::FuzzZoneTableScan, seeds, 3000, 20261216);
}

TEST(ParserFuzz, ZoneTableScanStopsAtTheEndWordAndAtTheFloor)
{
    // Generation-1 layout: 40-byte blocks every 80 nibbles, down to the base address.
    const Bytes image = ImageAvecTable(200, 20);
    auto table = std::make_unique<TableMatieresV1>();
    const auto lecture = [&](uint32_t position, uint16_t taille, uint8_t* octets) -> CodeRetourBrimsel {
        std::memcpy(octets, image.data() + (position - 0x100) / 2, taille);
        return 0;
    };
    const DispositionTableMatieres disposition{0x100 + 400 - 80, 80, 0x100, 40};
    EXPECT_EQ(ParcoursTableMatieres(disposition, lecture, *table), 0);
    ASSERT_EQ(table->nombreEntrees, 21);
    EXPECT_EQ(table->entrees[0].adresse, 0x10 * 19);
    EXPECT_EQ(table->entrees[20].zone, 127);
    EXPECT_EQ(table->adresseEntree0, 0x10 * 19);

    // Without an end word the scan stops below the base address with 34, having read
    // every block of the area once.
    const Bytes vide = Repeat(0x00, 200);
    int lectures = 0;
    const auto lectureVide = [&](uint32_t position, uint16_t taille, uint8_t* octets) -> CodeRetourBrimsel {
        ++lectures;
        std::memcpy(octets, vide.data() + (position - 0x100) / 2, taille);
        return 0;
    };
    EXPECT_EQ(ParcoursTableMatieres(disposition, lectureVide, *table), 34);
    EXPECT_EQ(lectures, 5);
    EXPECT_EQ(table->nombreEntrees, 50);
}

// "ORVANE 1": data, then table words read backwards from the table's end (the size less
// the 44-byte tail): the zone-51 word first, other zones, the end word last.
Bytes FichierOrvane1(uint16_t longueurDonnees, size_t zones, size_t remplissage)
{
    Bytes table = Mot(127, true, 0xFF, static_cast<uint16_t>(0x0200 + 2 * longueurDonnees));
    for (size_t i = 0; i < zones; ++i)
        table = Concat({table, Mot(static_cast<uint8_t>(52 + i % 60), true, 0xFF, 0x0300)});
    table = Concat({table, Mot(51, true, 0xFF, 0x0200)});
    return Concat({Repeat(0x33, longueurDonnees), Repeat(0x00, remplissage), table, Repeat(0x44, 44)});
}

TEST(ParserFuzz, Orvane1TableSeedsAndMutationsRunClean)
{
    const std::vector<Bytes> seeds = {
        FichierOrvane1(100, 4, 0),
        FichierOrvane1(1000, 30, 12), // the table spans two blocks
        FichierOrvane1(0, 0, 0),
        Concat({{0x10}, FichierOrvane1(300, 100, 3)}),
    };
    Replay(parser_fuzz::FuzzOrvane1Table, seeds, 3000, 20261217);
}

TEST(ParserFuzz, Orvane1TableFindsTheDataLengthAcrossBlocks)
{
    const Bytes fichier = FichierOrvane1(1000, 80, 4);
    const uint32_t finTable = static_cast<uint32_t>(fichier.size() - 44);
    Bytes image(fichier.size(), 0);
    int lectures = 0;
    const auto lecture = [&](uint32_t debut, uint32_t fin) -> CodeRetourBrimsel {
        ++lectures;
        std::copy(fichier.begin() + debut, fichier.begin() + fin, image.begin() + debut);
        return 0;
    };
    const ParcoursOrvane1 resultat = ParcoursTableOrvane1(image.data(), finTable, 248, lecture);
    EXPECT_EQ(resultat.code, 0);
    EXPECT_EQ(resultat.longueurDonnees, 1000);
    EXPECT_EQ(lectures, 2); // 82 words: 328 bytes, two blocks

    // An end word before any zone-51 word, and data running into the table, are refused.
    const Bytes sansZone51 = Concat({Repeat(0x33, 8), Mot(127, true, 0xFF, 0x0010), Repeat(0x44, 44)});
    Bytes image2(sansZone51.size(), 0);
    const auto lecture2 = [&](uint32_t debut, uint32_t fin) -> CodeRetourBrimsel {
        std::copy(sansZone51.begin() + debut, sansZone51.begin() + fin, image2.begin() + debut);
        return 0;
    };
    const ParcoursOrvane1 refus = ParcoursTableOrvane1(image2.data(), 12, 248, lecture2);
    EXPECT_EQ(refus.code, BRIM_ERR_TABLE_ORVANE1);
    EXPECT_TRUE(refus.zone51Absente);
    const Bytes tropLong = FichierOrvane1(0, 0, 0);
    Bytes copie = tropLong;
    copie[2] = static_cast<uint8_t>((copie[2] & 0xC0) | 0x3F); // the end word's address far past the table
    Bytes image3(copie.size(), 0);
    const auto lecture3 = [&](uint32_t debut, uint32_t fin) -> CodeRetourBrimsel {
        std::copy(copie.begin() + debut, copie.begin() + fin, image3.begin() + debut);
        return 0;
    };
    const ParcoursOrvane1 long3 =
        ParcoursTableOrvane1(image3.data(), static_cast<uint32_t>(copie.size() - 44), 248, lecture3);
    EXPECT_EQ(long3.code, BRIM_ERR_TABLE_ORVANE1);
    EXPECT_FALSE(long3.zone51Absente);
}

} // namespace
