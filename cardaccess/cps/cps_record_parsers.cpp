/*
 * Turns the BER-TLV content of CPS files into fixed-width text fields by table: each Item gives a
 * tag under the file's template, whether it is required, its length bounds and up to five Champ
 * entries. ParseItems finds each item with ValeurDansModele, checks its length and has EcritChamp
 * write the value as hex digits, decimal digits or raw bytes at the field's offset. The public
 * parsers choose the template and table and clear their part of the record first where needed.
 * LectureNomPs runs two tables around DecoupeChampsFF, which splits the first names that no table
 * describes.
 */
#include "cardaccess/cps/cps_record_parsers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "util/bcd_hex.h"
#include "util/ber_tlv.h"

namespace {

enum class Codage : uint8_t {
    Hex,             // hex digits [debut, debut + compte) of the value's hex text
    HexSansBourrage, // hex digits from `debut` to the end, a final filler F dropped
    Dec,             // byte `debut` as `compte` decimal digits
    DecSaufFF,       // the same, left as it was when the byte is FF
    Brut,            // bytes from `debut`, `compte` of them (0: to the end)
};

struct Champ {
    size_t offset;
    size_t largeur; // terminator included
    Codage codage;
    uint8_t debut;
    uint8_t compte;
    uint8_t siLongueurAuMoins; // the field is written only when the value has this many bytes
};

// Fields not given in an initializer are zeroed, so a width of 0 ends a shorter list.
constexpr size_t kChampsParItem = 5;

struct Item {
    uint8_t tag;
    bool requis;
    uint16_t longueurMin;
    uint16_t longueurMax;
    Champ champs[kChampsParItem];    // ended by a field of width 0
    bool longueursDiscretes = false; // A0 81: only 0, 1 or 5 bytes
};

// The widest value an item accepts (E4 83, 83 bytes) fits its hex text.
constexpr size_t kValeurMax = 83;

// Cuts the text to the field's width less one and always writes the zero byte: width 11 with 14
// digits writes 10 and the terminator.
void EcritTexte(uint8_t* record, const Champ& champ, const char* texte, size_t n)
{
    if (n > champ.largeur - 1) n = champ.largeur - 1;
    std::memcpy(record + champ.offset, texte, n);
    record[champ.offset + n] = 0;
}

// Writes one field of a value already checked for length; a value shorter than siLongueurAuMoins,
// or a start past its end, leaves the field as it was. No item in these tables allows more than 40
// bytes, so the hex text fits `hex`.
void EcritChamp(uint8_t* record, const Champ& champ, const uint8_t* valeur, uint16_t longueur)
{
    if (longueur < champ.siLongueurAuMoins) return;
    char hex[2 * kValeurMax + 1];
    BytesToHex(valeur, hex, longueur);
    const size_t chiffres = 2u * longueur;
    switch (champ.codage) {
    case Codage::Hex:
        if (champ.debut >= chiffres) return;
        EcritTexte(record, champ, hex + champ.debut, std::min<size_t>(champ.compte, chiffres - champ.debut));
        return;
    case Codage::HexSansBourrage: {
        size_t fin = chiffres;
        // A final low nibble F is filler: 12 34 5F gives 12345F, cut to 12345, and debut 1 writes
        // 2345.
        if (longueur > 0 && (valeur[longueur - 1] & 0x0F) == 0x0F) --fin;
        if (champ.debut > fin) return;
        EcritTexte(record, champ, hex + champ.debut, fin - champ.debut);
        return;
    }
    case Codage::Dec:
    case Codage::DecSaufFF: {
        // Byte `debut` becomes `compte` decimal digits; with a 1-byte value the field reading byte
        // 1 stays untouched.
        if (champ.debut >= longueur) return;
        if (champ.codage == Codage::DecSaufFF && valeur[champ.debut] == 0xFF) return;
        char texte[4];
        ByteToDecimalText(valeur[champ.debut], texte, champ.compte);
        EcritTexte(record, champ, texte, champ.compte);
        return;
    }
    case Codage::Brut: {
        // Raw bytes from `debut`, at most `compte` of them when it is not 0, then cut again to the
        // width.
        if (champ.debut > longueur) return;
        size_t n = longueur - champ.debut;
        if (champ.compte != 0 && n > champ.compte) n = champ.compte;
        EcritTexte(record, champ, reinterpret_cast<const char*>(valeur + champ.debut), n);
        return;
    }
    }
}

bool LongueurAdmise(const Item& item, uint16_t longueur)
{
    // The discrete set replaces the min and max bounds.
    if (item.longueursDiscretes) return longueur == 0 || longueur == 1 || longueur == 5;
    return longueur >= item.longueurMin && longueur <= item.longueurMax;
}

// Items are taken in table order; a missing optional item leaves its fields unchanged, while a
// missing required item or a length out of bounds stops the parse with BRIM_ERR_FORMAT_TLV and
// keeps the fields written before.
CodeRetourBrimsel ParseItems(const uint8_t* contenu, uint16_t longueur, uint8_t modele, const Item* items,
                             size_t nombre, void* record)
{
    for (size_t i = 0; i < nombre; ++i) {
        const Item& item = items[i];
        const uint8_t* valeur = nullptr;
        uint16_t longueurValeur = 0;
        if (ValeurDansModele(contenu, longueur, modele, item.tag, &valeur, &longueurValeur) != 0) {
            if (item.requis) return BRIM_ERR_FORMAT_TLV;
            continue;
        }
        if (!LongueurAdmise(item, longueurValeur)) return BRIM_ERR_FORMAT_TLV;
        for (const Champ& champ : item.champs) {
            if (champ.largeur == 0) break;
            EcritChamp(static_cast<uint8_t*>(record), champ, valeur, longueurValeur);
        }
    }
    return BRIM_OK;
}

constexpr Champ Hex(size_t offset, size_t largeur, uint8_t debut, uint8_t compte, uint8_t siLongueur = 0)
{
    return {offset, largeur, Codage::Hex, debut, compte, siLongueur};
}
constexpr Champ Dec(size_t offset, size_t largeur, uint8_t octet, uint8_t chiffres)
{
    return {offset, largeur, Codage::Dec, octet, chiffres, 0};
}
constexpr Champ Brut(size_t offset, size_t largeur, uint8_t debut = 0, uint8_t compte = 0)
{
    return {offset, largeur, Codage::Brut, debut, compte, 0};
}

#define OFF(type, champ) offsetof(type, champ)
#define LARG(type, champ) sizeof(type::champ)
// TOUT gives a member's offset and width, the first two values of a Champ.
#define TOUT(type, champ) OFF(type, champ), LARG(type, champ)

// Item 80 has 12 hex digits: the first 10 go to donneeE380 and digit 10 to donneeE380Suite; digit
// 11 is not kept.
const Item kItemsIdCarte[] = {
    {0x80, true, 6, 6, {Hex(TOUT(InfoCarte, donneeE380), 0, 10), Hex(TOUT(InfoCarte, donneeE380Suite), 10, 1)}},
    {0x81, true, 5, 5, {Hex(TOUT(InfoCarte, numeroSerie), 0, 10)}},
    {0x82, true, 1, 1, {Hex(TOUT(InfoCarte, statutCarte), 0, 2)}},
    {0x83, true, 4, 4, {Hex(TOUT(InfoCarte, donneeE383), 0, 8)}},
    {0x84, true, 4, 4, {Hex(TOUT(InfoCarte, finValidite), 0, 8)}},
};

const Item kItemsActua[] = {
    {0x81, false, 0, 7, {Hex(TOUT(InfoCarte, premiereMiseAJour), 0, 14)}},
    {0x82, false, 0, 7, {Hex(TOUT(InfoCarte, secondeMiseAJour), 0, 14)}},
};

// Item 81 gives its first byte raw as typeIdNational and the remaining bytes as idNational.
const Item kItemsPsIdNat[] = {
    {0x80, true, 2, 2, {Hex(TOUT(IdentPS, typeCarte), 0, 2), Hex(TOUT(IdentPS, donneeE680), 2, 2)}},
    {0x81, true, 0, 31, {Brut(TOUT(IdentPS, typeIdNational), 0, 1), Brut(TOUT(IdentPS, idNational), 1)}},
    {0x82, false, 1, 1, {Dec(TOUT(IdentPS, donneeE682), 0, 2)}},
    {0x83, false, 1, 1, {Hex(TOUT(IdentPS, donneeE683), 0, 2)}},
    {0x84, false, 1, 1, {Hex(TOUT(IdentPS, donneeE684), 0, 2)}},
    {0x85, true, 0, 27, {Brut(TOUT(IdentPS, donneeE685))}},
};

// E4 83 is split by DecoupeChampsFF between these items.
const Item kItemsNomAvantPrenoms[] = {
    {0x80, true, 1, 1, {Dec(TOUT(IdentPS, donneeE480), 0, 2)}},
    {0x81, true, 0, 27, {Brut(TOUT(IdentPS, nomPatronymique))}},
    {0x82, false, 0, 27, {Brut(TOUT(IdentPS, nomUsage))}},
};
// Parsed after the first names have been split.
const Item kItemsNomApresPrenoms[] = {
    {0x84, true, 0, 27, {Brut(TOUT(IdentPS, donneeE484))}},
};
// kPrenomsMax bounds the whole first-names item, kPartiePrenomMax each part between FF bytes.
constexpr uint16_t kPrenomsMax = 83;
constexpr size_t kPartiePrenomMax = 27;

// Items 80 and 82 write each of their bytes as 2 decimal digits into two 3-byte slots. In item 81
// an FF byte leaves its decimal field as it was, and the key digit and identifier are written only
// when the value has at least 3 bytes.
const Item kItemsSitExe[] = {
    {0x84, false, 1, 1, {Dec(TOUT(SitExe, donneeE884), 0, 3)}},
    {0x80, true, 1, 2, {Dec(OFF(SitExe, donneeE880), 3, 0, 2), Dec(OFF(SitExe, donneeE880) + 3, 3, 1, 2)}},
    {0x81,
     false,
     0,
     10,
     {{TOUT(SitExe, typeIdentifiant), Codage::DecSaufFF, 0, 3, 0},
      {TOUT(SitExe, donneeE881), Codage::DecSaufFF, 1, 2, 0},
      Hex(TOUT(SitExe, identifiantCle), 4, 1, 3),
      // At most 14 digits: a 10-byte value without filler would fill the 15-byte
      // field up to its last byte and leave the text unterminated.
      {TOUT(SitExe, identifiant), Codage::HexSansBourrage, 5, 0, 3}}},
    {0x82, false, 1, 2, {Dec(OFF(SitExe, donneeE882), 3, 0, 2), Dec(OFF(SitExe, donneeE882) + 3, 3, 1, 2)}},
    {0x83, false, 0, 2, {Brut(TOUT(SitExe, donneeE883))}},
    {0x85, false, 0, 6, {Hex(TOUT(SitExe, donneeE885Cle), 0, 1), Hex(TOUT(SitExe, donneeE885), 1, 9)}},
    {0x86, false, 4, 4, {Hex(TOUT(SitExe, donneeE886), 0, 8)}},
    {0x87, false, 4, 4, {Hex(TOUT(SitExe, donneeE887), 0, 8)}},
    {0x88, false, 0, 40, {Brut(TOUT(SitExe, raisonSociale))}},
};

// Item 81 takes 0, 1 or 5 bytes: 12 34 56 78 90 gives key 1 and 234567890, while a 1-byte value
// writes only the key. Item 82's 6 digits split 2, 1, 2, 1; item 84's byte gives two 1-digit
// texts.
const Item kItemsSitFact[] = {
    {0x80, false, 1, 1, {Dec(TOUT(SitFact, donneeA080), 0, 3)}},
    {0x81, true, 0, 5, {Hex(TOUT(SitFact, donneeA081Cle), 0, 1), Hex(TOUT(SitFact, donneeA081), 1, 9, 2)}, true},
    {0x82,
     true,
     3,
     3,
     {Hex(TOUT(SitFact, donneeA082Debut), 0, 2), Hex(TOUT(SitFact, donneeA082Cle1), 2, 1),
      Hex(TOUT(SitFact, donneeA082Milieu), 3, 2), Hex(TOUT(SitFact, donneeA082Cle2), 5, 1)}},
    {0x83,
     false,
     0,
     3,
     {Hex(OFF(SitFact, donneeA083), 3, 0, 2), Hex(OFF(SitFact, donneeA083) + 3, 3, 2, 2),
      Hex(OFF(SitFact, donneeA083) + 6, 3, 4, 2)}},
    {0x84, true, 1, 1, {Hex(OFF(SitFact, donneeA084), 2, 0, 1), Hex(OFF(SitFact, donneeA084) + 2, 2, 1, 1)}},
};

// N is taken from the table's size.
template <size_t N>
CodeRetourBrimsel Parse(const uint8_t* contenu, uint16_t longueur, uint8_t modele, const Item (&items)[N], void* record)
{
    return ParseItems(contenu, longueur, modele, items, N, record);
}

} // namespace

