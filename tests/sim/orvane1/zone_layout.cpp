/*
 * Gives each known zone number its bit-field format and the character positions of its named
 * fields, and builds zone texts from them. DefaultZoneText makes one filler character per item
 * repetition. ComposeZoneText lays a fixture's `text` and then its named fields over that default,
 * except for the address zone 8, which is built from its five lines. FindZoneLayout hands out
 * pointers into the single static table, and the encoder turns the resulting text into words.
 */
#include "tests/sim/orvane1/zone_layout.h"

#include <cctype>
#include <stdexcept>

namespace sim {
namespace {

// Field positions follow the text the card-management layer cuts into its card
// data record; the family zone keeps its raw character 13 (removed when read).
const std::vector<ZoneLayout>& Layouts()
{
    // The table is built once, on first use, and lives until the program ends, so pointers from
    // FindZoneLayout stay valid. Each start and length is a character index into
    // DefaultZoneText(format). For example, zone 2's "nom" covers 57..81, just before the final 1A
    // item at 82.
    static const std::vector<ZoneLayout> layouts = {
        {0,
         "Famille",
         "30N61B2A",
         {{"nir", 0, 13},
          {"complementNir", 13, 1},
          {"codeRegime", 14, 2},
          {"chiffreFamille", 16, 1},
          {"caisseGestionnaire", 17, 3},
          {"centreGestionnaire", 20, 4},
          {"dateFamille", 24, 6},
          {"indicateursFamille", 30, 60},
          {"indicateurFamille61", 90, 1},
          {"codeFamilleAlpha", 91, 1}}},
        {1,
         "ETM",
         "2B21N",
         {{"indicateursEtm", 0, 2}, {"codeEtm", 2, 1}, {"dateEtm1", 5, 6}, {"dateEtm2", 11, 6}, {"dateEtm3", 17, 6}}},
        {2,
         "Identite",
         "6B35N15A1A25A1A",
         {{"indicateur1", 0, 1},
          {"indicateur2", 1, 1},
          {"indicateursIdentite", 2, 4},
          {"codeEtmBeneficiaire", 6, 1},
          {"dateNaissance", 7, 8},
          {"rang", 15, 1},
          {"qualite", 16, 1},
          {"dateIdentite1", 17, 6},
          {"dateIdentite2", 23, 6},
          {"dateIdentite3", 29, 6},
          {"dateIdentite4", 35, 6},
          {"prenom", 41, 15},
          {"nom", 57, 25}}},
        {3,
         "Mutuelle",
         "59B14N1A",
         {{"indicateursMutuelle", 1, 8},
          {"droitsMutuelle", 9, 50},
          {"numeroMutuelle", 59, 8},
          {"dateMutuelle", 67, 4}}},
        {6, "Nom Patronymique", "27A", {{"nomPatronymique", 0, 27}}},
        {7, "NIRc", "13X8N", {{"nirCertifie", 0, 13}, {"dateNirCertifie", 13, 8}}},
        {8, "Adresse", "#33X#33X#33X#33X#33X", {}},
        {9,
         "Complementaire ETM",
         "36N",
         {{"code1", 0, 2}, {"debut1", 2, 8}, {"fin1", 10, 8}, {"code2", 18, 2}, {"debut2", 20, 8}, {"fin2", 28, 8}}},
        {10,
         "Complementaire Mutuelle",
         "18N19X",
         {{"code", 0, 2},
          {"debut", 2, 8},
          {"fin", 10, 8},
          {"indicateur", 18, 1},
          {"texte", 19, 17},
          {"suffixe", 36, 1}}},
        {11, "AMOF", "18N", {{"codeAmof", 0, 2}, {"dateDebutAmof", 2, 8}, {"dateFinAmof", 10, 8}}},
        {12, "AMOB", "18N", {{"codeAmob", 0, 2}, {"dateDebutAmob", 2, 8}, {"dateFinAmob", 10, 8}}},
        {13,
         "AT",
         "9N1A10N9N1A10N9N1A10N",
         {{"numero1", 0, 9},
          {"code1", 9, 2},
          {"suffixe1", 11, 9},
          {"numero2", 20, 9},
          {"code2", 29, 2},
          {"suffixe2", 31, 9},
          {"numero3", 40, 9},
          {"code3", 49, 2},
          {"suffixe3", 51, 9}}},
        {14,
         "AMC",
         "37X18N2A42X",
         {{"texte1", 0, 10},
          {"texte2", 10, 19},
          {"texte3", 29, 8},
          {"code", 37, 2},
          {"debut", 39, 8},
          {"fin", 47, 8},
          {"lettres", 55, 2},
          {"code3", 57, 3},
          {"texte4", 60, 20},
          {"car1", 80, 1},
          {"car2", 81, 1},
          {"texte5", 82, 17}}},
        {15, "RUFFamille", "55X", {{"rufFamille", 0, 55}}},
        {16, "RUF AMO", "30X", {{"indicateur", 0, 1}, {"texte", 1, 29}}},
        {17, "RUF AMC", "115X", {{"rufAmc", 0, 115}}},
        {18, "RUFAdminCarte", "10X", {{"rufAdminCarte", 0, 10}}},
        {51, "VerMap", "4N", {{"versionMapping", 0, 4}}},
        {52, "SignOP", "55B7N", {{"signOp", 0, 55}, {"chiffreSignOp", 55, 1}, {"dateSignOp", 56, 6}}},
        {53, "AdminCarte", "9N24X", {{"dateAdminCarte", 0, 8}, {"codeAdminCarte", 8, 1}, {"texteAdminCarte", 9, 24}}},
    };
    return layouts;
}

char DefaultCharacter(char type)
{
    // Digits default to '?' and bits to '0'. Every other type, including any unknown letter,
    // defaults to a blank.
    switch (std::toupper(static_cast<unsigned char>(type))) {
    case 'N': return '?';
    case 'B': return '0';
    default: return ' ';
    }
}

} // namespace

const ZoneLayout* FindZoneLayout(int zone)
{
    // This is a linear search; the first layout with the zone number is returned.
    for (const auto& layout : Layouts())
        if (layout.zone == zone) return &layout;
    return nullptr;
}

// Example: "30N61B2A" yields 30 '?', then 61 '0', then 2 blanks, for 93 characters. A '#' prefix
// is skipped, so an address item gets all 33 of its characters here.
std::string DefaultZoneText(std::string_view format)
{
    std::string text;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] == '#') ++i;
        int count = 0;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
            count = count * 10 + (format[i++] - '0');
        if (i >= format.size()) throw std::runtime_error("bit-field format without a type: " + std::string(format));
        text.append(static_cast<std::size_t>(count), DefaultCharacter(format[i++]));
    }
    return text;
}

