// Web origins (scheme, host, port): the one small parser the service reads the
// allowed_servers setting and the browser's return addresses with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

struct WebOrigin {
    std::string scheme; // "http" or "https"
    std::string host;   // lower case; an IPv6 literal keeps its brackets
    int port = 0;       // the scheme's default filled in

    bool operator==(const WebOrigin&) const = default;
};

// "scheme://host:port", the port always written.
std::string OriginText(const WebOrigin& origin);

// The origin of an absolute http:// or https:// address (scheme in any case); nullopt for
// anything else and for an address with userinfo, a backslash, a control character, a host
// outside letters, digits, '-', '.', '_' (a bracketed IPv6 literal: hex digits, ':', '.'),
// or an empty, non-numeric or out-of-range port.
std::optional<WebOrigin> ParseUrlOrigin(std::string_view url);

// The allowed_servers value: a comma-separated list of origins, https://host[:port], or
// http://host[:port] for 127.0.0.1, localhost or [::1] only; blanks around an entry are
// ignored. nullopt for an empty value or any entry that is no such origin, with the reason
// in `error`.
std::optional<std::vector<WebOrigin>> ParseAllowedServers(std::string_view value, std::string& error);

} // namespace zelmor