// The path is the template tag, then the item tag, ended by 0; a null or empty content fails
// before the search.
CodeRetourBrimsel ValeurDansModele(const uint8_t* contenu, uint16_t longueur, uint8_t modele, uint8_t item,
                                   const uint8_t** valeur, uint16_t* longueurValeur)
{
    const uint8_t chemin[] = {modele, item, 0};
    if (contenu == nullptr || longueur == 0) return BRIM_ERR_FORMAT_TLV;
    return TlvFindPath(contenu, longueur, chemin, valeur, longueurValeur, 1) == 0 ? BRIM_OK : BRIM_ERR_FORMAT_TLV;
}

CodeRetourBrimsel ValeurTypeCarte(const uint8_t* contenu, uint16_t longueur, const uint8_t** valeur)
{
    uint16_t taille = 0;
    // The card type must be exactly 2 bytes.
    if (ValeurDansModele(contenu, longueur, 0xE6, 0x80, valeur, &taille) != BRIM_OK || taille != 2)
        return BRIM_ERR_FORMAT_TLV;
    return BRIM_OK;
}

// After the table parse, which requires item 81 with exactly 5 bytes, bytes 0, 2, 3 and 4 of that
// item form the serial number; byte 1 is skipped, and a null `numeroSerie` gets nothing.
CodeRetourBrimsel LectureIdCarte(const uint8_t* contenu, uint16_t longueur, InfoCarte* info, uint32_t* numeroSerie)
{
    CodeRetourBrimsel resultat = Parse(contenu, longueur, 0xE3, kItemsIdCarte, info);
    if (resultat != BRIM_OK) return resultat;
    const uint8_t* valeur = nullptr;
    uint16_t n = 0;
    ValeurDansModele(contenu, longueur, 0xE3, 0x81, &valeur, &n);
    const uint8_t bcd[4] = {valeur[0], valeur[2], valeur[3], valeur[4]};
    if (numeroSerie) *numeroSerie = Bcd4ToInt(bcd);
    return BRIM_OK;
}

