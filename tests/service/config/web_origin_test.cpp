// The one origin parser: the browser's return addresses against the allowed web
// applications, and the allowed_servers setting itself.
#include "service/config/web_origin.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using zelmor::ParseAllowedServers;
using zelmor::ParseUrlOrigin;
using zelmor::WebOrigin;

bool Allowed(const std::vector<WebOrigin>& list, const std::string& url)
{
    const auto origin = ParseUrlOrigin(url);
    return origin && std::find(list.begin(), list.end(), *origin) != list.end();
}

std::vector<WebOrigin> List(const std::string& value)
{
    std::string error;
    const auto list = ParseAllowedServers(value, error);
    EXPECT_TRUE(list.has_value()) << value << ": " << error;
    return list.value_or(std::vector<WebOrigin>{});
}

} // namespace

// With https://webapp.example listed, only addresses of exactly that origin pass.
TEST(WebOrigin, AddressesAgainstOneListedOrigin)
{
    const auto list = List("https://webapp.example");
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://webapp.example/retour", true},
        {"https://webapp.example", true},
        {"https://webapp.example:443/retour?x=1", true},
        {"HTTPS://WEBAPP.EXAMPLE/retour", true},
        {"https://WebApp.Example?x=1", true},
        {"https://webapp.example#frag", true},
        {"https://webapp.example:8443/retour", false},          // other port
        {"http://webapp.example/retour", false},                // other scheme
        {"https://webapp.example.attacker.test/retour", false}, // suffix host
        {"https://attacker-webapp.example/retour", false},      // prefix host
        {"https://webapp.example@attacker.test/", false},       // userinfo
        {"https://user:pw@webapp.example/", false},             // userinfo, listed host
        {"https://webapp.example./retour", false},              // trailing dot
        {"https://webapp%2Eexample/retour", false},             // percent-encoded host
        {"https://%77ebapp.example/retour", false},             // percent-encoded host
        {"https://webapp.example\\@attacker.test/", false},     // backslash
        {"https:\\\\webapp.example/", false},                   // backslash
        {"https://webapp.example\t/retour", false},             // control character
        {"https://webapp.example/re\ntour", false},             // control character
        {"https://webapp.example:/retour", false},              // empty port
        {"https://webapp.example:44x/retour", false},           // non-numeric port
        {"https://webapp.example:0/retour", false},             // port out of range
        {"https://webapp.example:65536/retour", false},         // port out of range
        {"https://webapp.example:000443/retour", false},        // too many digits
        {"https:webapp.example/retour", false},                 // not absolute
        {"https:/webapp.example/retour", false},                //
        {"https:///webapp.example/retour", false},              // empty host
        {"//webapp.example/retour", false},                     // no scheme
        {"javascript://webapp.example/%0aalert(1)", false},     // other scheme
        {"webapp.example", false},                              //
        {"", false},                                            //
    };
    for (const auto& c : cases) EXPECT_EQ(Allowed(list, c.url), c.allowed) << c.url;
}

// An IPv6 literal passes only when listed in the same bracketed form.
TEST(WebOrigin, Ipv6LiteralOnlyInTheListedBracketedForm)
{
    const auto list = List("https://[2001:db8::1]:8443, http://[::1]:8080");
    EXPECT_TRUE(Allowed(list, "https://[2001:db8::1]:8443/retour"));
    EXPECT_TRUE(Allowed(list, "https://[2001:DB8::1]:8443/retour"));
    EXPECT_TRUE(Allowed(list, "http://[::1]:8080/retour"));
    EXPECT_FALSE(Allowed(list, "https://[2001:db8:0:0:0:0:0:1]:8443/retour"));
    EXPECT_FALSE(Allowed(list, "https://2001:db8::1:8443/retour"));
    EXPECT_FALSE(Allowed(list, "https://[2001:db8::1:8443/retour"));
    EXPECT_FALSE(Allowed(list, "https://[2001:db8::1]x:8443/retour"));
    EXPECT_FALSE(Allowed(list, "http://[::1]/retour"));
}

// The origin with the scheme's default port filled in, host in lower case.
TEST(WebOrigin, OriginHasTheDefaultPortFilledIn)
{
    EXPECT_EQ(OriginText(*ParseUrlOrigin("HTTPS://WebApp.Example/x")), "https://webapp.example:443");
    EXPECT_EQ(OriginText(*ParseUrlOrigin("http://localhost?x")), "http://localhost:80");
    EXPECT_EQ(OriginText(*ParseUrlOrigin("http://127.0.0.1:8443/")), "http://127.0.0.1:8443");
}

// The setting: a list of origins, plain http only to the workstation itself; anything
// else (an empty value above all) is refused with the entry named.
TEST(WebOrigin, AllowedServersSetting)
{
    const struct {
        const char* value;
        std::size_t count; // 0: refused
    } cases[] = {
        {"https://webapp.example", 1},
        {"https://webapp.example:8443,https://autre.example", 2},
        {" https://webapp.example , http://127.0.0.1:8080 ", 2},
        {"http://localhost:3000,http://[::1]:3000,http://LOCALHOST", 3},
        {"", 0},
        {"   ", 0},
        {"https://webapp.example,", 0},
        {",https://webapp.example", 0},
        {"https://webapp.example,,https://autre.example", 0},
        {"http://webapp.example", 0},
        {"http://192.168.1.10:8080", 0},
        {"https://webapp.example/", 0},
        {"https://webapp.example/retour", 0},
        {"https://webapp.example?x", 0},
        {"https://user@webapp.example", 0},
        {"https://webapp.example:", 0},
        {"https://webapp.example:https", 0},
        {"webapp.example", 0},
        {"ftp://webapp.example", 0},
        {"https://web app.example", 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto list = ParseAllowedServers(c.value, error);
        if (c.count == 0) {
            EXPECT_FALSE(list.has_value()) << c.value;
            EXPECT_NE(error.find("allowed_servers"), std::string::npos) << c.value;
            EXPECT_EQ(error.find('\n'), std::string::npos) << c.value;
        } else {
            ASSERT_TRUE(list.has_value()) << c.value << ": " << error;
            EXPECT_EQ(list->size(), c.count) << c.value;
        }
    }
    std::string error;
    ParseAllowedServers("https://webapp.example, http://webapp.example:8080", error);
    EXPECT_EQ(error, "allowed_servers: \"http://webapp.example:8080\" is not an origin: https://host[:port], or "
                     "http://host[:port] for 127.0.0.1, localhost or [::1]");
}
