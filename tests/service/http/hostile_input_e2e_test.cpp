// Hostile query strings and request targets against the real server: every value of every
// route gets over-long text, zero bytes, broken percent encoding, markup and script, line
// breaks and repeated keys, with the library succeeding and failing. Whatever comes in,
// the answer is one of the pages the route answers for harmless values (same headers,
// same markup; values only ever escaped), or the "Requete mal formatee" page, or the
// embedded server's own refusal; the server keeps answering.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include "tests/service/support/server_fixture.h"

namespace {

using testsupport::MalformedPage;

// The markup a page's builder wrote: only these characters, in order. Escaped values add
// none of them, so a value that breaks out of its place changes the skeleton.
std::string Skeleton(const std::string& answer)
{
    std::string kept;
    for (const char c : answer)
        if (c == '<' || c == '>' || c == '"' || c == '\'' || c == '{' || c == '}') kept += c;
    return kept;
}

std::string HeaderBlock(const std::string& answer)
{
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? answer : answer.substr(0, end);
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A route, its keys, and queries of harmless values giving every page it may answer.
struct Route {
    std::string path;
    std::vector<std::string> keys;
    std::vector<std::string> references;
};

const std::vector<Route>& Routes()
{
    static const std::vector<Route> routes = {
        {"/orvane",
         {"SERVEUR", "ALEA", "ERREUR", "INDEX", "AUTH", "CPS"},
         {"SERVEUR=http://a/&ALEA=00", "SERVEUR=http://a/&ALEA=00&ERREUR=http://e/"}},
        {"/etatcarteorvane",
         {"SERVEUR", "ERREUR", "INDEX", "AUTH"},
         {"SERVEUR=http://a/", "SERVEUR=http://a/&ERREUR=http://e/"}},
        {"/version",
         {"SERVEUR", "VERSIONLIB"},
         {"", "VERSIONLIB=1", "SERVEUR=http://a/", "SERVEUR=http://a/&VERSIONLIB=1"}},
        {"/debug", {"SERVEUR"}, {"", "SERVEUR=http://a/"}},
        {"/nodebug", {"SERVEUR"}, {"", "SERVEUR=http://a/"}},
        // No keys of their own: the hostile value rides under a key they never read.
        {"/testcomposant", {"X"}, {""}},
        {"/status", {"X"}, {""}},
        {"/statusJSON", {"X"}, {""}},
    };
    return routes;
}

// Harmless values for the keys a hostile value is not in.
std::string Harmless(const std::string& key)
{
    if (key == "SERVEUR") return "http://a/";
    if (key == "ERREUR") return "http://e/";
    if (key == "ALEA") return "00";
    return "1";
}

// Values as they stand in the query string, each also tried behind "http://a/" so that
// it passes the address check of the keys that take one.
const std::vector<std::string>& HostileValues()
{
    static const std::vector<std::string> values = {
        "%3Cscript%3Ealert(1)%3C%2Fscript%3E",
        "%22%3E%3Cscript%3Ealert(1)%3C/script%3E",
        "%27%3E%3CSCRIPT%20src=//x%3E%3C/SCRIPT%3E",
        "%27onmouseover=%27alert(1)",
        "%22%20onload=%22alert(1)",
        "%3Cimg%20src=x%20onerror=alert(1)%3E",
        "%3C%2Ftextarea%3E%3C%2FFORM%3E%3Cscript%3E",
        "javascript:alert(1)",
        "x%00%3Cscript%3E",
        "%00",
        "%",
        "%2",
        "%G1%3Cscript%3E",
        "%%3Cscript%3E",
        "%0D%0ASet-Cookie:%20x=1%0D%0A%0D%0A%3Cscript%3E",
        "%0ALocation:%20http://evil/",
        "%01%1F%7F%FF%E9",
        "+%2B%26SERVEUR=javascript:x",
        "%26amp;%26lt;script%26gt;",
        "1e99999999999999999999",
        "-99999999999999999999",
        std::string(129, 'A'),
        std::string(300, 'B') + "%3Cscript%3E",
        std::string(5000, 'C'),
    };
    return values;
}

class HostileInputTest : public testsupport::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        if (!HasFatalFailure()) Start();
    }

    // The library answers tokens (forms) or fails them (error redirects).
    void LibraryFails(bool fails)
    {
        testsupport::KarvoScript script;
        if (fails) {
            script.jetonCode = 257;
            script.jetonReduitCode = 258;
            script.selectionCode = 2;
        }
        Script(script);
    }