CodeRetourBrimsel LectureActua(const uint8_t* contenu, uint16_t longueur, InfoCarte* info)
{
    // Null, empty or a first byte of 0 succeeds without writing anything.
    if (contenu == nullptr || longueur == 0 || contenu[0] == 0) return BRIM_OK;
    return Parse(contenu, longueur, 0xEC, kItemsActua, info);
}

CodeRetourBrimsel LecturePsIdNat(const uint8_t* contenu, uint16_t longueur, IdentPS* ident)
{
    // Clearing first makes absent optional items read as empty texts.
    std::memset(ident, 0, offsetof(IdentPS, donneeE480));
    return Parse(contenu, longueur, 0xE6, kItemsPsIdNat, ident);
}

// Clears the name part, parses items 80 to 82, splits item 83, which is required and at most 83
// bytes, then parses item 84.
CodeRetourBrimsel LectureNomPs(const uint8_t* contenu, uint16_t longueur, IdentPS* ident)
{
    std::memset(reinterpret_cast<uint8_t*>(ident) + offsetof(IdentPS, donneeE480), 0,
                sizeof(IdentPS) - offsetof(IdentPS, donneeE480));
    CodeRetourBrimsel resultat = Parse(contenu, longueur, 0xE4, kItemsNomAvantPrenoms, ident);
    if (resultat != BRIM_OK) return resultat;
    const uint8_t* prenoms = nullptr;
    uint16_t n = 0;
    if (ValeurDansModele(contenu, longueur, 0xE4, 0x83, &prenoms, &n) != BRIM_OK || n > kPrenomsMax)
        return BRIM_ERR_FORMAT_TLV;
    resultat = DecoupeChampsFF(prenoms, n, ident);
    if (resultat != BRIM_OK) return resultat;
    return Parse(contenu, longueur, 0xE4, kItemsNomApresPrenoms, ident);
}

