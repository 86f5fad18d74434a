// The service's own checks against foreign web pages, over real sockets and TLS: the Host
// of every request (DNS rebinding), the web applications tokens and error redirects may
// go to, and the trace switch that a foreign page must not flip.
#include <gtest/gtest.h>

#include "tests/service/support/server_fixture.h"

namespace {

using testsupport::ErrorPage;
using testsupport::FormPage;
using testsupport::MalformedPage;
using testsupport::MessagePage;
using testsupport::ReadFile;

const std::string kAlea = "0102030405060708";

std::string TokenForm(const std::string& action, const std::string& token)
{
    return FormPage(action, {{"Orvane", token}, {"Etat", "1"}, {"Index", ""}});
}

class LoopbackSafetyTest : public testsupport::ServerTest {
protected:
    // GET `target` with these header lines (each ending with CRLF) after the request line.
    testsupport::RawAnswer GetWith(const std::string& target, const std::string& headers, bool tls = false,
                                   const std::string& version = "HTTP/1.1")
    {
        return testsupport::RawExchange(Port(tls), tls, "GET " + target + " " + version + "\r\n" + headers + "\r\n");
    }
    std::string OwnHost(bool tls) { return "Host: 127.0.0.1:" + std::to_string(Port(tls)) + "\r\n"; }
    std::string TraceConfig() const { return ReadFile(ConfigDir() + "/log4crc.xml"); }
};

class HostCheckTest : public LoopbackSafetyTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Tls() const { return GetParam(); }
    std::string Category() const { return Tls() ? "ZELMOR" : "ZELMORNS"; }
};

std::string Transport(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Tls" : "Plain";
}

const std::string kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\nContent-Length: 57\r\n"
                               "Connection: close\r\n\r\n<HTML>\r\n<BODY>\r\n<H2>Acces refuse</H2>\r\n</BODY>\r\n"
                               "</HTML>\r\n";

} // namespace

// The listener's own name and port pass, as does an HTTP/1.0 request without Host; a
// foreign name, the other listener's port, userinfo, a trailing dot, two Host headers and
// an HTTP/1.1 request without Host get 403 and a WARN line, and no route runs.
TEST_P(HostCheckTest, OnlyTheListenerItselfIsServed)
{
    Start();
    const std::string port = std::to_string(Port(Tls()));
    const std::string otherPort = std::to_string(Port(!Tls()));
    const struct {
        std::string headers;
        std::string version;
        std::string shown; // the trace's reason; empty: accepted
    } cases[] = {
        {"Host: 127.0.0.1:" + port + "\r\n", "HTTP/1.1", ""},
        {"Host: LocalHost:" + port + "\r\n", "HTTP/1.1", ""},
        {"", "HTTP/1.0", ""},
        {"Host: rebind.attacker.example:" + port + "\r\n", "HTTP/1.1",
         "Host \"rebind.attacker.example:" + port + "\" ne designe pas ce serveur"},
        {"Host: 127.0.0.1:" + otherPort + "\r\n", "HTTP/1.1",
         "Host \"127.0.0.1:" + otherPort + "\" ne designe pas ce serveur"},
        {"Host: user@127.0.0.1:" + port + "\r\n", "HTTP/1.1",
         "Host \"user@127.0.0.1:" + port + "\" ne designe pas ce serveur"},
        {"Host: localhost.:" + port + "\r\n", "HTTP/1.1", "Host \"localhost.:" + port + "\" ne designe pas ce serveur"},
        {"Host: 127.0.0.1:" + port + "\r\nHost: rebind.attacker.example\r\n", "HTTP/1.1", "plusieurs en-tetes Host"},
        {"", "HTTP/1.1", "en-tete Host absent"},
    };
    for (const auto& c : cases) {
        for (const std::string target : {"/version", "/statusJSON", "/nothing"}) {
            testsupport::KarvoStandIn::Instance().Reset();
            const int busyBefore = Busy();
            const size_t logBefore = Log(Category()).size();
            const testsupport::RawAnswer answer = GetWith(target, c.headers, Tls(), c.version);
            EXPECT_TRUE(answer.closed) << c.headers << target;
            if (c.shown.empty()) {
                EXPECT_NE(answer.bytes, kForbidden) << c.headers << target;
                continue;
            }
            EXPECT_EQ(answer.bytes, kForbidden) << c.headers << target;
            EXPECT_EQ(Busy(), busyBefore) << c.headers << target;
            EXPECT_TRUE(Calls().empty()) << c.headers << target;
            EXPECT_EQ(Log(Category()).substr(logBefore),
                      "WARN     " + Category() + " Requete refusee : " + c.shown + "\n")
                << c.headers << target;
        }
    }
    EXPECT_EQ(GetWith("/version", "", Tls(), "HTTP/1.0").bytes, MessagePage("zelmor 5.09.03"));
}

