// The DNS-rebinding check on the request's Host headers alone.
#include "service/http/host_check.h"

#include <civetweb.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Request {
    const char* version;
    std::vector<std::pair<const char*, const char*>> headers;
};

std::string Refusal(const Request& request, int port, bool tls = false)
{
    mg_request_info info{};
    info.http_version = request.version;
    info.server_port = port;
    info.is_ssl = tls ? 1 : 0;
    for (const auto& [name, value] : request.headers) {
        info.http_headers[info.num_headers].name = name;
        info.http_headers[info.num_headers].value = value;
        ++info.num_headers;
    }
    return zelmor::RefusHote(info);
}

} // namespace

// Only the listener's own name and port pass: 127.0.0.1:<port> or localhost:<port>, in any
// case; no Host only in HTTP/1.0; two Host headers never.
TEST(HostCheck, OnlyTheListenerItselfPasses)
{
    const struct {
        Request request;
        std::string refusal; // empty: accepted
    } cases[] = {
        {{"1.1", {{"Host", "127.0.0.1:1922"}}}, ""},
        {{"1.1", {{"host", "LOCALHOST:1922"}}}, ""},
        {{"1.1", {{"Accept", "*/*"}, {"HOST", "localhost:1922"}}}, ""},
        {{"1.0", {}}, ""},
        {{"1.0", {{"Host", "127.0.0.1:1922"}}}, ""},
        {{"1.1", {}}, "en-tete Host absent"},
        {{"1.1", {{"Host", "rebind.attacker.example:1922"}}},
         "Host \"rebind.attacker.example:1922\" ne designe pas ce serveur"},
        {{"1.1", {{"Host", "127.0.0.1:1943"}}}, "Host \"127.0.0.1:1943\" ne designe pas ce serveur"},
        {{"1.1", {{"Host", "127.0.0.1"}}}, "Host \"127.0.0.1\" ne designe pas ce serveur"},
        {{"1.1", {{"Host", "localhost.:1922"}}}, "Host \"localhost.:1922\" ne designe pas ce serveur"},
        {{"1.1", {{"Host", "user@127.0.0.1:1922"}}}, "Host \"user@127.0.0.1:1922\" ne designe pas ce serveur"},
        {{"1.1", {{"Host", "127.0.0.1:1922."}}}, "Host \"127.0.0.1:1922.\" ne designe pas ce serveur"},
        {{"1.1", {{"Host", "[::1]:1922"}}}, "Host \"[::1]:1922\" ne designe pas ce serveur"},
        {{"1.1", {{"Host", ""}}}, "Host \"\" ne designe pas ce serveur"},
        {{"1.1", {{"Host", "127.0.0.1:1922"}, {"Host", "127.0.0.1:1922"}}}, "plusieurs en-tetes Host"},
        {{"1.0", {{"Host", "127.0.0.1:1922"}, {"host", "evil.example"}}}, "plusieurs en-tetes Host"},
        {{"1.1", {{"Host", "a\r\nb\\c"}}}, "Host \"a\\x0D\\x0Ab\\x5Cc\" ne designe pas ce serveur"},
    };
    for (const auto& c : cases) {
        const std::string shown = c.request.headers.empty() ? "(none)" : c.request.headers.back().second;
        EXPECT_EQ(Refusal(c.request, 1922), c.refusal) << c.request.version << " " << shown;
    }
}

// On its scheme's default port (80 for HTTP, 443 for TLS), where a browser writes no port
// in Host, a listener also takes the bare name; on any other port, or the other scheme's
// default, the bare name is refused.
TEST(HostCheck, DefaultPortTakesTheBareName)
{
    const struct {
        int port;
        bool tls;
        const char* host;
        bool accepted;
    } cases[] = {
        {80, false, "127.0.0.1", true},      {80, false, "LocalHost", true},
        {80, false, "127.0.0.1:80", true},   {443, true, "127.0.0.1", true},
        {443, true, "localhost", true},      {443, true, "localhost:443", true},
        {80, true, "127.0.0.1", false},      {443, false, "localhost", false},
        {1943, true, "127.0.0.1", false},    {80, false, "127.0.0.1:", false},
        {80, false, "127.0.0.1:443", false}, {80, false, "rebind.attacker.example", false},
        {443, true, "localhost.", false},
    };
    for (const auto& c : cases) {
        const std::string refusal = Refusal({"1.1", {{"Host", c.host}}}, c.port, c.tls);
        if (c.accepted)
            EXPECT_EQ(refusal, "") << c.port << (c.tls ? " TLS " : " HTTP ") << c.host;
        else
            EXPECT_EQ(refusal, std::string("Host \"") + c.host + "\" ne designe pas ce serveur")
                << c.port << (c.tls ? " TLS " : " HTTP ") << c.host;
    }
}

// The refused value is cut short in the trace.
TEST(HostCheck, LongHostIsCutShort)
{
    const std::string host(5000, 'h');
    EXPECT_EQ(Refusal({"1.1", {{"Host", host.c_str()}}}, 1922),
              "Host \"" + std::string(64, 'h') + "...\" ne designe pas ce serveur");
}

// The 403 answer: a short page with its exact length, and the connection closed.
TEST(HostCheck, RefusalAnswer)
{
    const std::string& answer = zelmor::ReponseHoteRefuse();
    const std::string page = "<HTML>\r\n<BODY>\r\n<H2>Acces refuse</H2>\r\n</BODY>\r\n</HTML>\r\n";
    EXPECT_EQ(answer, "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
}
