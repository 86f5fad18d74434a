// The eight routes over real HTTP, with the stand-in library.
#include <atomic>
#include <future>
#include <thread>

#include "tests/service/support/server_fixture.h"

namespace {

using testsupport::ErrorPage;
using testsupport::FormPage;
using testsupport::MalformedPage;
using testsupport::MessagePage;

// Every test in this file starts with a running server; Start is skipped when the base SetUp
// already failed fatally, so that failure is what gets reported.
class RoutesTest : public testsupport::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        if (!HasFatalFailure()) Start();
    }
};

// Sixteen hex characters, the ALEA used by most token requests.
const std::string kAlea = "0102030405060708";

// The three fields of a token form page, in the order the page lists them: the token, Etat and
// Index.
std::vector<std::pair<std::string, std::string>> TokenFields(const std::string& token, const std::string& etat,
                                                             const std::string& index)
{
    return {{"Orvane", token}, {"Etat", etat}, {"Index", index}};
}

} // namespace

// "/orvane": the keys decide the mask call, Etat and Index, or the "Requete mal formatee" page.
TEST_F(RoutesTest, OrvaneQueryTable)
{
    // The base target carries the two keys "/orvane" requires; each case below adds one key or
    // breaks a required one.
    const std::string base = "/orvane?SERVEUR=http://app.example/r&ALEA=" + kAlea;
    const struct {
        std::string target;
        const char* maskCall; // null: no library call at all (malformed request)
        std::string etat;
        std::string index;
    } cases[] = {
        {base, "UnsetMaskProperty", "1", ""},
        {base + "&CPS=1", "UnsetMaskProperty", "1", ""},
        {base + "&CPS=", "UnsetMaskProperty", "1", ""},
        {base + "&CPS=1234567890", "UnsetMaskProperty", "1", ""},
        {base + "&CPS=0", "SetMaskProperty", "1", ""},
        {base + "&cps=abc", "SetMaskProperty", "1", ""},
        {base + "&INDEX=12", "UnsetMaskProperty", "1", "12"},
        {base + "&INDEX=abc", "UnsetMaskProperty", "0", "abc"},
        {base + "&INDEX=%20", "UnsetMaskProperty", "1", " "},
        {base + "&INDEX=", "UnsetMaskProperty", "1", ""},
        {base + "&INDEX=1234567890", "UnsetMaskProperty", "1", ""},
        {base + "&AUTH=x&ERREUR=https://app.example/e", "UnsetMaskProperty", "1", ""},
        {"/orvane?SERVEUR=http://app.example/r&ALEA=" + std::string(128, 'A'), "UnsetMaskProperty", "1", ""},
        {"/orvane", nullptr, "", ""},
        {"/orvane?ALEA=" + kAlea, nullptr, "", ""},
        {"/orvane?SERVEUR=http://app.example/r", nullptr, "", ""},
        {"/orvane?SERVEUR=&ALEA=" + kAlea, nullptr, "", ""},
        {"/orvane?SERVEUR=http://app.example/r&ALEA=" + std::string(129, 'A'), nullptr, "", ""},
        {"/orvane?SERVEUR=" + std::string(256, 'h') + "&ALEA=" + kAlea, nullptr, "", ""},
        {"/orvane?SERVEUR=javascript:alert(1)&ALEA=" + kAlea, nullptr, "", ""},
        {base + "&ERREUR=JavaScript:alert(1)", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        testsupport::KarvoStandIn::Instance().Reset();
        const std::string answer = Get(c.target);
        if (c.maskCall == nullptr) {
            EXPECT_EQ(answer, MalformedPage()) << c.target;
            EXPECT_TRUE(Calls().empty()) << c.target;
            continue;
        }
        EXPECT_EQ(answer, FormPage("http://app.example/r", TokenFields("JETON-BASE64", c.etat, c.index))) << c.target;
        // The mask call always comes before the single Jeton call.
        EXPECT_EQ(Calls(), (std::vector<std::string>{c.maskCall, "Jeton"})) << c.target;
        const auto jetons = testsupport::KarvoStandIn::Instance().AppelsJeton();
        ASSERT_EQ(jetons.size(), 1u) << c.target;
        // Takes the ALEA value from just after "ALEA=" (five characters) up to the next '&'; with
        // no '&' after it, find gives npos and substr stops at the end, so base + "&CPS=1" yields
        // "0102030405060708" and the 128-'A' case yields all 128 characters.
        const std::string alea = c.target.substr(
            c.target.find("ALEA=") + 5, c.target.find('&', c.target.find("ALEA=")) - c.target.find("ALEA=") - 5);
        EXPECT_EQ(jetons[0].alea, alea) << c.target;
    }
}

// A malformed token request still answers its page and ends as a failure for the icon.
TEST_F(RoutesTest, MalformedOrvaneRequestEndsAsAFailure)
{
    // Idle() records one value per finished request, 1 for a failure and 0 for a success, so the
    // malformed request adds 1 and the good one after it adds 0.
    EXPECT_EQ(Get("/orvane?ALEA=00"), MalformedPage());
    EXPECT_EQ(Idle(), std::vector<int>{1});
    EXPECT_EQ(Get("/orvane?SERVEUR=http://a/&ALEA=00"), FormPage("http://a/", TokenFields("JETON-BASE64", "1", "")));
    EXPECT_EQ(Idle(), (std::vector<int>{1, 0}));
}

// A token failure redirects to ERREUR (else SERVEUR) with the online code; the CPS box shows
// first, only when the CPS was wanted and the failure is one of the CPS's.
TEST_F(RoutesTest, TokenFailureRedirectsAndWarnsAboutTheCps)
{
    // As the table reads, an absent, empty or "1" CPS counts as wanted and "0" or "2" does not;
    // 257 and 512 show the box only when it is wanted.
    const struct {
        int code;
        std::string cps; // query suffix
        bool box;
        std::string shown;
    } cases[] = {
        {257, "", true, "F001"},        {259, "&CPS=1", true, "F004"}, {261, "", true, "F004"},
        {512, "&CPS=1", true, "F002"},  {513, "&CPS=", true, "F004"},  {512, "&CPS=0", false, "F002"},
        {257, "&CPS=2", false, "F001"}, {258, "", false, "F011"},      {260, "", false, "F014"},
        {262, "", false, "2"},          {264, "", false, "F026"},      {2, "", false, "1"},
    };
    for (const auto& c : cases) {
        // Each case runs twice: without ERREUR the redirect goes to SERVEUR, with it to ERREUR,
        // and its own query "?x=1" is kept ahead of the added error key.
        for (const bool withErreur : {false, true}) {
            testsupport::KarvoStandIn::Instance().Reset();
            testsupport::KarvoScript script;
            script.jetonCode = c.code;
            Script(script);
            // Boxes() keeps every box shown so far, so each case checks only how many it added.
            const size_t boxesBefore = Boxes().size();
            const std::string target = "/orvane?SERVEUR=http://app.example/ok&ALEA=" + kAlea + c.cps +
                                       (withErreur ? "&ERREUR=https://app.example/ko?x=1" : "");
            const std::string url = withErreur ? "https://app.example/ko?x=1" : "http://app.example/ok";
            EXPECT_EQ(Get(target), ErrorPage(url + "?ErreurOrvane=" + c.shown)) << target;
            const auto boxes = Boxes();
            ASSERT_EQ(boxes.size(), boxesBefore + (c.box ? 1 : 0)) << target;
            if (c.box) {
                EXPECT_EQ(boxes.back(), "Zelmor: Probleme d'acces a la CPS");
            }
            // Every token failure ends as a failure for the icon, box or not.
            EXPECT_EQ(Idle().back(), 1);
        }
    }
    // The log accumulates over all cases, so these lines are looked for once, after the loop.
    EXPECT_NE(Log("ZELMORNS").find("INFO     ZELMORNS Erreur lors de la generation du jeton -> Erreur: CPS bloquee\n"),
              std::string::npos);
    EXPECT_NE(Log("ZELMORNS").find("INFO     ZELMORNS Affichage message d'erreur en pop-up\n"), std::string::npos);
}

// The token is traced between its two lines.
TEST_F(RoutesTest, TokenIsTracedBetweenItsLines)
{
    // Only the trace matters here; the page itself is not checked.
    Get("/orvane?SERVEUR=http://a/&ALEA=00");
    EXPECT_NE(Log("ZELMORNS")
                  .find("DEBUG    ZELMORNS ----------------JETON COMPRESSE-----------------\n"
                        "DEBUG    ZELMORNS JETON-BASE64\n"
                        "DEBUG    ZELMORNS " +
                        std::string(48, '-') + "\n"),
              std::string::npos);
}

// Two "/orvane" at once, one with the CPS and one without: each token is asked under its own mask.
TEST_F(RoutesTest, ConcurrentTokenRequestsKeepTheirOwnMask)
{
    testsupport::KarvoScript script;
    // A pause inside each mask change widens the window in which the two requests overlap.
    script.pauseMasque = std::chrono::milliseconds(20);
    Script(script);
    // The ALEA of each request marks which recorded Jeton call came from which request.
    const std::string withCps = "AAAAAAAAAAAAAAAA", withoutCps = "BBBBBBBBBBBBBBBB";
    for (int round = 0; round < 6; ++round) {
        std::thread a([&] { Get("/orvane?SERVEUR=http://a/&CPS=1&ALEA=" + withCps); });
        std::thread b([&] { Get("/orvane?SERVEUR=http://a/&CPS=0&ALEA=" + withoutCps); });
        a.join();
        b.join();
    }
    const auto jetons = testsupport::KarvoStandIn::Instance().AppelsJeton();
    // Six rounds of two requests give twelve Jeton calls.
    ASSERT_EQ(jetons.size(), 12u);
    // The MASK_SANS_CPS bit must be clear for the CPS request and set for the other; a mask
    // changed by the concurrent request would flip it.
    for (const auto& jeton : jetons)
        EXPECT_EQ(jeton.masque & MASK_SANS_CPS, jeton.alea == withCps ? 0 : 1) << jeton.alea;
}

// A request over one transport while another one's token is in progress: each request's
// lines stay in its own transport's category, the token's lines after the other request
// included.
TEST_F(RoutesTest, ConcurrentRequestsTraceInTheirOwnTransportsCategory)
{
    using namespace std::chrono_literals;
    // The token request is held in its first mask change until "/version" has been answered.
    std::promise<void> inside;
    // A shared future lets the hook wait on the release from the token thread while the test
    // thread sets it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Only the first mask change blocks; exchange makes any later one pass straight through, so
    // the token request can finish once released.
    std::atomic<bool> first{true};
    testsupport::KarvoScript script;
    script.dansMasque = [&] {
        if (!first.exchange(false)) return;
        inside.set_value();
        released.wait();
    };
    Script(script);
    // The second argument sends this request over the other transport, whose lines are expected
    // under ZELMOR below.
    std::thread token([&] { Get("/orvane?SERVEUR=http://a/&CPS=1&ALEA=0011", true); });
    // The wait is bounded so a hook never reached fails the test instead of hanging it.
    const bool held = inside.get_future().wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(held) << "the token request never reached its mask change";
    if (held) {
        EXPECT_EQ(Get("/version"), MessagePage("zelmor 5.09.03"));
    }
    // The release is set even when the hold was never seen, so the token thread can always finish
    // and be joined.
    release.set_value();
    token.join();
    Script(testsupport::KarvoScript{}); // the hook refers to this test's locals
    if (!held) return;
    // The token's lines written after "/version" was answered must still land in ZELMOR, and none
    // of "/version"'s lines may appear there.
    const std::string tls = Log("ZELMOR");
    const std::string plain = Log("ZELMORNS");
    EXPECT_NE(tls.find("DEBUG    ZELMOR ----------------JETON COMPRESSE-----------------\n"), std::string::npos) << tls;
    EXPECT_EQ(plain.find("JETON"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("ORVANE"), std::string::npos) << plain;
    EXPECT_NE(plain.find("INFO     ZELMORNS Reception commande VERSION\n"), std::string::npos) << plain;
    EXPECT_EQ(tls.find("VERSION"), std::string::npos) << tls;
}

// "/etatcarteorvane": the reduced token, the mask left as it is, SERVEUR alone required.
TEST_F(RoutesTest, ReducedTokenRoute)
{
    // INDEX=x1 does not begin with an integer, so Etat is "0".
    EXPECT_EQ(Get("/etatcarteorvane?SERVEUR=http://app.example/r&INDEX=x1"),
              FormPage("http://app.example/r", TokenFields("JETON-REDUIT", "0", "x1")));
    EXPECT_EQ(Calls(), std::vector<std::string>{"JetonReduit"});
    EXPECT_EQ(Get("/etatcarteorvane?INDEX=1"), MalformedPage());
    EXPECT_EQ(Get("/etatcarteorvane"), MalformedPage());
    EXPECT_EQ(Get("/etatcarteorvane?SERVEUR=javascript:x"), MalformedPage());

    testsupport::KarvoScript script;
    script.jetonReduitCode = 258;
    Script(script);
    EXPECT_EQ(Get("/etatcarteorvane?SERVEUR=http://app.example/r&ERREUR=http://app.example/e"),
              ErrorPage("http://app.example/e?ErreurOrvane=F011"));
    EXPECT_TRUE(Boxes().empty());
    // One success, then the three malformed requests and the token failure, each a failure.
    EXPECT_EQ(Idle(), (std::vector<int>{0, 1, 1, 1, 1}));
}

// "/version": message page or form, with the library's version when VERSIONLIB is above 0.
TEST_F(RoutesTest, VersionRoute)
{
    // A VERSIONLIB clamped to INT_MAX is still above 0 and adds the library version; 0, negatives
    // and text that converts to 0 do not.
    const struct {
        std::string target;
        std::string answer;
    } cases[] = {
        {"/version", MessagePage("zelmor 5.09.03")},
        {"/version?VERSIONLIB=1", MessagePage("zelmor 5.09.03 <br/>libKarvo 02.07.02")},
        {"/version?VERSIONLIB=0", MessagePage("zelmor 5.09.03")},
        {"/version?VERSIONLIB=-4", MessagePage("zelmor 5.09.03")},
        {"/version?VERSIONLIB=abc", MessagePage("zelmor 5.09.03")},
        {"/version?VERSIONLIB=99999999999999999999", MessagePage("zelmor 5.09.03 <br/>libKarvo 02.07.02")},
        {"/version?SERVEUR=http://a/v", FormPage("http://a/v", {{"Version", "5.09.03"}})},
        {"/version?SERVEUR=http://a/v&VERSIONLIB=2",
         FormPage("http://a/v", {{"Version", "5.09.03"}, {"libKarvo", "02.07.02"}})},
        {"/version?SERVEUR=javascript:x", MalformedPage()},
    };
    for (const auto& c : cases) EXPECT_EQ(Get(c.target), c.answer) << c.target;

    testsupport::KarvoScript script;
    script.versionCode = 2;
    Script(script);
    // A failing version call keeps the label but leaves the version empty.
    EXPECT_EQ(Get("/version?VERSIONLIB=1"), MessagePage("zelmor 5.09.03 <br/>libKarvo "));
    script.versionCode = 0;
    script.version = "1\"<'&>";
    Script(script);
    // The library's version text is HTML-escaped in the page.
    EXPECT_EQ(Get("/version?VERSIONLIB=1"), MessagePage("zelmor 5.09.03 <br/>libKarvo 1&quot;&lt;&#39;&amp;&gt;"));
}

// "/testcomposant": a script with the service's and the PKCS#11 module's versions.
TEST_F(RoutesTest, ComponentTestRoute)
{
    // The head and the service's version line are the same in all three answers; only the PKCS#11
    // line changes.
    const std::string head = "HTTP/1.1 200 OK\r\nServer: Vendrasil\r\nContent-type: application/x-javascript\r\n\r\n"
                             "etatComposant='5.09.03'\r\n";
    EXPECT_EQ(Get("/testcomposant"), head + "vsPkcs11='5.1.9'\r\n");
    testsupport::KarvoScript script;
    script.pkcs11Code = 6;
    Script(script);
    // A nonzero code from the PKCS#11 version call gives 'undefined' in place of a version.
    EXPECT_EQ(Get("/testcomposant"), head + "vsPkcs11='undefined'\r\n");
    script.pkcs11Code = 0;
    script.pkcs11 = "x';alert(1);'";
    Script(script);
    // Quotes in the module's version are escaped, so it cannot end the script string.
    EXPECT_EQ(Get("/testcomposant"), head + "vsPkcs11='x\\x27;alert(1);\\x27'\r\n");
    // This route writes no "Reception commande" line.
    EXPECT_EQ(Log("ZELMORNS").find("Reception commande"), std::string::npos);
}

// "/debug" and "/nodebug" switch the seven categories and say so; a failed switch says it failed.
TEST_F(RoutesTest, DebugAndNoDebugRoutes)
{
    const std::string debugPage =
        testsupport::kPageHead + "<BODY>\r\n<H2>Passage mode DEBUG OK</H2>\r\n</BODY>\r\n</HTML>\r\n";
    // After "/nodebug" every one of the seven categories reads priority 600, after "/debug" 700.
    EXPECT_EQ(Get("/nodebug?SERVEUR=http://a/d"), FormPage("http://a/d", {{"Debug", "Passage mode NORMAL OK"}}));
    for (const auto& category : testsupport::kSevenCategories)
        EXPECT_EQ(log4c_trace_get_priority(ConfigDir().c_str(), category.c_str()), 600) << category;
    EXPECT_EQ(Get("/debug"), debugPage);
    for (const auto& category : testsupport::kSevenCategories)
        EXPECT_EQ(log4c_trace_get_priority(ConfigDir().c_str(), category.c_str()), 700) << category;
    // A query without SERVEUR gives the form with an empty address, while a bare "/debug" gives
    // the message page.
    EXPECT_EQ(Get("/debug?x=1"), FormPage("", {{"Debug", "Passage mode DEBUG OK"}}));
    EXPECT_EQ(Get("/debug?SERVEUR=javascript:x"), MalformedPage());
    EXPECT_NE(Log("MAIN").find("INFO     MAIN Passage des traces en mode normal\n"), std::string::npos);
    EXPECT_NE(Log("MAIN").find("INFO     MAIN Passage des traces en mode avance\n"), std::string::npos);

    testsupport::KarvoScript script;
    script.reinitCode = 7;
    Script(script);
    EXPECT_EQ(Get("/debug"),
              testsupport::kPageHead + "<BODY>\r\n<H2>Passage mode DEBUG en erreur</H2>\r\n</BODY>\r\n</HTML>\r\n");
    // A failed reinitialisation logs an error line and ends the request as a failure.
    EXPECT_NE(Log("MAIN").find("ERROR    MAIN Echec du passage des traces en mode avance"), std::string::npos);
    EXPECT_EQ(Idle().back(), 1);
}

// A configuration without one of the seven categories makes the switch report its failure.
TEST_F(RoutesTest, DebugWithAMissingCategoryReportsTheFailure)
{
    // The configuration is rewritten with only six of the seven categories.
    testsupport::WriteServiceTraceConfig(ConfigDir(), LogDir(), "INFO",
                                         {"MAIN", "ZELMOR", "ZELMORNS", "NOLT", "BRIMSEL", "BRIMPCSC"});
    EXPECT_EQ(Get("/nodebug?SERVEUR=http://a/d"), FormPage("http://a/d", {{"Debug", "Passage mode NORMAL en erreur"}}));
}

// "/status": a new reader choice, then the trace mode, the Orvane reader and the query's status.
TEST_F(RoutesTest, StatusRoute)
{
    testsupport::KarvoScript script;
    script.ressource = "Lecteur <A&B> \"1\"";
    Script(script);
    // The page escapes the reader's name for HTML, while the log line below keeps it raw.
    EXPECT_EQ(Get("/status"),
              MessagePage("mode DEBUG<br/>Orvane : ressource = Lecteur &lt;A&amp;B&gt; &quot;1&quot;<br/>statut = OK"));
    // One selection call, then the selected reader is read twice.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SelectCpsEtOrvane", "GetSelectedOrvaneRessource",
                                                 "GetSelectedOrvaneRessource"}));
    EXPECT_EQ(Idle().back(), 0);
    EXPECT_NE(Log("ZELMORNS").find("INFO     ZELMORNS Orvane selectionnee : ressource = Lecteur <A&B> \"1\"\n"),
              std::string::npos);

    script.selectionCode = 258;
    script.ressourceCode = 260;
    Script(script);
    // Switches the trace level to normal, which the page reports as "mode NORMAL".
    trace_.setNiveau(false);
    // Failing selection and reader calls leave the reader empty and give the error status.
    EXPECT_EQ(Get("/status"),
              MessagePage("mode NORMAL<br/>Orvane : ressource = <br/>statut = Erreur: aucune Orvane selectionnee"));
    EXPECT_EQ(Idle().back(), 1);
}

