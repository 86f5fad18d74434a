// The server over real sockets and TLS: which requests reach which handler, the request
// frame's traces, the gate, deactivation, and the TLS key's pass phrase.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "tests/http/http_client.h"
#include "tests/service/support/server_fixture.h"

namespace {

using testsupport::kCatchAllAnswer;

const std::string k405Any =
    "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, POST\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string k405Route =
    "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

class ServerFrameTest : public testsupport::ServerTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Tls() const { return GetParam(); }
    std::string Category() const { return Tls() ? "ZELMOR" : "ZELMORNS"; }
    std::string OtherCategory() const { return Tls() ? "ZELMORNS" : "ZELMOR"; }
};

std::string Transport(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Tls" : "Plain";
}

} // namespace

// Exact routes go to their handler, everything else to the catch-all for GET and POST; any
// other method, and POST on a route, is refused; no file is ever served.
TEST_P(ServerFrameTest, RouteTable)
{
    const std::string secret = "content of a file that must never be served";
    settings_.configDir = ConfigDir() + "/";
    std::filesystem::create_directories(ConfigDir() + "/www");
    std::ofstream(ConfigDir() + "/www/leak.txt") << secret;
    const std::string inWorkingDir = "zelmor-route-test-" + std::to_string(::getpid()) + ".txt";
    std::ofstream(inWorkingDir) << secret;
    Start();

    const struct {
        const char* method;
        std::string target;
        std::string expected; // whole answer, or its start for a route's page
        bool whole;
    } cases[] = {
        {"GET", "/version", testsupport::MessagePage("zelmor 5.09.03"), true},
        {"GET", "/orvane/x", kCatchAllAnswer, true},
        {"GET", "/orvane/", kCatchAllAnswer, true},
        {"GET", "/versions", kCatchAllAnswer, true},
        {"GET", "/", kCatchAllAnswer, true},
        {"GET", "/leak.txt", kCatchAllAnswer, true},
        {"GET", "/" + inWorkingDir, kCatchAllAnswer, true},
        {"POST", "/anything", kCatchAllAnswer, true},
        {"POST", "/status", k405Route, true},
        {"POST", "/orvane", k405Route, true},
        {"PUT", "/leak.txt", k405Any, true},
        {"HEAD", "/version", k405Any, true},
        {"HEAD", "/" + inWorkingDir, k405Any, true},
        {"OPTIONS", "/", k405Any, true},
        {"DELETE", "/status", k405Any, true},
        {"PROPFIND", "/", k405Any, true},
        {"PATCH", "/orvane", k405Any, true},
    };
    for (const auto& c : cases) {
        const testsupport::RawAnswer answer = Send(c.method, c.target, Tls());
        EXPECT_TRUE(answer.closed) << c.method << " " << c.target << " " << answer.error;
        EXPECT_EQ(answer.bytes, c.expected) << c.method << " " << c.target;
        EXPECT_EQ(answer.bytes.find(secret), std::string::npos) << c.method << " " << c.target;
    }
    std::filesystem::remove(inWorkingDir);
    // Only the one GET on a route went through the request frame.
    EXPECT_EQ(Busy(), 1);
    EXPECT_EQ(Idle(), std::vector<int>{0});
    // Every request the gate let through has ended, and the refused ones were never counted.
    EXPECT_TRUE(server_->attendreRequetes(std::chrono::milliseconds(0)));
}