// After "Arrêter" a foreign Host gets no answer and no trace either: the stop comes first.
TEST_P(HostCheckTest, StoppedServerAnswersNoForeignHost)
{
    Start();
    server_->activer(false);
    const testsupport::RawAnswer answer =
        GetWith("/statusJSON", "Host: rebind.attacker.example:" + std::to_string(Port(Tls())) + "\r\n", Tls());
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.bytes, "");
    EXPECT_EQ(Log(Category()), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, HostCheckTest, ::testing::Bool(), Transport);

// Listening on the schemes' default ports (80 and 443), where browsers write no port in
// Host, the service answers the bare 127.0.0.1 and localhost, and still refuses another
// name and the other scheme's default port. Skipped where the two ports cannot be had.
TEST_F(LoopbackSafetyTest, DefaultPortsTakeTheBareName)
{
    settings_.httpPort = 80;
    settings_.httpsPort = 443;
    try {
        Start();
    } catch (const CivetException& e) {
        GTEST_SKIP() << "ports 80 and 443 are not available here: " << e.what();
    }
    for (const bool tls : {false, true}) {
        for (const std::string host : {"127.0.0.1", "localhost", "LOCALHOST"})
            EXPECT_EQ(GetWith("/version", "Host: " + host + "\r\n", tls).bytes, MessagePage("zelmor 5.09.03"))
                << (tls ? "TLS " : "HTTP ") << host;
        const std::string otherDefault = tls ? "127.0.0.1:80" : "127.0.0.1:443";
        for (const std::string& host : {std::string("rebind.attacker.example"), otherDefault})
            EXPECT_EQ(GetWith("/version", "Host: " + host + "\r\n", tls).bytes, kForbidden)
                << (tls ? "TLS " : "HTTP ") << host;
    }
}

class AllowedServersTest : public LoopbackSafetyTest {
protected:
    void SetUp() override
    {
        LoopbackSafetyTest::SetUp();
        std::string error;
        settings_.allowedServers = zelmor::ParseAllowedServers("https://webapp.example", error);
        ASSERT_TRUE(settings_.allowedServers) << error;
        Start();
    }
};

