// Who owns the other end of a TCP connection made on this machine: a loopback port is
// open to every local account, and the kernel's socket table names the account whose
// socket connected.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

// One end of a TCP connection: an IPv4 ("127.0.0.1") or IPv6 address in text, and a port.
struct TcpEndpoint {
    std::string address;
    uint16_t port = 0;
};

enum class SocketOwnerState {
    Owned,    // a full socket (any state but TIME_WAIT); `uid` is the account that made it
    TimeWait, // only a TIME_WAIT entry: it has no owner (the tables say uid 0)
    NotFound, // no socket with exactly this pair of ends
    Unknown,  // the table could not be read (or an address is not one)
};

struct SocketOwner {
    SocketOwnerState state = SocketOwnerState::Unknown;
    uid_t uid = 0;
};

// The owner of the TCP socket whose own end is `local` and whose other end is `remote`
// (for the peer of a connection a server accepted: local = the client's address and port,
// remote = the server's). Asks the socket-diagnostics netlink interface for this one pair;
// when that interface cannot answer, reads /proc/net/tcp and /proc/net/tcp6. An IPv6
// socket connected to an IPv4 address (::ffff:a.b.c.d) is found under its IPv4 pair.
SocketOwner FindTcpSocketOwner(const TcpEndpoint& local, const TcpEndpoint& remote);

// The two ways alone (FindTcpSocketOwner takes the first, then the second when the first
// answers Unknown).
SocketOwner FindTcpSocketOwnerByNetlink(const TcpEndpoint& local, const TcpEndpoint& remote);
SocketOwner FindTcpSocketOwnerInProc(const TcpEndpoint& local, const TcpEndpoint& remote,
                                     const std::string& procNet = "/proc/net");

// While `unavailable`, the netlink way answers Unknown, so that tests reach the /proc tables.
void SetNetlinkUnavailableForTests(bool unavailable);

} // namespace platform