    std::string Target(const Route& route, const std::string& query)
    {
        return query.empty() ? route.path : route.path + "?" + query;
    }

    // Checks one answer of `route` against the pages its harmless queries give.
    void ExpectContained(const Route& route, const std::string& target, const std::string& answer,
                         const std::set<std::string>& skeletons, const std::set<std::string>& headers)
    {
        ASSERT_FALSE(answer.empty()) << target;
        EXPECT_EQ(Lower(answer).find("<script"), std::string::npos) << target << "\n" << answer;
        if (answer == MalformedPage()) return;
        EXPECT_EQ(headers.count(HeaderBlock(answer)), 1u) << route.path << ": headers of " << target << "\n" << answer;
        EXPECT_EQ(skeletons.count(Skeleton(answer)), 1u) << route.path << ": markup of " << target << "\n" << answer;
    }

    void RunTable(bool fails)
    {
        LibraryFails(fails);
        for (const Route& route : Routes()) {
            std::set<std::string> skeletons;
            std::set<std::string> headers;
            for (const std::string& query : route.references) {
                const std::string answer = Get(Target(route, query));
                ASSERT_NE(answer, MalformedPage()) << route.path << "?" << query;
                skeletons.insert(Skeleton(answer));
                headers.insert(HeaderBlock(answer));
            }
            for (const std::string& key : route.keys) {
                for (const std::string& hostile : HostileValues()) {
                    for (const std::string& value : {hostile, "http://a/" + hostile}) {
                        std::string query;
                        for (const std::string& other : route.keys)
                            query +=
                                (query.empty() ? "" : "&") + other + "=" + (other == key ? value : Harmless(other));
                        const std::string target = Target(route, query);
                        ExpectContained(route, target, Get(target), skeletons, headers);
                        ++requests_;
                    }
                }
            }
        }
    }

    int requests_ = 0;
};

} // namespace

TEST_F(HostileInputTest, EveryKeyOfEveryRouteWhenTheLibrarySucceeds)
{
    RunTable(false);
    EXPECT_GT(requests_, 500);
    EXPECT_EQ(Get("/version"), testsupport::MessagePage("zelmor 5.09.03"));
}

TEST_F(HostileInputTest, EveryKeyOfEveryRouteWhenTheLibraryFails)
{
    RunTable(true);
    EXPECT_EQ(Get("/version"), testsupport::MessagePage("zelmor 5.09.03"));
}

// Values that pass every check reach the page escaped, byte for byte where they belong;
// a line break in the error address stays inside the page's refresh, never a header.
TEST_F(HostileInputTest, AcceptedValuesAreEscapedWhereTheyLand)
{
    using testsupport::ErrorPage;
    using testsupport::FormPage;
    EXPECT_EQ(Get("/orvane?SERVEUR=http://a/%22%3E%3Cscript%3E&ALEA=%3Cb%3E&INDEX=%27%3E%3Cs%3E"),
              FormPage("http://a/&quot;&gt;&lt;script&gt;",
                       {{"Orvane", "JETON-BASE64"}, {"Etat", "0"}, {"Index", "&#39;&gt;&lt;s&gt;"}}));
    EXPECT_EQ(testsupport::KarvoStandIn::Instance().AppelsJeton().back().alea, "<b>");
    // A zero byte ends the value where it stands.
    EXPECT_EQ(Get("/orvane?SERVEUR=http://a/%00%3Cscript%3E&ALEA=00"),
              FormPage("http://a/", {{"Orvane", "JETON-BASE64"}, {"Etat", "1"}, {"Index", ""}}));
    // The first of repeated keys is the one read.
    EXPECT_EQ(Get("/orvane?SERVEUR=javascript:alert(1)&SERVEUR=http://a/&ALEA=00"), MalformedPage());
    EXPECT_EQ(Get("/orvane?SERVEUR=http://a/&SERVEUR=javascript:alert(1)&ALEA=00&ALEA=11"),
              FormPage("http://a/", {{"Orvane", "JETON-BASE64"}, {"Etat", "1"}, {"Index", ""}}));
    EXPECT_EQ(testsupport::KarvoStandIn::Instance().AppelsJeton().back().alea, "00");

    LibraryFails(true);
    const std::string answer = Get("/orvane?SERVEUR=http://a/&ALEA=00&ERREUR=http://e/%0D%0ASet-Cookie:%20x=1");
    EXPECT_EQ(answer, ErrorPage("http://e/\r\nSet-Cookie: x=1?ErreurOrvane=F001"));
    EXPECT_EQ(HeaderBlock(answer), HeaderBlock(testsupport::kPageHead));
}

