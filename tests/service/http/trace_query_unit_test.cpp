// The query as the request trace writes it: every AUTH value (the web application's
// session value) as "***", the key found as the embedded server finds keys.
#include <gtest/gtest.h>

#include "service/http/query_keys.h"

namespace {

TEST(QueryPourTrace, AuthValuesAreMaskedEverythingElseKept)
{
    const struct {
        const char* query;
        const char* traced;
    } cases[] = {
        {"", ""},
        {"SERVEUR=http://a.invalid/&ALEA=00", "SERVEUR=http://a.invalid/&ALEA=00"},
        {"AUTH=abc", "AUTH=***"},
        {"auth=abc&Auth=def&aUtH=", "auth=***&Auth=***&aUtH=***"},
        {"SERVEUR=x&AUTH=s%26t&ALEA=01", "SERVEUR=x&AUTH=***&ALEA=01"},
        {"AUTH=a=b=c&CPS=1", "AUTH=***&CPS=1"},
        // Not the key AUTH: other names, the name inside a value, no '=' at all.
        {"AUTHX=1&XAUTH=2&AUTH&SERVEUR=http://h/?AUTH=3", "AUTHX=1&XAUTH=2&AUTH&SERVEUR=http://h/?AUTH=3"},
        {"&&AUTH=z&", "&&AUTH=***&"},
    };
    for (const auto& c : cases) EXPECT_EQ(zelmor::QueryPourTrace(c.query), c.traced) << c.query;
    EXPECT_EQ(zelmor::QueryPourTrace(nullptr), "");
}

// What the mask hides is exactly what the routes read as AUTH.
TEST(QueryPourTrace, MaskedExactlyWhereTheRoutesFindTheKey)
{
    for (const char* query : {"auth=v1", "X=1&AuTh=v2", "SERVEUR=http://h/?AUTH=v3", "AUTHX=v4"}) {
        const bool read = zelmor::LireCle(query, "AUTH", zelmor::kTailleUrl).has_value();
        const bool masked = zelmor::QueryPourTrace(query).find("=***") != std::string::npos;
        EXPECT_EQ(read, masked) << query;
    }
}

} // namespace