// With https://webapp.example allowed, the token routes post and redirect there only: any
// other SERVEUR or ERREUR gets the "Requete mal formatee" page and a WARN line naming it,
// and no card is touched.
TEST_F(AllowedServersTest, TokenRoutesAnswerOnlyTheAllowedWebApplication)
{
    const std::string ok = "https://webapp.example/retour";
    const struct {
        std::string serveur;
        std::string erreur; // empty: absent
        std::string warn;   // empty: the form is sent
    } cases[] = {
        {ok, "", ""},
        {"HTTPS://WEBAPP.EXAMPLE:443/retour", "https://webapp.example/erreur", ""},
        {"https://attacker.test/retour", "", "SERVEUR refuse : origine https://attacker.test:443 non autorisee"},
        {"https://webapp.example:8443/retour", "",
         "SERVEUR refuse : origine https://webapp.example:8443 non autorisee"},
        {"http://webapp.example/retour", "", "SERVEUR refuse : origine http://webapp.example:80 non autorisee"},
        {"https://webapp.example.attacker.test/", "",
         "SERVEUR refuse : origine https://webapp.example.attacker.test:443 non autorisee"},
        {"https://webapp.example%40attacker.test/", "",
         "SERVEUR refuse : adresse \"https://webapp.example@attacker.test/\" invalide"},
        {"javascript:alert(1)", "", "SERVEUR refuse : adresse \"javascript:alert(1)\" invalide"},
        {ok, "https://attacker.test/erreur", "ERREUR refuse : origine https://attacker.test:443 non autorisee"},
        {ok, "https://webapp.example./erreur", "ERREUR refuse : origine https://webapp.example.:443 non autorisee"},
    };
    for (const std::string route : {"/orvane", "/etatcarteorvane"}) {
        for (const auto& c : cases) {
            testsupport::KarvoStandIn::Instance().Reset();
            const std::string target =
                route + "?SERVEUR=" + c.serveur + "&ALEA=" + kAlea + (c.erreur.empty() ? "" : "&ERREUR=" + c.erreur);
            const size_t logBefore = Log("ZELMORNS").size();
            const std::string answer = Get(target);
            if (c.warn.empty()) {
                EXPECT_EQ(answer, TokenForm(c.serveur, route == "/orvane" ? "JETON-BASE64" : "JETON-REDUIT")) << target;
                EXPECT_FALSE(Calls().empty()) << target;
                EXPECT_EQ(Log("ZELMORNS").find("WARN", logBefore), std::string::npos) << target;
                continue;
            }
            EXPECT_EQ(answer, MalformedPage()) << target;
            EXPECT_TRUE(Calls().empty()) << target;
            EXPECT_NE(Log("ZELMORNS").find("WARN     ZELMORNS " + c.warn + "\n", logBefore), std::string::npos)
                << target << "\n"
                << Log("ZELMORNS").substr(logBefore);
            EXPECT_EQ(Idle().back(), 1) << target;
        }
    }
}

// A token failure redirects to the allowed ERREUR, or without it to the allowed SERVEUR.
TEST_F(AllowedServersTest, ErrorRedirectGoesToTheAllowedWebApplication)
{
    testsupport::KarvoScript script;
    script.jetonCode = 258;
    Script(script);
    EXPECT_EQ(Get("/orvane?SERVEUR=https://webapp.example/r&ALEA=00&ERREUR=https://webapp.example/e"),
              ErrorPage("https://webapp.example/e?ErreurOrvane=F011"));
    EXPECT_EQ(Get("/orvane?SERVEUR=https://webapp.example/r&ALEA=00"),
              ErrorPage("https://webapp.example/r?ErreurOrvane=F011"));
}

// "/version" posts to the allowed web application only; without SERVEUR it keeps its page.
TEST_F(AllowedServersTest, VersionPostsOnlyToTheAllowedWebApplication)
{
    EXPECT_EQ(Get("/version?SERVEUR=https://webapp.example/v"),
              FormPage("https://webapp.example/v", {{"Version", "5.09.03"}}));
    testsupport::KarvoStandIn::Instance().Reset();
    EXPECT_EQ(Get("/version?SERVEUR=https://attacker.test/v"), MalformedPage());
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Get("/version?VERSIONLIB=0"), MessagePage("zelmor 5.09.03"));
}

// A "/debug" or "/nodebug" refused for its SERVEUR switches nothing: the trace
// configuration is left byte for byte as it was.
TEST_F(AllowedServersTest, RefusedDebugSwitchesNothing)
{
    const std::string before = TraceConfig();
    for (const std::string target : {"/debug?SERVEUR=https://attacker.test/d", "/nodebug?SERVEUR=javascript:x",
                                     "/nodebug?SERVEUR=https://webapp.example.attacker.test/"}) {
        EXPECT_EQ(Get(target), MalformedPage()) << target;
        EXPECT_EQ(TraceConfig(), before) << target;
    }
    EXPECT_EQ(Log("MAIN").find("Passage des traces"), std::string::npos);
    // An allowed SERVEUR alone does not switch: any page can put it in an image's address.
    EXPECT_EQ(
        GetWith("/nodebug?SERVEUR=https://webapp.example/d", OwnHost(false) + "Sec-Fetch-Site: cross-site\r\n").bytes,
        FormPage("https://webapp.example/d", {{"Debug", "Passage mode NORMAL OK"}}));
    EXPECT_EQ(TraceConfig(), before);
    EXPECT_EQ(Log("MAIN").find("Passage des traces"), std::string::npos);
}

