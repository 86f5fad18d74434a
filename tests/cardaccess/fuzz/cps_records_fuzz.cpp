// Fuzz entry of the CPS record parsers: one file content goes through every parser (the
// card identification, updates, national identity, name, exercise and invoicing
// situations), the template search and the first-names split. The records sit in heap
// blocks of their exact size, pre-filled with a marker byte, so that every field the
// parse touched can be checked: a zero byte inside its width, and only the characters
// its coding gives (hex or decimal digits) before it.
#include <cstring>
#include <memory>
#include <vector>

#include "cardaccess/api/codes.h"
#include "cardaccess/cps/cps_record_parsers.h"
#include "tests/cardaccess/fuzz/parser_fuzz.h"

namespace parser_fuzz {
namespace {

constexpr uint8_t kMarque = 0xA5;

enum class Classe { Hex, Dec, Brut };

struct Champ {
    size_t offset;
    size_t largeur;
    Classe classe;
};

#define CHAMP(type, membre, classe)                                                                                    \
    Champ                                                                                                              \
    {                                                                                                                  \
        offsetof(type, membre), sizeof(type::membre), Classe::classe                                                   \
    }
#define CHAMP_N(type, membre, i, classe)                                                                               \
    Champ                                                                                                              \
    {                                                                                                                  \
        offsetof(type, membre) + (i) * sizeof(type::membre[0]), sizeof(type::membre[0]), Classe::classe                \
    }

const Champ kChampsInfoCarte[] = {
    CHAMP(InfoCarte, idEmetteur, Hex),        CHAMP(InfoCarte, idApplication, Hex),
    CHAMP(InfoCarte, donneeE380, Hex),        CHAMP(InfoCarte, donneeE380Suite, Hex),
    CHAMP(InfoCarte, numeroSerie, Hex),       CHAMP(InfoCarte, statutCarte, Hex),
    CHAMP(InfoCarte, donneeE383, Hex),        CHAMP(InfoCarte, finValidite, Hex),
    CHAMP(InfoCarte, premiereMiseAJour, Hex), CHAMP(InfoCarte, secondeMiseAJour, Hex),
};

const Champ kChampsIdentPS[] = {
    CHAMP(IdentPS, typeCarte, Hex),        CHAMP(IdentPS, donneeE680, Hex),    CHAMP(IdentPS, typeIdNational, Brut),
    CHAMP(IdentPS, idNational, Brut),      CHAMP(IdentPS, donneeE682, Dec),    CHAMP(IdentPS, donneeE683, Hex),
    CHAMP(IdentPS, donneeE684, Hex),       CHAMP(IdentPS, donneeE685, Brut),   CHAMP(IdentPS, donneeE480, Dec),
    CHAMP(IdentPS, nomPatronymique, Brut), CHAMP(IdentPS, nomUsage, Brut),     CHAMP_N(IdentPS, prenoms, 0, Brut),
    CHAMP_N(IdentPS, prenoms, 1, Brut),    CHAMP_N(IdentPS, prenoms, 2, Brut), CHAMP(IdentPS, donneeE484, Brut),
};

const Champ kChampsSitExe[] = {
    CHAMP(SitExe, donneeE884, Dec),      CHAMP_N(SitExe, donneeE880, 0, Dec), CHAMP_N(SitExe, donneeE880, 1, Dec),
    CHAMP(SitExe, typeIdentifiant, Dec), CHAMP(SitExe, donneeE881, Dec),      CHAMP(SitExe, identifiantCle, Hex),
    CHAMP(SitExe, identifiant, Hex),     CHAMP_N(SitExe, donneeE882, 0, Dec), CHAMP_N(SitExe, donneeE882, 1, Dec),
    CHAMP(SitExe, donneeE883, Brut),     CHAMP(SitExe, donneeE885Cle, Hex),   CHAMP(SitExe, donneeE885, Hex),
    CHAMP(SitExe, donneeE886, Hex),      CHAMP(SitExe, donneeE887, Hex),      CHAMP(SitExe, raisonSociale, Brut),
};

const Champ kChampsSitFact[] = {
    CHAMP(SitFact, donneeA080, Dec),      CHAMP(SitFact, donneeA081Cle, Hex),   CHAMP(SitFact, donneeA081, Hex),
    CHAMP(SitFact, donneeA082Debut, Hex), CHAMP(SitFact, donneeA082Cle1, Hex),  CHAMP(SitFact, donneeA082Milieu, Hex),
    CHAMP(SitFact, donneeA082Cle2, Hex),  CHAMP_N(SitFact, donneeA083, 0, Hex), CHAMP_N(SitFact, donneeA083, 1, Hex),
    CHAMP_N(SitFact, donneeA083, 2, Hex), CHAMP_N(SitFact, donneeA084, 0, Hex), CHAMP_N(SitFact, donneeA084, 1, Hex),
};

bool DansClasse(char c, Classe classe)
{
    switch (classe) {
    case Classe::Hex: return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    case Classe::Dec: return c >= '0' && c <= '9';
    case Classe::Brut: return true;
    }
    return false;
}

// A field is untouched (the marker throughout), or a text ended inside its width.
template <size_t N>
void VerifieChamps(const uint8_t* record, const Champ (&champs)[N])
{
    for (const Champ& champ : champs) {
        const uint8_t* debut = record + champ.offset;
        const void* zero = std::memchr(debut, 0, champ.largeur);
        if (zero == nullptr) {
            for (size_t i = 0; i < champ.largeur; ++i) FUZZ_REQUIRE(debut[i] == kMarque);
            continue;
        }
        // Only the field's own write or the parser's clearing puts a zero there; a
        // neighbour's text run over it would leave foreign characters before it.
        for (const uint8_t* c = debut; c != zero; ++c) FUZZ_REQUIRE(DansClasse(static_cast<char>(*c), champ.classe));
    }
}

// A record in a heap block of its exact size, marked throughout.
template <typename Record>
std::unique_ptr<uint8_t[]> NouveauRecord()
{
    auto octets = std::make_unique<uint8_t[]>(sizeof(Record));
    std::memset(octets.get(), kMarque, sizeof(Record));
    return octets;
}

bool EstCode(CodeRetourBrimsel code)
{
    return code == BRIM_OK || code == BRIM_ERR_FORMAT_TLV;
}

void VerifieRecords(const uint8_t* data, uint16_t longueur)
{
    {
        auto info = NouveauRecord<InfoCarte>();
        uint32_t numeroSerie = 0;
        FUZZ_REQUIRE(EstCode(LectureIdCarte(data, longueur, reinterpret_cast<InfoCarte*>(info.get()), &numeroSerie)));
        FUZZ_REQUIRE(EstCode(LectureActua(data, longueur, reinterpret_cast<InfoCarte*>(info.get()))));
        VerifieChamps(info.get(), kChampsInfoCarte);
    }
    {
        auto ident = NouveauRecord<IdentPS>();
        FUZZ_REQUIRE(EstCode(LecturePsIdNat(data, longueur, reinterpret_cast<IdentPS*>(ident.get()))));
        FUZZ_REQUIRE(EstCode(LectureNomPs(data, longueur, reinterpret_cast<IdentPS*>(ident.get()))));
        VerifieChamps(ident.get(), kChampsIdentPS);
    }
    {
        auto situation = NouveauRecord<SitExe>();
        FUZZ_REQUIRE(EstCode(LectureSitExeEnr(data, longueur, reinterpret_cast<SitExe*>(situation.get()))));
        VerifieChamps(situation.get(), kChampsSitExe);
    }
    {
        auto situation = NouveauRecord<SitFact>();
        FUZZ_REQUIRE(EstCode(LectureSitFactEnr(data, longueur, reinterpret_cast<SitFact*>(situation.get()))));
        VerifieChamps(situation.get(), kChampsSitFact);
    }
}

void VerifieRecherches(const uint8_t* data, uint16_t longueur)
{
    const uint8_t* fin = data + longueur;
    for (uint8_t modele : {0xE3, 0xEC, 0xE6, 0xE4, 0xE8, 0xE7, 0xA0}) {
        for (uint8_t item = 0x80; item <= 0x88; ++item) {
            const uint8_t* valeur = nullptr;
            uint16_t taille = 0;
            const CodeRetourBrimsel code = ValeurDansModele(data, longueur, modele, item, &valeur, &taille);
            FUZZ_REQUIRE(EstCode(code));
            if (code != BRIM_OK) continue;
            FUZZ_REQUIRE(valeur >= data + 2 && valeur <= fin && taille <= fin - valeur);
        }
    }
    const uint8_t* typeCarte = nullptr;
    const CodeRetourBrimsel code = ValeurTypeCarte(data, longueur, &typeCarte);
    FUZZ_REQUIRE(EstCode(code));
    if (code == BRIM_OK) FUZZ_REQUIRE(typeCarte >= data + 2 && fin - typeCarte >= 2);
}

// The first names are the parts between FF bytes: each of the first three lands in its
// text, or the split refuses a part above 27 bytes.
void VerifiePrenoms(const uint8_t* data, uint16_t longueur)
{
    auto octets = NouveauRecord<IdentPS>();
    IdentPS* ident = reinterpret_cast<IdentPS*>(octets.get());
    const CodeRetourBrimsel code = DecoupeChampsFF(data, longueur, ident);
    FUZZ_REQUIRE(EstCode(code));
    std::vector<std::vector<uint8_t>> parties(1);
    for (uint16_t i = 0; i < longueur && parties.size() <= 3; ++i) {
        if (data[i] == 0xFF)
            parties.emplace_back();
        else
            parties.back().push_back(data[i]);
    }
    parties.resize(3);
    bool tropLongue = false;
    for (const auto& partie : parties) tropLongue = tropLongue || partie.size() > sizeof(ident->prenoms[0]) - 1;
    FUZZ_REQUIRE((code == BRIM_OK) == !tropLongue);
    if (code != BRIM_OK) return;
    for (size_t k = 0; k < 3; ++k) {
        const std::vector<uint8_t>& partie = parties[k];
        FUZZ_REQUIRE(partie.empty() || std::memcmp(ident->prenoms[k], partie.data(), partie.size()) == 0);
        FUZZ_REQUIRE(ident->prenoms[k][partie.size()] == 0);
    }
    VerifieChamps(octets.get(), kChampsIdentPS);
}

} // namespace

int FuzzCpsRecords(const uint8_t* data, size_t size)
{
    // The card's files are read into 16-bit lengths.
    if (size > 0xFFFF) return 0;
    const auto longueur = static_cast<uint16_t>(size);
    VerifieRecords(data, longueur);
    VerifieRecherches(data, longueur);
    VerifiePrenoms(data, longueur);
    return 0;
}

} // namespace parser_fuzz
