// What the embedded server holds back for the service, over real sockets and TLS: idle
// connections give their worker back after request_timeout, TLS 1.2 offers only
// forward-secret AEAD suites (checked with the openssl command-line client), the error log
// stays owner-only, and the request trace never shows an AUTH value.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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
        std::this_thread::sleep_for(200ms); // the workers have taken them
        const auto start = std::chrono::steady_clock::now();
        const testsupport::RawAnswer answer = Send("GET", "/version", tls);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(answer.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << (tls ? "TLS: " : "HTTP: ") << answer.error;
        EXPECT_LT(elapsed, 4s) << (tls ? "TLS" : "HTTP") << " answered after "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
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
