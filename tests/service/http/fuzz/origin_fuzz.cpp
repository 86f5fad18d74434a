// Fuzz entry for the one origin parser the return addresses (SERVEUR, ERREUR) and the
// allowed_servers setting go through. It aborts when an accepted address yields an origin
// that holds what the parser must refuse (userinfo, a backslash, a control character,
// a percent sign, upper case), a port out of range, or an origin that does not read back
// as itself; and when the setting accepts cleartext http to another host than the
// workstation itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/config/web_origin.h"

namespace service_fuzz {
namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

void CheckOrigin(const zelmor::WebOrigin& origin)
{
    Require(origin.scheme == "http" || origin.scheme == "https");
    Require(!origin.host.empty());
    Require(origin.port >= 1 && origin.port <= 65535);
    for (const char c : origin.host) {
        const auto byte = static_cast<unsigned char>(c);
        Require(byte > 0x20 && byte < 0x7F && c != '@' && c != '\\' && c != '%' && c != '/' && !(c >= 'A' && c <= 'Z'));
    }
    const auto again = zelmor::ParseUrlOrigin(zelmor::OriginText(origin));
    Require(again.has_value() && *again == origin);
}

} // namespace

int FuzzOrigin(const uint8_t* input, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(input), size);
    if (const auto origin = zelmor::ParseUrlOrigin(text)) CheckOrigin(*origin);
    std::string error;
    if (const auto list = zelmor::ParseAllowedServers(text, error)) {
        Require(!list->empty());
        for (const auto& origin : *list) {
            CheckOrigin(origin);
            Require(origin.scheme == "https" || origin.host == "127.0.0.1" || origin.host == "localhost" ||
                    origin.host == "[::1]");
        }
    } else {
        Require(!error.empty() && error.find('\n') == std::string::npos);
    }
    return 0;
}

} // namespace service_fuzz

#ifdef ZELMOR_LIBFUZZER_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    return service_fuzz::FuzzOrigin(input, size);
}
#endif