// With allowed web applications, a "/debug" or "/nodebug" that the browser says another
// site asked for (Sec-Fetch-Site other than "none" or "same-origin") switches only when
// its Origin, or without one its Referer, is a page of an allowed web application; else
// the same page, no switch, and a WARN line naming the page's origin. Typed or opened by
// the user (Sec-Fetch-Site "none", "same-origin" or absent), it switches. Both directions,
// with and without SERVEUR.
TEST_F(AllowedServersTest, DebugFromAnotherSiteSwitchesOnlyForAnAllowedPage)
{
    const struct {
        std::string headers;
        std::string refusal; // empty: switches
    } cases[] = {
        {"Sec-Fetch-Site: cross-site\r\nReferer: https://webapp.example/accueil?x=1\r\n", ""},
        {"Sec-Fetch-Site: same-site\r\nReferer: https://WEBAPP.example:443/\r\n", ""},
        {"Sec-Fetch-Site: cross-site\r\nOrigin: https://webapp.example\r\n", ""},
        {"Sec-Fetch-Site: cross-site\r\nOrigin: https://webapp.example\r\nReferer: https://attacker.test/\r\n", ""},
        {"Sec-Fetch-Site: none\r\n", ""},
        {"Sec-Fetch-Site: same-origin\r\n", ""},
        {"", ""},
        {"Sec-Fetch-Site: cross-site\r\nReferer: https://attacker.test/page\r\n",
         "cross-site, Referer : origine https://attacker.test:443 non autorisee"},
        {"Sec-Fetch-Site: cross-site\r\nOrigin: https://attacker.test\r\nReferer: https://webapp.example/\r\n",
         "cross-site, Origin : origine https://attacker.test:443 non autorisee"},
        {"Sec-Fetch-Site: cross-site\r\nOrigin: null\r\nReferer: https://webapp.example/\r\n",
         "cross-site, Origin : adresse \"null\" invalide"},
        {"Sec-Fetch-Site: same-site\r\nReferer: https://webapp.example.attacker.test/\r\n",
         "same-site, Referer : origine https://webapp.example.attacker.test:443 non autorisee"},
        {"Sec-Fetch-Site: same-site\r\nReferer: http://webapp.example/\r\n",
         "same-site, Referer : origine http://webapp.example:80 non autorisee"},
        {"Sec-Fetch-Site: cross-site\r\n", "cross-site, ni Origin ni Referer"},
        {"Sec-Fetch-Site: CROSS-SITE\r\n", "CROSS-SITE, ni Origin ni Referer"},
    };
    const auto level = [this] { return log4c_trace_get_priority(ConfigDir().c_str(), "MAIN"); };
    const auto typed = [this](const std::string& route) {
        return GetWith(route, OwnHost(false) + "Sec-Fetch-Site: none\r\n");
    };
    typed("/nodebug");
    ASSERT_EQ(level(), 600);
    for (const auto& c : cases) {
        for (const bool debug : {true, false}) {
            for (const std::string query : {"", "?SERVEUR=https://webapp.example/d"}) {
                const std::string route = debug ? "/debug" : "/nodebug";
                const std::string result = debug ? "Passage mode DEBUG OK" : "Passage mode NORMAL OK";
                typed(debug ? "/nodebug" : "/debug"); // the other level first
                const int before = level();
                const size_t logBefore = Log("ZELMORNS").size();
                const std::string answer = GetWith(route + query, OwnHost(false) + c.headers).bytes;
                EXPECT_EQ(answer, query.empty() ? testsupport::kPageHead + "<BODY>\r\n<H2>" + result +
                                                      "</H2>\r\n</BODY>\r\n</HTML>\r\n"
                                                : FormPage("https://webapp.example/d", {{"Debug", result}}))
                    << route << query << " " << c.headers;
                const std::string warnings = Log("ZELMORNS").substr(logBefore);
                if (c.refusal.empty()) {
                    EXPECT_EQ(level(), debug ? 700 : 600) << route << query << " " << c.headers;
                    EXPECT_EQ(warnings.find("WARN"), std::string::npos) << route << query << " " << c.headers;
                    continue;
                }
                EXPECT_EQ(level(), before) << route << query << " " << c.headers;
                EXPECT_NE(warnings.find("WARN     ZELMORNS Commande " + std::string(debug ? "DEBUG" : "NODEBUG") +
                                        " sans changement : demandee par un autre site (Sec-Fetch-Site: " + c.refusal +
                                        ")\n"),
                          std::string::npos)
                    << route << query << " " << c.headers << "\n"
                    << warnings;
            }
        }
    }
}

