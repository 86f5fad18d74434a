// Fuzz entry of EF-INFOTECH, the generation-2 card's directory of its objects: the
// header read from the first 20 bytes, the A0 template walk into the reader's
// application records, and the entry searches over the entry region that follows.
#include <cstring>
#include <memory>

#include "cardaccess/orvane2/ef_infotech.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "tests/cardaccess/fuzz/parser_fuzz.h"

namespace parser_fuzz {
namespace {

bool EstCode(CodeRetourBrimsel code)
{
    return code == BRIM_OK || code == BRIM_ERR_EF_INFOTECH;
}

void VerifieEntete(const uint8_t* data, size_t size)
{
    EnteteEfInfotech entete{};
    const CodeRetourBrimsel code = AnalyseEnteteEfInfotech(data, size, &entete);
    FUZZ_REQUIRE(EstCode(code));
    if (code != BRIM_OK) return;
    // E0, a length field of at most 3 bytes, then at least the A0 tag and its length.
    FUZZ_REQUIRE(data[0] == 0xE0);
    FUZZ_REQUIRE(entete.tailleTotale >= 2 && entete.tailleTotale <= 1 + 3 + 0xFFFF);
}

// An entry found in `region` lies inside it, under one of the three entry tags.
void VerifieEntree(const uint8_t* region, size_t longueur, const char* nom)
{
    EntreeEfInfotech entree{};
    if (!TrouveEntreeEfInfotech(region, longueur, nom, &entree)) return;
    FUZZ_REQUIRE(entree.tag == 0x80 || entree.tag == 0x81 || entree.tag == 0x82);
    FUZZ_REQUIRE(entree.donnees >= region + 2 + kTailleNomEntree);
    FUZZ_REQUIRE(entree.donnees <= region + longueur);
    FUZZ_REQUIRE(entree.tailleDonnees <= static_cast<size_t>(region + longueur - entree.donnees));
    FUZZ_REQUIRE(entree.tailleDonnees + kTailleNomEntree <= 0xFF);
    FUZZ_REQUIRE(std::memcmp(entree.donnees - kTailleNomEntree, nom, kTailleNomEntree) == 0);

    uint32_t taille = 0xDEADBEEF;
    const CodeRetourBrimsel code = RechercheTailleOrvane1(0, region, longueur, nom, &taille);
    FUZZ_REQUIRE(EstCode(code));
    if (code == BRIM_OK)
        FUZZ_REQUIRE(taille <= 0xFFFF && entree.tailleDonnees >= 2);
    else
        FUZZ_REQUIRE(taille == 0xDEADBEEF && entree.tailleDonnees < 2);
}

// Searches the region for names the region holds (each entry's, as far as the walk
// gets) and for the generation-1 file's entry.
void VerifieRecherches(const uint8_t* region, size_t longueur)
{
    VerifieEntree(region, longueur, "ORVANE 1");
    size_t position = 0;
    for (int n = 0; n < 8 && position + 2 + kTailleNomEntree <= longueur; ++n) {
        char nom[kTailleNomEntree + 1] = {};
        std::memcpy(nom, region + position + 2, kTailleNomEntree);
        VerifieEntree(region, longueur, nom);
        position += 2 + region[position + 1];
    }
    // The key names as the card pads them, from the region's bytes.
    char nom[kTailleNomEntree + 1] = {};
    std::memcpy(nom, region, longueur < kTailleNomEntree ? longueur : kTailleNomEntree);
    char complet[kTailleNomEntree + 2];
    complet[kTailleNomEntree + 1] = 0x5A;
    CompletionNomCle(nom, complet);
    FUZZ_REQUIRE(complet[kTailleNomEntree] == '\0' && complet[kTailleNomEntree + 1] == 0x5A);
    FUZZ_REQUIRE(std::strlen(nom) > kTailleNomEntree || std::strncmp(complet, nom, std::strlen(nom)) == 0);
    VerifieEntree(region, longueur, complet);
}

void VerifieContenu(const uint8_t* data, size_t size)
{
    auto contexte = std::make_unique<ContexteIasLecteur>();
    std::memset(contexte.get(), 0, sizeof(ContexteIasLecteur));
    uint32_t longueurContenu = 0, tailleTemplate = 0;
    size_t debutEntrees = 0;
    const CodeRetourBrimsel code =
        AnalyseContenuEfInfotech(0, data, size, *contexte, &longueurContenu, &tailleTemplate, &debutEntrees);
    FUZZ_REQUIRE(EstCode(code));
    FUZZ_REQUIRE(contexte->longueurNomMf <= kTailleNomMf);
    if (code != BRIM_OK) return;
    // The template lies in the content, the entries follow it up to the content's end,
    // inside the file and within the reader's entry region.
    FUZZ_REQUIRE(tailleTemplate >= 2 && tailleTemplate <= longueurContenu);
    FUZZ_REQUIRE(debutEntrees <= size && debutEntrees >= 1 + 1 + tailleTemplate);
    const size_t longueurEntrees = longueurContenu - tailleTemplate;
    FUZZ_REQUIRE(longueurEntrees <= size - debutEntrees);
    FUZZ_REQUIRE(longueurEntrees <= kTailleRegionEfInfotech);
    FUZZ_REQUIRE(debutEntrees + longueurEntrees <= size);

    // The region as the reader keeps it: a copy of exactly its length.
    auto region = std::make_unique<uint8_t[]>(longueurEntrees);
    if (longueurEntrees > 0) std::memcpy(region.get(), data + debutEntrees, longueurEntrees);
    VerifieRecherches(region.get(), longueurEntrees);
}

} // namespace

int FuzzEfInfotech(const uint8_t* data, size_t size)
{
    VerifieEntete(data, size);
    VerifieContenu(data, size);
    VerifieRecherches(data, size);
    return 0;
}

} // namespace parser_fuzz
