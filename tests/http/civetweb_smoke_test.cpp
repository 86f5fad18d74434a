// The embedded server answers over plain HTTP and over TLS with a certificate whose
// key is encrypted, its pass phrase given through the init_ssl call-back.
#include <CivetServer.h>
#include <openssl/ssl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/http/http_client.h"
#include "tests/http/test_certificate.h"
#include "tests/support/temp_dir.h"

namespace {

const char kPassPhrase[] = "smoke-test-pass";

class TransportHandler : public CivetHandler {
public:
    bool handleGet(CivetServer*, mg_connection* conn) override
    {
        const mg_request_info* info = mg_get_request_info(conn);
        const std::string body = std::string("hello over ") + (info->is_ssl ? "tls" : "plain");
        mg_printf(conn,
                  "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\n"
                  "Connection: close\r\n\r\n%s",
                  body.size(), body.c_str());
        return true;
    }
};

int GivePassPhrase(char* buffer, int size, int, void*)
{
    const int length = static_cast<int>(sizeof kPassPhrase - 1);
    if (length >= size) return 0;
    std::copy(kPassPhrase, kPassPhrase + length, buffer);
    return length;
}

int InitSsl(void* sslContext, void*)
{
    SSL_CTX_set_default_passwd_cb(static_cast<SSL_CTX*>(sslContext), GivePassPhrase);
    return 0; // go on: the server then loads the certificate file itself
}

} // namespace

TEST(CivetWebSmoke, AnswersOverHttpAndHttpsWithEncryptedKey)
{
    testsupport::TempDir dir;
    const std::string certificate = dir.File("server.pem");
    testsupport::WriteTestCertificate(certificate, kPassPhrase);

    const std::vector<std::string> options = {
        "listening_ports", "127.0.0.1:0,127.0.0.1:0s",
        "ssl_certificate", certificate,
        "num_threads",     "2",
        "document_root",   dir.path(),
    };
    CivetCallbacks callbacks;
    callbacks.init_ssl = InitSsl;
    TransportHandler handler; // declared before the server: it must outlive it
    CivetServer server(options, &callbacks);
    server.addHandler("/ping", handler);

    const std::vector<int> ports = server.getListeningPorts();
    ASSERT_EQ(ports.size(), 2u);
    ASSERT_NE(ports[0], 0);
    ASSERT_NE(ports[1], 0);

    const auto plain = testsupport::HttpGet("http://127.0.0.1:" + std::to_string(ports[0]) + "/ping");
    EXPECT_EQ(plain.status, 200) << plain.error;
    EXPECT_EQ(plain.body, "hello over plain");

    const auto tls = testsupport::HttpGet("https://127.0.0.1:" + std::to_string(ports[1]) + "/ping", certificate);
    EXPECT_EQ(tls.status, 200) << tls.error;
    EXPECT_EQ(tls.body, "hello over tls");
}

// A wrong pass phrase must stop the server from starting instead of serving without TLS.
TEST(CivetWebSmoke, WrongPassPhraseFailsToStart)
{
    testsupport::TempDir dir;
    const std::string certificate = dir.File("server.pem");
    testsupport::WriteTestCertificate(certificate, "another-pass-phrase");
    const std::vector<std::string> options = {"listening_ports", "127.0.0.1:0s", "ssl_certificate", certificate};
    CivetCallbacks callbacks;
    callbacks.init_ssl = InitSsl;
    EXPECT_THROW(CivetServer(options, &callbacks), CivetException);
}
