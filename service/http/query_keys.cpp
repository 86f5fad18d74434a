/*
 * Reads and prepares query-string values for the routes. LireCle decodes one key through the
 * embedded server into a bounded buffer. QueryPourTrace hides AUTH values before a query reaches
 * the trace, and EtatIndex and EntierAuDebut read INDEX and numeric values the way strtol parses
 * them.
 */
#include "service/http/query_keys.h"

#include <civetweb.h>
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace zelmor {
namespace {

bool EstBlanc(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::optional<std::string> LireCle(const char* query, const char* cle, std::size_t taille)
{
    if (query == nullptr || taille == 0) return std::nullopt;
    std::vector<char> tampon(taille, '\0');
    // mg_get_var answers the decoded length, -1 when the key is absent and -2 when the buffer is
    // too small, so anything below 1 (an empty value included) counts as no value.
    const int longueur = mg_get_var(query, std::strlen(query), cle, tampon.data(), tampon.size());
    if (longueur < 1) return std::nullopt;
    return std::string(tampon.data()); // up to a decoded zero byte, as the C text it is used as
}

std::string QueryPourTrace(const char* query)
{
    if (query == nullptr) return std::string();
    static constexpr std::string_view kCleMasquee = "auth=";
    const std::string_view texte(query);
    std::string resultat;
    resultat.reserve(texte.size());
    std::size_t debut = 0;
    // The <= lets an empty query or a trailing '&' still yield one empty pair, and the break below
    // ends the loop; for example "auth=x&a=1" becomes "auth=***&a=1".
    while (debut <= texte.size()) {
        std::size_t fin = texte.find('&', debut);
        if (fin == std::string_view::npos) fin = texte.size();
        const std::string_view paire = texte.substr(debut, fin - debut);
        if (paire.size() >= kCleMasquee.size() &&
            strncasecmp(paire.data(), kCleMasquee.data(), kCleMasquee.size()) == 0)
            resultat.append(paire.substr(0, kCleMasquee.size())).append("***");
        else
            resultat.append(paire);
        if (fin == texte.size()) break;
        resultat += '&';
        debut = fin + 1;
    }
    return resultat;
}

const char* EtatIndex(const std::string& index)
{
    std::size_t i = 0;
    while (i < index.size() && EstBlanc(index[i])) ++i;
    if (i == index.size()) return "1"; // white space only
    if (index[i] == '+' || index[i] == '-') ++i;
    // Examples: "  -7" gives "1", " x" gives "0", and a lone "+" gives "0".
    return i < index.size() && index[i] >= '0' && index[i] <= '9' ? "1" : "0";
}

int EntierAuDebut(const std::string& texte)
{
    errno = 0;
    char* fin = nullptr;
    const long valeur = std::strtol(texte.c_str(), &fin, 10);
    // strtol left fin at the start, so no digit was converted; out-of-range values come back as
    // LONG_MAX or LONG_MIN and are clamped below.
    if (fin == texte.c_str()) return 0;
    if (valeur > INT_MAX) return INT_MAX;
    if (valeur < INT_MIN) return INT_MIN;
    return static_cast<int>(valeur);
}

} // namespace zelmor
