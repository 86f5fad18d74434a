// What the embedded server holds back for the service, over real sockets and TLS: idle
// connections give their worker back after request_timeout, a request body is never read
// (a client dripping one holds no worker), TLS 1.2 offers only
// forward-secret AEAD suites (checked with the openssl command-line client), the error log
// stays owner-only, and the request trace never shows an AUTH value.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/service/support/server_fixture.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ReadFile;

// A TCP connection that sends nothing.
class IdleConnection {
public:
    explicit IdleConnection(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~IdleConnection()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    IdleConnection(const IdleConnection&) = delete;
    IdleConnection& operator=(const IdleConnection&) = delete;
    bool connected() const { return connected_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// A connection that sends a request announcing a large body, then that body one byte a
// second from its own thread, and keeps what the server answers until it closes.
class DrippingConnection {
public:
    DrippingConnection(int port, bool tls, std::string head) : head_(std::move(head))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0) return;
        // A handshake no worker takes up fails instead of waiting for good.
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        if (tls) {
            context_ = SSL_CTX_new(TLS_client_method());
            SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr); // the test's own certificate
            ssl_ = SSL_new(context_);
            SSL_set_fd(ssl_, fd_);
            if (SSL_connect(ssl_) != 1) return;
        }
        if (!Write(head_.data(), head_.size())) return;
        // From here on nothing waits on the server (a TLS record that holds no answer, a
        // session ticket, must not stop the drip).
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        connected_ = true;
        thread_ = std::thread([this] { Drip(); });
    }
    ~DrippingConnection()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (ssl_ != nullptr) SSL_free(ssl_);
        if (context_ != nullptr) SSL_CTX_free(context_);
        if (fd_ >= 0) ::close(fd_);
    }
    DrippingConnection(const DrippingConnection&) = delete;
    DrippingConnection& operator=(const DrippingConnection&) = delete;

    bool connected() const { return connected_; }
    bool closed() const { return closed_; }
    int bytesDripped() const { return dripped_; }
    std::string answer()
    {
        std::lock_guard lock(mutex_);
        return answer_;
    }
    const std::string& head() const { return head_; }

private:
    bool Write(const char* data, std::size_t size)
    {
        if (ssl_ != nullptr) return SSL_write(ssl_, data, static_cast<int>(size)) == static_cast<int>(size);
        return ::send(fd_, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }

    // Reads what is there; false once the server closed the connection.
    bool Read()
    {
        char buffer[4096];
        if (ssl_ != nullptr) {
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0) return SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ;
            Keep(buffer, n);
            return true;
        }
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        Keep(buffer, static_cast<int>(n));
        return true;
    }
    void Keep(const char* data, int size)
    {
        std::lock_guard lock(mutex_);
        answer_.append(data, static_cast<std::size_t>(size));
    }

    void Drip()
    {
        auto next = std::chrono::steady_clock::now() + 1s;
        while (!stop_) {
            pollfd entry{fd_, POLLIN, 0};
            if ((ssl_ != nullptr && SSL_pending(ssl_) > 0) || ::poll(&entry, 1, 100) > 0) {
                if (!Read()) break;
                continue;
            }
            if (std::chrono::steady_clock::now() < next) continue;
            next += 1s;
            if (Write("x", 1)) ++dripped_;
        }
        closed_ = !stop_;
    }

    std::string head_;
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int> dripped_{0};
    std::mutex mutex_;
    std::string answer_;
    std::thread thread_;
};

// A write to a connection the server closed must fail, not end the test.
class IgnoredSigpipe {
public:
    IgnoredSigpipe()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
    IgnoredSigpipe(const IgnoredSigpipe&) = delete;
    IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

private:
    struct sigaction previous_ {};
};

struct CommandResult {
    int status = -1; // exit code, -1 when it did not end normally
    std::string output;
};

CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

class ServerLimitsTest : public testsupport::ServerTest {
protected:
    // The certificate the development CA issues is RSA: the TLS 1.2 suites in question
    // (static RSA, ECDHE-RSA) need an RSA key.
    void UseRsaCertificate()
    {
        const std::string key = dir_.File("rsa-key.pem");
        const std::string certificate = dir_.File("rsa-cert.pem");
        const CommandResult made =
            RunCommand("openssl req -x509 -newkey rsa:2048 -sha256 -days 1 -subj '/CN=Cordalis test' -addext "
                       "subjectAltName=IP:127.0.0.1 -passout 'pass:" +
                       std::string(testsupport::kTestPassPhrase) + "' -keyout " + key + " -out " + certificate);
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string pem = dir_.Write("rsa-zelmor.pem", ReadFile(certificate) + ReadFile(key));
        ::chmod(pem.c_str(), 0600);
        settings_.certificate = pem;
    }

