// The owner check of one request, from the addresses the embedded server gives: the
// service's own socket passes, another account's is named by its uid, and a pair with no
// socket, a TIME_WAIT entry, or an address that is none, has no owner.
#include "service/http/peer_check.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/socket_owner.h"
#include "tests/support/user_socket.h"

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

int PortOf(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// A listener on the listeners' address and a connection to it from `client`.
struct Connection {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int client;
    int accepted = -1;
    mg_request_info info{};

    explicit Connection(int clientFd) : client(clientFd)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, zelmor::kAdresseEcoute, &address.sin_addr);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        address.sin_port = htons(static_cast<uint16_t>(PortOf(listener)));
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::strcpy(info.remote_addr, "127.0.0.1");
        info.remote_port = PortOf(client);
        info.server_port = PortOf(listener);
    }
    ~Connection()
    {
        for (const int fd : {listener, client, accepted})
            if (fd >= 0) ::close(fd);
    }
};

} // namespace

TEST(PeerCheck, OnlyTheServicesOwnSocketPasses)
{
    Connection own(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(zelmor::RefusProprietaire(own.info, ::geteuid()), "");
    EXPECT_EQ(zelmor::RefusProprietaire(own.info, ::geteuid() + 1),
              "connexion d'un autre utilisateur (uid " + std::to_string(::geteuid()) + ")");

    mg_request_info gone = own.info;
    gone.remote_port = own.info.server_port; // the listener's port: no such connection
    EXPECT_EQ(zelmor::RefusProprietaire(gone, ::geteuid()),
              "proprietaire de la connexion introuvable (127.0.0.1:" + std::to_string(gone.remote_port) + ")");
    mg_request_info notAnAddress = own.info;
    std::strcpy(notAnAddress.remote_addr, "nowhere");
    EXPECT_EQ(zelmor::RefusProprietaire(notAnAddress, ::geteuid()),
              "proprietaire de la connexion introuvable (nowhere:" + std::to_string(own.info.remote_port) + ")");

    if (::geteuid() != 0) return; // another account's socket needs root
    Connection foreign(testsupport::SocketOfUser(kOtherUser, AF_INET));
    EXPECT_EQ(zelmor::RefusProprietaire(foreign.info, ::geteuid()), "connexion d'un autre utilisateur (uid 65534)");
}

// A client that closed first leaves only a TIME_WAIT entry, which the kernel gives uid 0:
// it has no owner, also for a service running as root.
TEST(PeerCheck, TimeWaitEntryHasNoOwner)
{
    Connection closed(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ::close(closed.client);
    closed.client = -1;
    char byte;
    EXPECT_EQ(::recv(closed.accepted, &byte, 1, 0), 0); // the client's FIN
    ::close(closed.accepted);
    closed.accepted = -1;
    const platform::TcpEndpoint client{"127.0.0.1", static_cast<uint16_t>(closed.info.remote_port)};
    const platform::TcpEndpoint server{"127.0.0.1", static_cast<uint16_t>(closed.info.server_port)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    platform::SocketOwner entry = platform::FindTcpSocketOwner(client, server);
    while (entry.state != platform::SocketOwnerState::TimeWait && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the server's FIN reaches the client
        entry = platform::FindTcpSocketOwner(client, server);
    }
    ASSERT_EQ(entry.state, platform::SocketOwnerState::TimeWait);

    for (const uid_t service : {::geteuid(), uid_t{0}})
        EXPECT_EQ(zelmor::RefusProprietaire(closed.info, service),
                  "proprietaire de la connexion introuvable (127.0.0.1:" + std::to_string(closed.info.remote_port) +
                      ")")
            << "service uid " << service;
}