std::string ComposeZoneText(const ZoneLayout& layout, const std::vector<std::pair<std::string, std::string>>& fields)
{
    const std::string where = "zone " + std::to_string(layout.zone) + " (" + std::string(layout.label) + ")";
    std::string text = DefaultZoneText(layout.format);
    // For zone 8, a "text" entry is returned as it stands, as soon as it is met, and later entries
    // are ignored. Any name other than ligne1..ligne5 is refused.
    if (layout.zone == 8) {
        std::string lines[5];
        bool any = false;
        for (const auto& [name, value] : fields) {
            if (name == "text") return value;
            if (name.size() == 6 && name.rfind("ligne", 0) == 0 && name[5] >= '1' && name[5] <= '5') {
                lines[name[5] - '1'] = value;
                any = true;
                continue;
            }
            throw std::runtime_error(where + ": unknown field '" + name + "'");
        }
        // With no lines, "_" is returned. The encoder spreads this over the five items as one '_'
        // each.
        if (!any) return "_";
        std::string address;
        for (int i = 0; i < 5; ++i) {
            // Each 33X item holds 32 characters plus its '[' or '_' marker.
            if (lines[i].size() > 32) throw std::runtime_error(where + ": ligne" + std::to_string(i + 1) + " over 32");
            address += lines[i];
            address += i < 4 ? '[' : '_';
        }
        return address;
    }
    // "text" is applied before any field, whatever its place in the list, so fields always win.
    // Text shorter than the zone leaves the rest at its defaults.
    for (const auto& [name, value] : fields) {
        if (name == "text") {
            if (value.size() > text.size()) throw std::runtime_error(where + ": text longer than the zone");
            text.replace(0, value.size(), value);
        }
    }
    for (const auto& [name, value] : fields) {
        if (name == "text") continue;
        const ZoneField* field = nullptr;
        for (const auto& f : layout.fields)
            if (f.name == name) field = &f;
        if (!field) throw std::runtime_error(where + ": unknown field '" + name + "'");
        if (static_cast<int>(value.size()) > field->length)
            throw std::runtime_error(where + ": '" + name + "' holds at most " + std::to_string(field->length) +
                                     " characters");
        text.replace(static_cast<std::size_t>(field->start), value.size(), value);
    }
    return text;
}

} // namespace sim