// "/statusJSON": the selection code and the Orvane reader, its text escaped for JSON.
TEST_F(RoutesTest, StatusJsonRoute)
{
    const std::string head = "HTTP/1.1 200 OK\r\nServer: Vendrasil\r\nContent-Type: application/json\r\n\r\n";
    testsupport::KarvoScript script;
    script.ressource = "Lecteur \"A\\B\" \xE9";
    Script(script);
    // Quote and backslash are escaped, and the Latin-1 byte is written as its code point.
    EXPECT_EQ(Get("/statusJSON"), head + "{\"status\":0,\"orvane\":\"Lecteur \\\"A\\\\B\\\" \\u00E9\"}");
    EXPECT_EQ(Idle().back(), 0);

    script.selectionCode = 258;
    script.ressourceCode = 260;
    Script(script);
    // On failure the selection code is reported as is and the reader is an empty string.
    EXPECT_EQ(Get("/statusJSON"), head + "{\"status\":258,\"orvane\":\"\"}");
    EXPECT_EQ(Idle().back(), 1);
}

// Values from the query are escaped wherever the form puts them.
TEST_F(RoutesTest, QueryValuesAreEscapedInTheForm)
{
    // The decoded SERVEUR and INDEX are HTML-escaped in the form; Etat is "0" because the decoded
    // index begins with a quote, not an integer.
    EXPECT_EQ(
        Get("/orvane?SERVEUR=http://a/%22%3E%3Cb%3E%27%26&ALEA=00&INDEX=%22%3C%27%26"),
        FormPage("http://a/&quot;&gt;&lt;b&gt;&#39;&amp;", TokenFields("JETON-BASE64", "0", "&quot;&lt;&#39;&amp;")));
    testsupport::KarvoScript script;
    script.jetonCode = 257;
    Script(script);
    // The ERREUR address is escaped as well, with the error key appended after the escaped text.
    EXPECT_EQ(Get("/orvane?SERVEUR=http://a/&ALEA=00&CPS=0&ERREUR=http://e/%22%3E"),
              ErrorPage("http://e/&quot;&gt;?ErreurOrvane=F001"));
}