    // openssl s_client against the TLS listener with `options`: its exit code and output.
    CommandResult Handshake(const std::string& options)
    {
        return RunCommand("timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(Port(true)) + " " +
                          options + " </dev/null");
    }

    mode_t ErrorLogMode() const
    {
        struct stat status {};
        if (::stat(settings_.errorLog.c_str(), &status) != 0) return 0;
        return status.st_mode & 07777;
    }
};

// With five workers and a 2-second request time-out, eight connections opened and left
// idle hold no worker for long: "/version" is answered within 4 seconds, on either port
// (over TLS the idle connections never begin their handshake).
TEST_F(ServerLimitsTest, IdleConnectionsFreeTheirWorkersAfterTheRequestTimeout)
{
    settings_.threads = 5;
    settings_.requestTimeout = 2;
    Start();
    for (const bool tls : {false, true}) {
        std::vector<std::unique_ptr<IdleConnection>> idle;
        for (int i = 0; i < 8; ++i) {
            idle.push_back(std::make_unique<IdleConnection>(Port(tls)));
            ASSERT_TRUE(idle.back()->connected());
        }
        // Connected, they are in the listener's queue ahead of the request below, which the
        // server accepts and hands to a worker after them.
        const auto start = std::chrono::steady_clock::now();
        const testsupport::RawAnswer answer = Send("GET", "/version", tls);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(answer.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << (tls ? "TLS: " : "HTTP: ") << answer.error;
        EXPECT_LT(elapsed, 4s) << (tls ? "TLS" : "HTTP") << " answered after "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    }
}

// A request that announces a body gets its answer at once, and its connection is closed
// without the body being read: with four workers and a 2-second request time-out, five
// connections dripping a 100-MB body a byte a second (each gap under the time-out) each
// get their own answer (the route's refusal of POST, the catch-all page, the gate's 405
// and 403, a GET's page) and are closed, and "/version" is answered within 6 seconds, on
// either port.
TEST_F(ServerLimitsTest, AnnouncedBodiesAreNeverReadAndHoldNoWorker)
{
    const IgnoredSigpipe ignoredSigpipe;
    settings_.threads = 4;
    settings_.requestTimeout = 2;
    Start();
    for (const bool tls : {false, true}) {
        const std::string port = std::to_string(Port(tls));
        const std::string body = "Content-Length: 100000000\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n";
        const struct {
            std::string head;
            std::string answer; // the whole answer, or its beginning when it ends with "..."
        } cases[] = {
            {"POST /version HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + body,
             "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
            {"POST /nothing HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + body, testsupport::kCatchAllAnswer},
            {"PUT /version HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + body,
             "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, POST\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
            {"POST /version HTTP/1.1\r\nHost: rebind.attacker.example:" + port + "\r\n" + body,
             "HTTP/1.1 403 Forbidden\r\n..."},
            {"GET /version HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + body,
             testsupport::MessagePage("zelmor 5.09.03")},
        };
        ASSERT_EQ(std::size(cases), static_cast<std::size_t>(settings_.threads + 1));
        std::vector<std::unique_ptr<DrippingConnection>> flood;
        for (const auto& c : cases) {
            flood.push_back(std::make_unique<DrippingConnection>(Port(tls), tls, c.head));
            ASSERT_TRUE(flood.back()->connected()) << c.head;
        }
        // The workers have taken them: each is answered and closed, or, held by a server that
        // reads its body, has begun its drip.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline &&
               !std::all_of(flood.begin(), flood.end(),
                            [](const auto& c) { return c->closed() || c->bytesDripped() > 0; }))
            std::this_thread::sleep_for(10ms);
        const auto start = std::chrono::steady_clock::now();
        const testsupport::RawAnswer answer = Send("GET", "/version", tls);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(answer.bytes, testsupport::MessagePage("zelmor 5.09.03"))
            << (tls ? "TLS: " : "HTTP: ") << answer.error;
        EXPECT_LT(elapsed, 6s) << (tls ? "TLS" : "HTTP") << " answered after "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
        for (std::size_t i = 0; i < flood.size(); ++i) {
            const std::string& expected = cases[i].answer;
            const std::string got = flood[i]->answer();
            if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
                EXPECT_EQ(got.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3))
                    << (tls ? "TLS: " : "HTTP: ") << flood[i]->head();
            else
                EXPECT_EQ(got, expected) << (tls ? "TLS: " : "HTTP: ") << flood[i]->head();
            EXPECT_TRUE(flood[i]->closed()) << (tls ? "TLS: " : "HTTP: ") << flood[i]->head();
        }
    }
}

// TLS 1.2 only with forward-secret AEAD suites; TLS 1.3 as OpenSSL has it; nothing older.
TEST_F(ServerLimitsTest, TlsSuitesAndVersions)
{
    UseRsaCertificate();
    Start();
    const struct {
        const char* options;
        bool accepted;
    } cases[] = {
        {"-tls1_2 -cipher AES128-SHA", false},
        {"-tls1_2 -cipher AES256-SHA256", false},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
        {"-tls1_3", true},
        // The client's own security level would refuse TLS 1.1 first: lower it.
        {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", false},
    };
    for (const auto& c : cases) {
        const CommandResult result = Handshake(c.options);
        if (c.accepted) {
            EXPECT_EQ(result.status, 0) << c.options << "\n" << result.output;
            EXPECT_EQ(result.output.find("Cipher is (NONE)"), std::string::npos) << c.options << "\n" << result.output;
        } else {
            EXPECT_NE(result.status, 0) << c.options << "\n" << result.output;
        }
    }
    // The server side is the one that refused: its log names the failed handshakes.
    EXPECT_NE(ReadFile(settings_.errorLog).find("sslize error"), std::string::npos) << ReadFile(settings_.errorLog);
}

// The error log is created owner-only before the server starts (an existing one is made
// so), and made again owner-only when it was deleted under the running server.
TEST_F(ServerLimitsTest, ErrorLogIsOwnerOnly)
{
    UseRsaCertificate();
    ::close(::open(settings_.errorLog.c_str(), O_WRONLY | O_CREAT, 0644));
    ::chmod(settings_.errorLog.c_str(), 0644);
    Start();
    EXPECT_EQ(ErrorLogMode(), 0600u);

    ASSERT_NE(Handshake("-tls1_2 -cipher AES128-SHA").status, 0);
    const std::string first = ReadFile(settings_.errorLog);
    // The embedded server's own layout: "[time] [error] [client <address>] <message>".
    EXPECT_EQ(first.front(), '[') << first;
    EXPECT_NE(first.find("] [error] [client "), std::string::npos) << first;
    EXPECT_NE(first.find("] sslize error: "), std::string::npos) << first;
    EXPECT_EQ(ErrorLogMode(), 0600u);

    ASSERT_EQ(::unlink(settings_.errorLog.c_str()), 0);
    ASSERT_NE(Handshake("-tls1_2 -cipher AES128-SHA").status, 0);
    EXPECT_NE(ReadFile(settings_.errorLog).find("sslize error: "), std::string::npos);
    EXPECT_EQ(ErrorLogMode(), 0600u);
}

// At DEBUG the request frame writes the whole query but the web application's session
// value: every AUTH key, whatever its case, shows "***"; no trace file holds the value.
TEST_F(ServerLimitsTest, AuthValuesAreMaskedInTheRequestTrace)
{
    Start();
    const std::string query = "SERVEUR=http://retour.invalid/&AUTH=sEcReT-1&auth=sEcReT-2&AuTh=sEcReT%2D3&AUTHX=kept";
    Get("/version?" + query);
    Get("/version?" + query, true);
    const std::string masked = "Parametres: SERVEUR=http://retour.invalid/&AUTH=***&auth=***&AuTh=***&AUTHX=kept\n";
    EXPECT_NE(Log("ZELMORNS").find("DEBUG    ZELMORNS " + masked), std::string::npos) << Log("ZELMORNS");
    EXPECT_NE(Log("ZELMOR").find("DEBUG    ZELMOR " + masked), std::string::npos) << Log("ZELMOR");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(ReadFile(entry.path().string()).find("sEcReT"), std::string::npos) << entry.path();
    }
}

} // namespace