// A route's request is traced in the category of its transport, line by line, then the
// whole answer in one line that holds exactly the bytes sent.
TEST_P(ServerFrameTest, RequestIsTracedInTheCategoryOfItsTransport)
{
    Start();
    const std::string answer = Get("/status", Tls());
    const std::string log = Log(Category());
    const std::string p = "DEBUG    " + Category() + " ";
    const std::regex frame(p + std::string(33, '-') + "REQUETE" + std::string(33, '-') + "\n" + //
                           p + "De: 127\\.0\\.0\\.1:[0-9]+\n" +                                 //
                           p + "SSL: " + (Tls() ? "Active" : "Desactive") + "\n" +              //
                           p + "Methode: GET\n" +                                               //
                           p + "Requete: /status\n" +                                           //
                           p + "Parametres: \n" +                                               //
                           p + std::string(73, '-') + "\n");
    EXPECT_TRUE(std::regex_search(log, frame)) << log;
    EXPECT_NE(log.find(p + answer + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO     " + Category() + " Reception commande STATUS\n"), std::string::npos);
    EXPECT_EQ(Log(OtherCategory()), "");
    EXPECT_EQ(server_->categorie(), Tls() ? 1 : 2);
}

// The catch-all selects no category, traces nothing and leaves the icon alone.
TEST_P(ServerFrameTest, CatchAllTracesNothing)
{
    Start();
    EXPECT_EQ(Get("/orvane/x?SERVEUR=http://a/&ALEA=00", Tls()), kCatchAllAnswer);
    EXPECT_EQ(Log("ZELMOR"), "");
    EXPECT_EQ(Log("ZELMORNS"), "");
    EXPECT_EQ(Busy(), 0);
    EXPECT_EQ(server_->categorie(), 0);
    EXPECT_TRUE(Calls().empty());
}

// Once deactivated, every request gets no byte at all and its connection is closed.
TEST_P(ServerFrameTest, DeactivatedServerAnswersNothing)
{
    Start();
    server_->activer(false);
    for (const char* target : {"/status", "/orvane/x", "/nothing"}) {
        const testsupport::RawAnswer answer = Send("GET", target, Tls());
        EXPECT_TRUE(answer.closed) << target << " " << answer.error;
        EXPECT_EQ(answer.bytes, "") << target;
    }
    EXPECT_EQ(Send("PUT", "/x", Tls()).bytes, "");
    EXPECT_EQ(Log("MAIN"), "INFO     MAIN Desactivation du serveur Zelmor\n");
    EXPECT_EQ(Log(Category()), "");
    EXPECT_EQ(Busy(), 0);
    EXPECT_TRUE(server_->attendreRequetes(std::chrono::milliseconds(0))); // none was counted
}

// A request inside a route when the server is deactivated ("Arrêter") is waited for, at
// most for the time given, and still gets its whole answer.
TEST_P(ServerFrameTest, DeactivationWaitsForTheRequestsInsideARoute)
{
    using namespace std::chrono_literals;
    testsupport::KarvoScript script;
    script.pauseMasque = 800ms;
    Script(script);
    Start();
    EXPECT_TRUE(server_->attendreRequetes(0ms));
    std::string page;
    std::thread request([&] { page = Get("/orvane?SERVEUR=http://a/&ALEA=00", Tls()); });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (Busy() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    server_->activer(false);
    EXPECT_FALSE(server_->attendreRequetes(100ms));
    EXPECT_TRUE(server_->attendreRequetes(10s));
    request.join();
    EXPECT_NE(page.find("value=\"JETON-BASE64\""), std::string::npos) << page;
    EXPECT_EQ(Idle(), std::vector<int>{0});
}

// A request that passed the gate but has not reached its route yet when the server is
// deactivated ("Arrêter") is waited for as well, and gets its whole answer.
TEST_P(ServerFrameTest, DeactivationWaitsForARequestBetweenTheGateAndItsRoute)
{
    using namespace std::chrono_literals;
    std::promise<void> admitted;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    onAdmitted_ = [&] {
        if (!first.exchange(false)) return;
        admitted.set_value();
        released.wait();
    };
    Start();
    std::string page;
    std::thread request([&] { page = Get("/version", Tls()); });
    EXPECT_EQ(admitted.get_future().wait_for(10s), std::future_status::ready);
    server_->activer(false);
    EXPECT_FALSE(server_->attendreRequetes(100ms));
    EXPECT_EQ(Busy(), 0); // still before its route
    release.set_value();
    EXPECT_TRUE(server_->attendreRequetes(10s));
    request.join();
    EXPECT_EQ(page, testsupport::MessagePage("zelmor 5.09.03"));
}

// Until the start-up opens the gate, requests are refused with 503 and reach nothing.
TEST_P(ServerFrameTest, RequestsBeforeTheGateOpensGet503)
{
    Start(false);
    for (const char* target : {"/version", "/nothing"}) {
        const testsupport::RawAnswer answer = Send("GET", target, Tls());
        EXPECT_EQ(answer.bytes, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            << target;
    }
    EXPECT_EQ(Log(Category()), "");
    EXPECT_TRUE(server_->attendreRequetes(std::chrono::milliseconds(0))); // none was counted
    server_->ouvrir();
    EXPECT_EQ(Get("/version", Tls()), testsupport::MessagePage("zelmor 5.09.03"));
}

INSTANTIATE_TEST_SUITE_P(Transports, ServerFrameTest, ::testing::Values(false, true), Transport);

using ServerTlsTest = testsupport::ServerTest;

// The pass phrase from the settings' file opens the encrypted key; a browser-like client
// trusting the certificate talks to the server.
TEST_F(ServerTlsTest, PassPhraseFromTheFileStartsTls)
{
    Start();
    const auto answer =
        testsupport::HttpGet("https://127.0.0.1:" + std::to_string(Port(true)) + "/version", settings_.certificate);
    EXPECT_EQ(answer.status, 200) << answer.error;
    EXPECT_NE(answer.body.find("zelmor 5.09.03"), std::string::npos);
}

// Without a pass-phrase file, the product's own pass phrase still opens the files made for it.
TEST_F(ServerTlsTest, DefaultPassPhraseWithoutAFile)
{
    testsupport::WriteTestCertificate(settings_.certificate, "Q83_kpv#");
    settings_.keyPassphraseFile.clear();
    Start();
    EXPECT_EQ(Get("/version", true), testsupport::MessagePage("zelmor 5.09.03"));
}

// A wrong pass phrase stops the start with CivetException.
TEST_F(ServerTlsTest, WrongPassPhraseRaisesCivetException)
{
    testsupport::TempDir other;
    settings_.keyPassphraseFile = other.Write("passphrase", "not the pass phrase\n");
    ::chmod(settings_.keyPassphraseFile.c_str(), 0600);
    EXPECT_THROW(Start(), CivetException);
}

// A pass phrase longer than the TLS library's buffer is never copied into it: the key does not open.
TEST_F(ServerTlsTest, PassPhraseLongerThanTheBufferIsNotCopied)
{
    const std::string longPhrase(1024, 'k');
    testsupport::WriteTestCertificate(settings_.certificate, longPhrase);
    testsupport::TempDir other;
    settings_.keyPassphraseFile = other.Write("passphrase", longPhrase);
    ::chmod(settings_.keyPassphraseFile.c_str(), 0600);
    EXPECT_THROW(Start(), CivetException);
}

// The certificate file (it holds the key) and the pass-phrase file must be private to their owner.
TEST_F(ServerTlsTest, FilesReadableByOthersAreRefusedAtStart)
{
    const struct {
        bool certificate;
        mode_t mode;
    } cases[] = {{true, 0640}, {true, 0604}, {false, 0640}, {false, 0644}};
    for (const auto& c : cases) {
        const std::string& file = c.certificate ? settings_.certificate : settings_.keyPassphraseFile;
        ::chmod(settings_.certificate.c_str(), 0600);
        ::chmod(settings_.keyPassphraseFile.c_str(), 0600);
        ::chmod(file.c_str(), c.mode);
        try {
            Start();
            ADD_FAILURE() << file << " with mode " << std::oct << c.mode << " was accepted";
            server_.reset();
        } catch (const CivetException& e) {
            const std::string reason = e.what();
            EXPECT_NE(reason.find(file), std::string::npos) << reason;
            EXPECT_NE(reason.find("lisible par le groupe ou les autres utilisateurs"), std::string::npos) << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        }
    }
}

// A missing certificate is named in the reason, instead of the embedded server's generic text.
TEST_F(ServerTlsTest, MissingCertificateIsNamed)
{
    settings_.certificate = dir_.File("absent.pem");
    try {
        Start();
        ADD_FAILURE() << "started without a certificate";
    } catch (const CivetException& e) {
        EXPECT_NE(std::string(e.what()).find(settings_.certificate), std::string::npos) << e.what();
    }
}

// The document root is the service's own folder, owner-only.
TEST_F(ServerTlsTest, DocumentRootIsAPrivateFolder)
{
    Start();
    struct stat status {};
    ASSERT_EQ(::stat((ConfigDir() + "/www").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}
