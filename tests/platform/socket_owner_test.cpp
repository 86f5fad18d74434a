// The owner of the other end of a loopback connection, from the kernel's socket table:
// the account that made the client's socket, nothing for a TIME_WAIT entry or an unknown
// pair, through the netlink lookup and through the /proc tables alike.
#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/user_socket.h"

namespace {

using platform::SocketOwner;
using platform::SocketOwnerState;
using platform::TcpEndpoint;

constexpr uid_t kOtherUser = 65534; // nobody

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

uint16_t LocalPort(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                              : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
}

// A listener on 127.0.0.1 and one connection to it from `client` (a fresh socket when -1).
struct Connection {
    Fd listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    Fd client;
    Fd server;
    uint16_t serverPort = 0;
    uint16_t clientPort = 0;

    explicit Connection(int clientFd = -1, int family = AF_INET)
        : client(clientFd >= 0 ? clientFd : ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener.fd, 4), 0);
        serverPort = LocalPort(listener.fd);
        if (family == AF_INET6) {
            sockaddr_in6 mapped{};
            mapped.sin6_family = AF_INET6;
            mapped.sin6_port = htons(serverPort);
            ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr);
            EXPECT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&mapped), sizeof mapped), 0);
        } else {
            address.sin_port = htons(serverPort);
            EXPECT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        server.fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(server.fd, 0);
        clientPort = LocalPort(client.fd);
    }
    TcpEndpoint ClientEnd() const { return {"127.0.0.1", clientPort}; }
    TcpEndpoint ServerEnd() const { return {"127.0.0.1", serverPort}; }
};

using Lookup = SocketOwner (*)(const TcpEndpoint&, const TcpEndpoint&);

struct Way {
    const char* name;
    Lookup lookup;
};

SocketOwner InProc(const TcpEndpoint& local, const TcpEndpoint& remote)
{
    return platform::FindTcpSocketOwnerInProc(local, remote);
}

// Takes the netlink way out for its life.
struct NetlinkUnavailable {
    NetlinkUnavailable() { platform::SetNetlinkUnavailableForTests(true); }
    ~NetlinkUnavailable() { platform::SetNetlinkUnavailableForTests(false); }
    NetlinkUnavailable(const NetlinkUnavailable&) = delete;
    NetlinkUnavailable& operator=(const NetlinkUnavailable&) = delete;
};

// The combined lookup on a machine whose kernel cannot answer through netlink: the /proc
// tables must answer in its place.
SocketOwner EitherWithoutNetlink(const TcpEndpoint& local, const TcpEndpoint& remote)
{
    const NetlinkUnavailable unavailable;
    EXPECT_EQ(platform::FindTcpSocketOwnerByNetlink(local, remote).state, SocketOwnerState::Unknown);
    return platform::FindTcpSocketOwner(local, remote);
}

const Way kWays[] = {
    {"Netlink", platform::FindTcpSocketOwnerByNetlink},
    {"Proc", InProc},
    {"Either", platform::FindTcpSocketOwner},
    {"EitherWithoutNetlink", EitherWithoutNetlink},
};

class SocketOwnerTest : public ::testing::TestWithParam<Way> {
protected:
    SocketOwner Find(const TcpEndpoint& local, const TcpEndpoint& remote) const
    {
        return GetParam().lookup(local, remote);
    }
};

std::string WayName(const ::testing::TestParamInfo<Way>& info)
{
    return info.param.name;
}

} // namespace

// The client's socket of a connection this process made is ours; the server's own
// accepted socket, looked up from its side, is ours too.
TEST_P(SocketOwnerTest, OwnConnectionIsOurs)
{
    const Connection connection;
    const SocketOwner owner = Find(connection.ClientEnd(), connection.ServerEnd());
    EXPECT_EQ(owner.state, SocketOwnerState::Owned);
    EXPECT_EQ(owner.uid, ::geteuid());
    const SocketOwner accepted = Find(connection.ServerEnd(), connection.ClientEnd());
    EXPECT_EQ(accepted.state, SocketOwnerState::Owned);
    EXPECT_EQ(accepted.uid, ::geteuid());
}

// A socket another account made keeps that account as its owner, also when this process
// connects and uses it.
TEST_P(SocketOwnerTest, AnotherAccountsSocketNamesIt)
{
    if (::geteuid() != 0) GTEST_SKIP() << "making a socket as another user needs root";
    const int foreign = testsupport::SocketOfUser(kOtherUser, AF_INET);
    ASSERT_GE(foreign, 0);
    const Connection connection(foreign);
    const SocketOwner owner = Find(connection.ClientEnd(), connection.ServerEnd());
    EXPECT_EQ(owner.state, SocketOwnerState::Owned);
    EXPECT_EQ(owner.uid, kOtherUser);
}

