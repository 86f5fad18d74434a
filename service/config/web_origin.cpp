/*
 * Parses web origins and the allowed_servers list. ParseUrlOrigin checks an absolute address from
 * left to right: control characters and backslashes anywhere, then a known scheme, an authority
 * without userinfo, a host of allowed characters and an optional port, with the scheme's default
 * port otherwise. ParseAllowedServers splits the setting on commas and runs each trimmed entry
 * through ParseUrlOrigin. It also demands no path, query or fragment, and a loopback host for
 * http. The first bad entry ends the parse, and a bounded copy of it goes into the error.
 */
#include "service/config/web_origin.h"

#include <algorithm>
#include <cctype>

namespace zelmor {
namespace {

constexpr std::size_t kPortDigitsMax = 5;
constexpr std::size_t kShownMax = 80;

struct SchemeDefault {
    const char* scheme;
    int port;
};
constexpr SchemeDefault kSchemes[] = {{"http", 80}, {"https", 443}};

// Plain http is a cleartext road: only to the workstation itself.
constexpr const char* kLoopbackHosts[] = {"127.0.0.1", "localhost", "[::1]"};

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool IsControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool IsControlOrBackslash(char c)
{
    return IsControl(c) || c == '\\';
}

bool IsNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Character(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

bool ValidHost(std::string_view host)
{
    if (host.empty()) return false;
    if (host.front() == '[') {
        const std::string_view inside = host.substr(1, host.size() - 2);
        // The bracketed form needs at least one character between "[" and "]", so "[]" and "["
        // fail the size test.
        return host.size() > 2 && host.back() == ']' && std::all_of(inside.begin(), inside.end(), IsIpv6Character);
    }
    return std::all_of(host.begin(), host.end(), IsNameCharacter);
}

std::optional<int> ParsePort(std::string_view text)
{
    // Five digits at most keep the sum from overflowing int. "080" gives 80, while "0" and "65536"
    // fail the range check.
    if (text.empty() || text.size() > kPortDigitsMax) return std::nullopt;
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// The entry as the refusal line shows it: bounded, control characters replaced.
std::string Shown(std::string_view text)
{
    std::string shown(text.substr(0, kShownMax));
    for (char& c : shown)
        if (IsControl(c)) c = '?';
    // Entries over 80 characters are cut and marked with "...".
    if (text.size() > kShownMax) shown += "...";
    return shown;
}

// Only spaces and tabs are stripped, at both ends.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

} // namespace

std::string OriginText(const WebOrigin& origin)
{
    return origin.scheme + "://" + origin.host + ":" + std::to_string(origin.port);
}

std::optional<WebOrigin> ParseUrlOrigin(std::string_view url)
{
    // The whole address, path included, is checked before anything is split.
    if (std::any_of(url.begin(), url.end(), IsControlOrBackslash)) return std::nullopt;
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    WebOrigin origin;
    origin.scheme = Lower(url.substr(0, separator));
    const auto known = std::find_if(std::begin(kSchemes), std::end(kSchemes),
                                    [&origin](const SchemeDefault& s) { return origin.scheme == s.scheme; });
    if (known == std::end(kSchemes)) return std::nullopt;

    const std::string_view rest = url.substr(separator + 3);
    // The authority ends at the first '/', '?' or '#', or at the end of the address when none
    // follows.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt; // userinfo
    // The host ends at the port's colon, after the closing bracket of an IPv6 literal.
    std::size_t hostEnd = std::min(authority.find(':'), authority.size());
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // Example: for "[::1]:8443", close is 4, so hostEnd is 5 and the host is "[::1]". Without
        // brackets, the first colon ends the host.
        hostEnd = close + 1;
    }
    const std::string_view host = authority.substr(0, hostEnd);
    if (!ValidHost(host)) return std::nullopt;
    origin.host = Lower(host);
    origin.port = known->port;
    if (hostEnd < authority.size()) {
        // Only a colon may follow the host: "[::1]x" fails here, and "host:" fails in ParsePort on
        // its empty text.
        if (authority[hostEnd] != ':') return std::nullopt;
        const auto port = ParsePort(authority.substr(hostEnd + 1));
        if (!port) return std::nullopt;
        origin.port = *port;
    }
    return origin;
}

std::optional<std::vector<WebOrigin>> ParseAllowedServers(std::string_view value, std::string& error)
{
    const std::string expected =
        " is not an origin: https://host[:port], or http://host[:port] for 127.0.0.1, localhost or [::1]";
    if (Trimmed(value).empty()) {
        error = "allowed_servers is empty: it lists the origins of the web applications tokens are posted to";
        return std::nullopt;
    }
    std::vector<WebOrigin> origins;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        const std::string_view entry =
            Trimmed(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
        const auto origin = ParseUrlOrigin(entry);
        // An origin only: nothing after the host and port.
        const std::string_view afterScheme = entry.substr(std::min(entry.size(), entry.find("://") + 3));
        const bool bare = afterScheme.find_first_of("/?#") == std::string_view::npos;
        const bool cleartextAllowed =
            origin && (origin->scheme == "https" || std::find(std::begin(kLoopbackHosts), std::end(kLoopbackHosts),
                                                              origin->host) != std::end(kLoopbackHosts));
        if (!origin || !bare || !cleartextAllowed) {
            error = "allowed_servers: \"" + Shown(entry) + "\"" + expected;
            return std::nullopt;
        }
        // Duplicates are kept, in the order of the setting.
        origins.push_back(*origin);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return origins;
}

} // namespace zelmor
