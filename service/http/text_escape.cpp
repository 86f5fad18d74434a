#include "service/http/text_escape.h"

#include <cstdio>

#include "service/karvo/karvo_text.h"

namespace zelmor {
namespace {

bool CommencePar(std::string_view texte, std::string_view prefixe)
{
    if (texte.size() < prefixe.size()) return false;
    for (std::size_t i = 0; i < prefixe.size(); ++i) {
        char c = texte[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefixe[i]) return false;
    }
    return true;
}

void AjouterHex(std::string& sortie, const char* format, unsigned valeur)
{
    char piece[16];
    std::snprintf(piece, sizeof piece, format, valeur);
    sortie += piece;
}

} // namespace

std::string EchapperHtml(std::string_view texte)
{
    std::string sortie;
    sortie.reserve(texte.size());
    for (const char c : texte) {
        switch (c) {
        case '&': sortie += "&amp;"; break;
        case '<': sortie += "&lt;"; break;
        case '>': sortie += "&gt;"; break;
        case '"': sortie += "&quot;"; break;
        case '\'': sortie += "&#39;"; break;
        default: sortie += c;
        }
    }
    return sortie;
}

std::string EchapperJson(std::string_view texte)
{
    std::string sortie;
    sortie.reserve(texte.size());
    for (const char32_t point : CaracteresTexte(texte)) {
        if (point == U'"' || point == U'\\') {
            sortie += '\\';
            sortie += static_cast<char>(point);
        } else if (point > 0xFFFF) {
            // Beyond the first plane a JSON escape is a surrogate pair.
            const char32_t reste = point - 0x10000;
            AjouterHex(sortie, "\\u%04X", 0xD800 + (reste >> 10));
            AjouterHex(sortie, "\\u%04X", 0xDC00 + (reste & 0x3FF));
        } else if (point < 0x20 || point >= 0x7F) {
            AjouterHex(sortie, "\\u%04X", point);
        } else {
            sortie += static_cast<char>(point);
        }
    }
    return sortie;
}

std::string EchapperScript(std::string_view texte)
{
    std::string sortie;
    sortie.reserve(texte.size());
    for (const char c : texte) {
        const auto octet = static_cast<unsigned char>(c);
        // Each byte is judged on its own, so the bytes of a UTF-8 character, all from 0x80, pass
        // unchanged; '<' gives \x3C.
        if (octet < 0x20 || octet == 0x7F || c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&')
            AjouterHex(sortie, "\\x%02X", octet);
        else
            sortie += c;
    }
    return sortie;
}

std::string EchapperTrace(std::string_view texte, std::size_t longueurMax)
{
    std::string sortie;
    // substr clamps a longueurMax beyond the size. The cut counts input bytes, so escapes can make
    // the output longer than longueurMax, and a cut may split a UTF-8 character.
    for (const char c : texte.substr(0, longueurMax)) {
        const auto octet = static_cast<unsigned char>(c);
        // The backslash is escaped too, so an input that already contains the text \x41 comes out
        // as \x5Cx41 and cannot be mistaken for an escape.
        if (octet < 0x20 || octet == 0x7F || c == '\\')
            AjouterHex(sortie, "\\x%02X", octet);
        else
            sortie += c;
    }
    if (texte.size() > longueurMax) sortie += "...";
    return sortie;
}

bool EstUrlHttp(std::string_view url)
{
    std::string_view reste;
    if (CommencePar(url, "https://"))
        reste = url.substr(8);
    else if (CommencePar(url, "http://"))
        reste = url.substr(7);
    else
        return false;
    return !reste.empty() && reste.front() != '/' && reste.front() != '?' && reste.front() != '#';
}

} // namespace zelmor