// An IPv6 socket connected to 127.0.0.1 (::ffff:127.0.0.1) is found under the IPv4 pair
// that the server sees.
TEST_P(SocketOwnerTest, MappedIpv6SocketIsFoundByItsIpv4Pair)
{
    if (::geteuid() != 0) GTEST_SKIP() << "making a socket as another user needs root";
    const int foreign = testsupport::SocketOfUser(kOtherUser, AF_INET6);
    ASSERT_GE(foreign, 0);
    const Connection connection(foreign, AF_INET6);
    const SocketOwner owner = Find(connection.ClientEnd(), connection.ServerEnd());
    EXPECT_EQ(owner.state, SocketOwnerState::Owned);
    EXPECT_EQ(owner.uid, kOtherUser);
}

// A client that closed first leaves a TIME_WAIT entry, which has no owner.
TEST_P(SocketOwnerTest, TimeWaitHasNoOwner)
{
    Connection connection;
    const TcpEndpoint client = connection.ClientEnd();
    ::close(connection.client.fd);
    connection.client.fd = -1;
    char byte;
    EXPECT_EQ(::recv(connection.server.fd, &byte, 1, 0), 0); // the client's FIN
    ::close(connection.server.fd);
    connection.server.fd = -1;
    SocketOwner owner;
    for (int i = 0; i < 100; ++i) { // the server's FIN reaches the client
        owner = Find(client, connection.ServerEnd());
        if (owner.state == SocketOwnerState::TimeWait) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(owner.state, SocketOwnerState::TimeWait);
    EXPECT_EQ(owner.uid, 0U);
}

// A pair nobody has is not found, also when a listener holds the first port (the
// kernel's exact lookup falls back to listeners) or the second.
TEST_P(SocketOwnerTest, UnknownPairIsNotFound)
{
    const Connection connection;
    const Connection other;
    const struct {
        TcpEndpoint local;
        TcpEndpoint remote;
    } cases[] = {
        {other.ServerEnd(), connection.ServerEnd()},
        {connection.ClientEnd(), other.ServerEnd()},
        {{"127.0.0.2", connection.clientPort}, connection.ServerEnd()},
        {connection.ClientEnd(), {"127.0.0.2", connection.serverPort}},
    };
    for (const auto& c : cases) {
        const SocketOwner owner = Find(c.local, c.remote);
        EXPECT_EQ(owner.state, SocketOwnerState::NotFound)
            << c.local.address << ":" << c.local.port << " -> " << c.remote.address << ":" << c.remote.port;
    }
}

// What is not an address cannot be looked up.
TEST_P(SocketOwnerTest, NonAddressIsUnknown)
{
    const Connection connection;
    for (const std::string text : {"", "localhost", "127.0.0.1:80", "::1 "}) {
        EXPECT_EQ(Find({text, connection.clientPort}, connection.ServerEnd()).state, SocketOwnerState::Unknown) << text;
        EXPECT_EQ(Find(connection.ClientEnd(), {text, connection.serverPort}).state, SocketOwnerState::Unknown) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, SocketOwnerTest, ::testing::ValuesIn(kWays), WayName);

// Tables that cannot be read are no answer; a line longer than the reader's buffer, or
// one cut short, is skipped and the lines after it still count.
TEST(SocketOwnerProcTable, ReadsOnlyWhatItCanAndSkipsOddLines)
{
    const testsupport::TempDir dir;
    const TcpEndpoint client{"127.0.0.1", 0xB2C8};
    const TcpEndpoint server{"127.0.0.1", 0x4E22};
    EXPECT_EQ(platform::FindTcpSocketOwnerInProc(client, server, dir.path()).state, SocketOwnerState::Unknown);

    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const std::string odd =
        "   0: 0100007F:B2C8 " + std::string(600, 'A') + " 01 0:0 0:0 0 1001\n" + "   1: 0100007F:B2C8 0100007F:4E22\n";
    const std::string entry = "   2: 0100007F:B2C8 0100007F:4E22 01 00000000:00000000 00:00000000 00000000  1234 "
                              "       0 5678 1 0000000000000000 20 4 30 10 -1\n";
    dir.Write("tcp", header + odd + entry);
    const SocketOwner owner = platform::FindTcpSocketOwnerInProc(client, server, dir.path());
    EXPECT_EQ(owner.state, SocketOwnerState::Owned);
    EXPECT_EQ(owner.uid, 1234U);
    EXPECT_EQ(platform::FindTcpSocketOwnerInProc(server, client, dir.path()).state, SocketOwnerState::NotFound);
}
