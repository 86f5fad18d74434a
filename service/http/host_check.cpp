/*
 * Checks that a request's Host header names the loopback listener that received it, and builds the
 * fixed 403 answer sent when it does not. RefusHote counts every Host header, so a repeated one is
 * refused even when one copy matches. The single value is then compared against each accepted
 * name, joined to the listener's port.
 */
#include "service/http/host_check.h"

#include <civetweb.h>
#include <strings.h>

#include <cstring>

#include "service/http/text_escape.h"

namespace zelmor {
namespace {

constexpr std::size_t kHoteMontreMax = 64;
constexpr const char* kNomsDuServeur[] = {"127.0.0.1", "localhost"};
constexpr int kPortHttp = 80;
constexpr int kPortHttps = 443;

} // namespace

const std::string& ReponseHoteRefuse()
{
    static const std::string page = "<HTML>\r\n<BODY>\r\n<H2>Acces refuse</H2>\r\n</BODY>\r\n</HTML>\r\n";
    // Built once, on first use; Content-Length is the page's byte count, worked out from the page
    // itself.
    static const std::string reponse =
        "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
        "\r\nConnection: close\r\n\r\n" + page;
    return reponse;
}

std::string RefusHote(const mg_request_info& info)
{
    const char* hote = nullptr;
    int nombre = 0;
    for (int i = 0; i < info.num_headers; ++i) {
        if (info.http_headers[i].name == nullptr || ::strcasecmp(info.http_headers[i].name, "Host") != 0) continue;
        hote = info.http_headers[i].value != nullptr ? info.http_headers[i].value : "";
        ++nombre;
    }
    if (nombre > 1) return "plusieurs en-tetes Host";
    if (nombre == 0) {
        const bool http10 = info.http_version != nullptr && std::strcmp(info.http_version, "1.0") == 0;
        return http10 ? "" : "en-tete Host absent";
    }
    const std::string port = ":" + std::to_string(info.server_port);
    // A browser leaves its scheme's default port out of Host.
    const bool portParDefaut = info.server_port == (info.is_ssl ? kPortHttps : kPortHttp);
    for (const char* nom : kNomsDuServeur)
        if (::strcasecmp(hote, (nom + port).c_str()) == 0 || (portParDefaut && ::strcasecmp(hote, nom) == 0)) return "";
    return "Host \"" + EchapperTrace(hote, kHoteMontreMax) + "\" ne designe pas ce serveur";
}

} // namespace zelmor