// Fills each first-name text in turn with the bytes up to the next FF: 01 02 FF 03 gives the parts
// 01 02 and 03 and an empty third text; bytes past the last text are not used.
CodeRetourBrimsel DecoupeChampsFF(const uint8_t* valeur, uint16_t longueur, IdentPS* ident)
{
    uint16_t debut = 0;
    for (char* texte : ident->prenoms) {
        uint16_t fin = debut;
        while (fin < longueur && valeur[fin] != 0xFF) ++fin;
        // Once the value is used up, the remaining texts are left empty.
        const size_t n = debut < longueur ? fin - debut : 0;
        if (n > kPartiePrenomMax) return BRIM_ERR_FORMAT_TLV;
        if (n > 0) std::memcpy(texte, valeur + debut, n);
        texte[n] = 0;
        // Steps over the FF separator.
        debut = fin < longueur ? static_cast<uint16_t>(fin + 1) : longueur;
    }
    return BRIM_OK;
}

CodeRetourBrimsel LectureSitExeEnr(const uint8_t* contenu, uint16_t longueur, SitExe* situation)
{
    return Parse(contenu, longueur, 0xE8, kItemsSitExe, situation);
}

CodeRetourBrimsel LectureSitFactEnr(const uint8_t* objet, uint16_t longueur, SitFact* situation)
{
    return Parse(objet, longueur, 0xA0, kItemsSitFact, situation);
}