// Request targets the routes never see whole: over-long paths and query strings, raw
// markup, a broken request line, bodies and headers. Each gets the catch-all page, the
// malformed page or the embedded server's own 4xx refusal at once, with nothing
// reflected, and the server goes on. A body announced longer than sent gets its answer
// at once too; the embedded server then keeps the connection open for the rest of the
// body until the client closes it or its request time-out passes.
TEST_F(HostileInputTest, HostileRequestTargets)
{
    const std::string longQuery = "/orvane?SERVEUR=http://a/&ALEA=00&AUTH=" + std::string(20000, 'q');
    const int port = Port(false);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const struct {
        std::string request;
        bool bodyMissing = false;
    } cases[] = {
        {testsupport::RequestLine("GET", "/orvane/" + std::string(3000, 'p'), port)},
        {testsupport::RequestLine("GET", "/" + std::string(20000, 'p'), port)},
        {testsupport::RequestLine("GET", longQuery, port)},
        {testsupport::RequestLine("GET", "/orvane?" + std::string(20000, '&'), port)},
        {testsupport::RequestLine("GET", "/orvane?SERVEUR=http://a/<script>alert(1)</script>&ALEA=00", port)},
        {testsupport::RequestLine("GET", "/<script>alert(1)</script>", port)},
        {testsupport::RequestLine("GET", "/%3Cscript%3E?SERVEUR=%3Cscript%3E", port)},
        {testsupport::RequestLine("GET", "/orvane%00/x?SERVEUR=http://a/&ALEA=00", port)},
        {testsupport::RequestLine("GET", "/%", port)},
        {testsupport::RequestLine("GET", "/orvane?SERVEUR=http://a/&ALEA=00#<script>", port)},
        {"GET /orvane?SERVEUR=http://a/\r\nX-Injected: <script>\r\n HTTP/1.1\r\n" + host + "\r\n"},
        {"GET /version?\x01\x02\xFF HTTP/1.1\r\n" + host + "\r\n"},
        {"GET " + std::string(70000, 'x') + " HTTP/1.1\r\n" + host + "\r\n"},
        {"\r\n\r\n"},
        // Bodies: no route reads one, whatever it claims to be.
        {"POST /orvane HTTP/1.1\r\n" + host +
         "Content-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 45\r\n\r\nSERVEUR=javascript:alert(1)&ALEA=%3Cscript%3E"},
        {"POST /retour HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n<script>alert(1)</script>", true},
        {"POST /orvane HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n<script>"},
        {"POST /x HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n<script>", true},
        {"POST /x HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nZZ\r\n<script>\r\n0\r\n\r\n"},
        {"GET /version HTTP/1.1\r\n" + host + std::string(200 * 24, 'h') + "\r\n\r\n"},
        {[&host] {
            std::string request = "GET /version HTTP/1.1\r\n" + host;
            for (int i = 0; i < 200; ++i) request += "X-" + std::to_string(i) + ": <script>\r\n";
            return request + "\r\n";
        }()},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const testsupport::RawAnswer answer =
            testsupport::RawExchange(Port(false), false, c.request, c.bodyMissing ? 1000 : 5000);
        const auto took = std::chrono::steady_clock::now() - started;
        const std::string shown = c.request.substr(0, 120);
        EXPECT_LT(took, std::chrono::seconds(5)) << shown;
        if (c.bodyMissing) {
            EXPECT_EQ(answer.bytes, testsupport::kCatchAllAnswer) << shown;
        }
        EXPECT_EQ(Lower(answer.bytes).find("<script"), std::string::npos) << shown << "\n" << answer.bytes;
        EXPECT_EQ(answer.bytes.find("X-Injected"), std::string::npos) << shown;
        if (answer.bytes.empty()) continue; // dropped without an answer: nothing reflected either
        const bool ours = answer.bytes == testsupport::kCatchAllAnswer || answer.bytes == MalformedPage() ||
                          answer.bytes.rfind(testsupport::kPageHead, 0) == 0;
        const bool refused = answer.bytes.rfind("HTTP/1.1 4", 0) == 0 || answer.bytes.rfind("HTTP/1.0 4", 0) == 0;
        EXPECT_TRUE(ours || refused) << shown << "\n" << answer.bytes.substr(0, 300);
    }
    EXPECT_EQ(Get("/version"), testsupport::MessagePage("zelmor 5.09.03"));
}
