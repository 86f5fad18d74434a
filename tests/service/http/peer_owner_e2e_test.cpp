// Only the service's own user is served, over real sockets and TLS: a client whose socket
// another local account made gets 403 and a WARN line naming that account on both
// transports, whatever it asks, and no card is touched; the service's own user gets the
// pages.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/service/support/server_fixture.h"
#include "tests/support/user_socket.h"

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

const std::string kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\nContent-Length: 57\r\n"
                               "Connection: close\r\n\r\n<HTML>\r\n<BODY>\r\n<H2>Acces refuse</H2>\r\n</BODY>\r\n"
                               "</HTML>\r\n";

const std::string kTokenTarget = "/orvane?SERVEUR=https://webapp.example/retour&ALEA=0102030405060708";

class PeerOwnerTest : public testsupport::ServerTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Tls() const { return GetParam(); }
    std::string Category() const { return Tls() ? "ZELMOR" : "ZELMORNS"; }
    testsupport::RawAnswer Ask(const std::string& target, int socket = -1)
    {
        return testsupport::RawExchange(Port(Tls()), Tls(), testsupport::RequestLine("GET", target, Port(Tls())), 10000,
                                        socket);
    }
};

std::string Transport(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Tls" : "Plain";
}

} // namespace

// Another account's client, over IPv4 or an IPv6 socket connected to 127.0.0.1, gets the
// 403 page for a token, the status pages and the version alike, with one WARN line
// naming its uid; the stand-in library sees no call and the tray does not animate.
TEST_P(PeerOwnerTest, AnotherAccountIsRefusedEverything)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a client of another user needs root";
    Start();
    for (const int family : {AF_INET, AF_INET6}) {
        for (const std::string& target : {kTokenTarget, std::string("/status"), std::string("/statusJSON"),
                                          std::string("/version"), std::string("/etatcarteorvane?SERVEUR=x")}) {
            testsupport::KarvoStandIn::Instance().Reset();
            const int socket = testsupport::SocketOfUser(kOtherUser, family);
            ASSERT_GE(socket, 0);
            const int busyBefore = Busy();
            const size_t logBefore = Log(Category()).size();
            const testsupport::RawAnswer answer = Ask(target, socket);
            EXPECT_EQ(answer.error, "") << target;
            EXPECT_TRUE(answer.closed) << target;
            EXPECT_EQ(answer.bytes, kForbidden) << target;
            EXPECT_TRUE(Calls().empty()) << target;
            EXPECT_EQ(Busy(), busyBefore) << target;
            EXPECT_EQ(Log(Category()).substr(logBefore),
                      "WARN     " + Category() + " Requete refusee : connexion d'un autre utilisateur (uid 65534)\n")
                << target;
        }
    }
}

// The service's own user gets its token and its pages, before and after a refusal.
TEST_P(PeerOwnerTest, OwnUserIsServed)
{
    Start();
    const std::string token = testsupport::FormPage("https://webapp.example/retour",
                                                    {{"Orvane", "JETON-BASE64"}, {"Etat", "1"}, {"Index", ""}});
    EXPECT_EQ(Ask(kTokenTarget).bytes, token);
    EXPECT_FALSE(Calls().empty());
    if (::geteuid() == 0) {
        const int socket = testsupport::SocketOfUser(kOtherUser, AF_INET);
        ASSERT_GE(socket, 0);
        EXPECT_EQ(Ask(kTokenTarget, socket).bytes, kForbidden);
    }
    testsupport::KarvoStandIn::Instance().Reset();
    EXPECT_EQ(Ask(kTokenTarget).bytes, token);
    EXPECT_EQ(Ask("/version").bytes, testsupport::MessagePage("zelmor 5.09.03"));
    EXPECT_EQ(Log(Category()).find("Requete refusee : connexion d'un autre utilisateur (uid 0)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, PeerOwnerTest, ::testing::Bool(), Transport);
