#include "service/karvo/karvo_text.h"

#include <optional>

#include "service/karvo/karvo_api.h"

namespace zelmor {
namespace {

// The lead bytes of each UTF-8 form: how many bytes it takes, the bits of the lead byte
// it keeps, and its smallest code point (a smaller one is an overlong form).
struct FormeUtf8 {
    unsigned char premier, dernier;
    std::size_t longueur;
    unsigned masque;
    char32_t minimum;
};
constexpr FormeUtf8 kFormesUtf8[] = {
    {0x00, 0x7F, 1, 0x7F, 0},
    {0xC2, 0xDF, 2, 0x1F, 0x80},
    {0xE0, 0xEF, 3, 0x0F, 0x800},
    {0xF0, 0xF4, 4, 0x07, 0x10000},
};

// The text as UTF-8 (RFC 3629: shortest forms only, no surrogates, at most U+10FFFF),
// or nothing when it is not valid UTF-8.
std::optional<std::u32string> DecoderUtf8(std::string_view texte)
{
    std::u32string points;
    for (std::size_t i = 0; i < texte.size();) {
        const auto tete = static_cast<unsigned char>(texte[i]);
        const FormeUtf8* forme = nullptr;
        for (const FormeUtf8& f : kFormesUtf8)
            if (tete >= f.premier && tete <= f.dernier) forme = &f;
        if (forme == nullptr || forme->longueur > texte.size() - i) return std::nullopt;
        char32_t point = tete & forme->masque;
        for (std::size_t k = 1; k < forme->longueur; ++k) {
            const auto suite = static_cast<unsigned char>(texte[i + k]);
            if ((suite & 0xC0u) != 0x80u) return std::nullopt;
            point = (point << 6) | (suite & 0x3Fu);
        }
        if (point < forme->minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
        points.push_back(point);
        i += forme->longueur;
    }
    return points;
}

} // namespace

const char* TexteErreur(const KarvoApi& karvo, int code)
{
    const char* texte = karvo.LibKarvoErrorToString(code);
    return texte != nullptr ? texte : "";
}

std::u32string CaracteresTexte(std::string_view texte)
{
    if (auto points = DecoderUtf8(texte)) return std::move(*points);
    std::u32string latin1;
    latin1.reserve(texte.size());
    for (const char c : texte) latin1.push_back(static_cast<unsigned char>(c));
    return latin1;
}

std::string Latin1DepuisTexte(std::string_view texte)
{
    std::string latin1;
    latin1.reserve(texte.size());
    for (const char32_t point : CaracteresTexte(texte))
        latin1.push_back(point <= 0xFF ? static_cast<char>(point) : '?');
    return latin1;
}

} // namespace zelmor