// Without the setting, an address that is no http(s) one is refused as before, and the
// refused "/debug" changes nothing either.
TEST_F(LoopbackSafetyTest, RefusedDebugWithoutAllowedServersSwitchesNothing)
{
    testsupport::WriteServiceTraceConfig(ConfigDir(), LogDir(), "INFO");
    Start();
    const std::string before = TraceConfig();
    EXPECT_EQ(Get("/debug?SERVEUR=javascript:x"), MalformedPage());
    EXPECT_EQ(TraceConfig(), before);
    EXPECT_NE(Log("ZELMORNS").find("WARN     ZELMORNS SERVEUR refuse : adresse \"javascript:x\" non http(s)\n"),
              std::string::npos);
    for (const auto& category : testsupport::kSevenCategories)
        EXPECT_EQ(log4c_trace_get_priority(ConfigDir().c_str(), category.c_str()), 600) << category;
}

// A "/debug" or "/nodebug" without SERVEUR switches only when the browser says no other
// site sent it (Sec-Fetch-Site absent, "none" or "same-origin"); else it gets the same
// page, a WARN line, and the configuration stays as it was.
TEST_F(LoopbackSafetyTest, DebugWithoutServeurSwitchesOnlyForTheUserItself)
{
    testsupport::WriteServiceTraceConfig(ConfigDir(), LogDir(), "INFO");
    Start();
    const std::string debugPage =
        testsupport::kPageHead + "<BODY>\r\n<H2>Passage mode DEBUG OK</H2>\r\n</BODY>\r\n</HTML>\r\n";
    const std::string before = TraceConfig();
    for (const std::string site : {"cross-site", "same-site", "CROSS-SITE"}) {
        const std::string header = OwnHost(false) + "Sec-Fetch-Site: " + site + "\r\n";
        EXPECT_EQ(GetWith("/debug", header).bytes, debugPage) << site;
        EXPECT_EQ(GetWith("/debug?x=1", header).bytes, FormPage("", {{"Debug", "Passage mode DEBUG OK"}})) << site;
        EXPECT_EQ(TraceConfig(), before) << site;
        EXPECT_NE(Log("ZELMORNS")
                      .find("WARN     ZELMORNS Commande DEBUG sans changement : demandee par un autre site "
                            "(Sec-Fetch-Site: " +
                            site + ")\n"),
                  std::string::npos)
            << site;
    }
    for (const auto& category : testsupport::kSevenCategories)
        EXPECT_EQ(log4c_trace_get_priority(ConfigDir().c_str(), category.c_str()), 600) << category;

    // Typed by a person: the switch is made.
    EXPECT_EQ(GetWith("/debug", OwnHost(false) + "Sec-Fetch-Site: none\r\n").bytes, debugPage);
    EXPECT_NE(TraceConfig(), before);
    for (const auto& category : testsupport::kSevenCategories)
        EXPECT_EQ(log4c_trace_get_priority(ConfigDir().c_str(), category.c_str()), 700) << category;

    const std::string debugConfig = TraceConfig();
    EXPECT_EQ(GetWith("/nodebug", OwnHost(false) + "Sec-Fetch-Site: cross-site\r\n").bytes,
              testsupport::kPageHead + "<BODY>\r\n<H2>Passage mode NORMAL OK</H2>\r\n</BODY>\r\n</HTML>\r\n");
    EXPECT_EQ(TraceConfig(), debugConfig);
    EXPECT_EQ(GetWith("/nodebug", OwnHost(false) + "Sec-Fetch-Site: same-origin\r\n").bytes,
              testsupport::kPageHead + "<BODY>\r\n<H2>Passage mode NORMAL OK</H2>\r\n</BODY>\r\n</HTML>\r\n");
    EXPECT_EQ(log4c_trace_get_priority(ConfigDir().c_str(), "MAIN"), 600);
}
