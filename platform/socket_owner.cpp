#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// An address in the kernel's form: family and 16 bytes (an IPv4 address in the first 4).
struct RawAddress {
    int family = 0;
    unsigned char bytes[16] = {};
};

bool Parse(const std::string& text, RawAddress& address)
{
    if (::inet_pton(AF_INET, text.c_str(), address.bytes) == 1) {
        address.family = AF_INET;
        return true;
    }
    if (::inet_pton(AF_INET6, text.c_str(), address.bytes) != 1) return false;
    address.family = AF_INET6;
    if (std::memcmp(address.bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) {
        // An IPv6 socket on an IPv4 connection: the kernel looks it up by its IPv4 pair.
        std::memmove(address.bytes, address.bytes + 12, 4);
        std::memset(address.bytes + 4, 0, 12);
        address.family = AF_INET;
    }
    return true;
}

bool ParsePair(const TcpEndpoint& local, const TcpEndpoint& remote, RawAddress& l, RawAddress& r)
{
    return Parse(local.address, l) && Parse(remote.address, r) && l.family == r.family;
}

SocketOwner Answer(SocketOwnerState state, uid_t uid = 0)
{
    return SocketOwner{state, uid};
}

// What one table entry says: TIME_WAIT has no owner; a listener or a half-open request
// is not the connected socket asked for.
SocketOwner FromState(unsigned state, uid_t uid)
{
    if (state == TCP_TIME_WAIT) return Answer(SocketOwnerState::TimeWait);
    if (state == TCP_LISTEN || state == TCP_SYN_RECV || state == 12 /* TCP_NEW_SYN_RECV */)
        return Answer(SocketOwnerState::NotFound);
    return Answer(SocketOwnerState::Owned, uid);
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// --- the socket-diagnostics netlink interface: one exact lookup -------------------------

// `found` (an entry's address, in its family) is `address`; `mapped`: the entry is an
// IPv6 socket and `address` the IPv4 address it is connected through.
bool SameAddress(const uint32_t (&found)[4], const RawAddress& address, bool mapped)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(found);
    if (mapped) return std::memcmp(bytes, kMappedPrefix, 12) == 0 && std::memcmp(bytes + 12, address.bytes, 4) == 0;
    return std::memcmp(bytes, address.bytes, address.family == AF_INET ? 4 : 16) == 0;
}

SocketOwner AskNetlinkOnce(int fd, uint32_t sequence, const RawAddress& l, uint16_t localPort, const RawAddress& r,
                           uint16_t remotePort)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // no NLM_F_DUMP: this one pair only
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = static_cast<uint8_t>(l.family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    inet_diag_sockid& id = message.request.id;
    id.idiag_sport = htons(localPort);
    id.idiag_dport = htons(remotePort);
    std::memcpy(id.idiag_src, l.bytes, sizeof id.idiag_src);
    std::memcpy(id.idiag_dst, r.bytes, sizeof id.idiag_dst);
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof message))
        return Answer(SocketOwnerState::Unknown);

    alignas(nlmsghdr) char buffer[8192];
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    if (received <= 0) return Answer(SocketOwnerState::Unknown);
    const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
    if (!NLMSG_OK(reply, static_cast<unsigned>(received)) || reply->nlmsg_seq != sequence)
        return Answer(SocketOwnerState::Unknown);
    if (reply->nlmsg_type == NLMSG_ERROR) {
        if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return Answer(SocketOwnerState::Unknown);
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
        return Answer(error->error == -ENOENT ? SocketOwnerState::NotFound : SocketOwnerState::Unknown);
    }
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return Answer(SocketOwnerState::Unknown);
    const auto* entry = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
    // Without an established match the kernel's lookup falls back to a listener on the
    // local port: only the very pair asked for counts.
    // An IPv6 socket found under an IPv4 pair names its ends ::ffff:a.b.c.d.
    const inet_diag_sockid& found = entry->id;
    const bool mapped = l.family == AF_INET && entry->idiag_family == AF_INET6;
    if (found.idiag_sport != id.idiag_sport || found.idiag_dport != id.idiag_dport ||
        !SameAddress(found.idiag_src, l, mapped) || !SameAddress(found.idiag_dst, r, mapped))
        return Answer(SocketOwnerState::NotFound);
    return FromState(entry->idiag_state, static_cast<uid_t>(entry->idiag_uid));
}

// This thread's netlink socket, kept for its next lookups: making and binding one per
// lookup costs more than the lookup, and serialises the server's workers in the kernel.
struct NetlinkSocket {
    int fd = -1;
    uint32_t sequence = 0;
    ~NetlinkSocket() { Close(); }
    void Close()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    bool Open()
    {
        if (fd >= 0) return true;
        fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (fd < 0) return false;
        // The kernel answers while the request is sent; the time-out only bounds a surprise.
        const timeval timeout{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return true;
    }
};
thread_local NetlinkSocket t_netlink;

// Read by every worker's lookup, set by a test: atomic.
std::atomic<bool> g_netlinkUnavailable{false};

SocketOwner AskNetlink(const RawAddress& l, uint16_t localPort, const RawAddress& r, uint16_t remotePort)
{
    NetlinkSocket& socket = t_netlink;
    if (!socket.Open()) return Answer(SocketOwnerState::Unknown);
    const SocketOwner owner = AskNetlinkOnce(socket.fd, ++socket.sequence, l, localPort, r, remotePort);
    // A socket that failed once may hold a late answer: the next lookup starts afresh.
    if (owner.state == SocketOwnerState::Unknown) socket.Close();
    return owner;
}

// --- the text tables under /proc/net ----------------------------------------------------

// An address and port as the tables write them: each 32-bit word of the address in the
// machine's order, in upper-case hexadecimal, then ':' and the port.
std::string TableEndpoint(const unsigned char* bytes, std::size_t size, uint16_t port)
{
    std::string text;
    char word[16];
    for (std::size_t i = 0; i < size; i += 4) {
        uint32_t value = 0;
        std::memcpy(&value, bytes + i, 4);
        std::snprintf(word, sizeof word, "%08" PRIX32, value);
        text += word;
    }
    std::snprintf(word, sizeof word, ":%04X", static_cast<unsigned>(port));
    return text + word;
}

// Searches one table; Unknown when it cannot be read, NotFound when no line has the pair.
SocketOwner SearchTable(const std::string& path, const std::string& local, const std::string& remote)
{
    std::FILE* table = std::fopen(path.c_str(), "re");
    if (table == nullptr) return Answer(SocketOwnerState::Unknown);
    SocketOwner owner = Answer(SocketOwnerState::NotFound);
    // sl local rem st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    char line[512];
    char localField[64];
    char remoteField[64];
    unsigned state = 0;
    unsigned long uid = 0;
    while (std::fgets(line, sizeof line, table) != nullptr) {
        if (std::sscanf(line, " %*s %63s %63s %x %*s %*s %*s %lu", localField, remoteField, &state, &uid) != 4)
            continue;
        if (local == localField && remote == remoteField) {
            owner = FromState(state, static_cast<uid_t>(uid));
            break;
        }
    }
    std::fclose(table);
    return owner;
}

} // namespace

SocketOwner FindTcpSocketOwnerByNetlink(const TcpEndpoint& local, const TcpEndpoint& remote)
{
    RawAddress l;
    RawAddress r;
    if (!ParsePair(local, remote, l, r)) return Answer(SocketOwnerState::Unknown);
    if (g_netlinkUnavailable.load(std::memory_order_relaxed)) return Answer(SocketOwnerState::Unknown);
    return AskNetlink(l, local.port, r, remote.port);
}

SocketOwner FindTcpSocketOwnerInProc(const TcpEndpoint& local, const TcpEndpoint& remote, const std::string& procNet)
{
    RawAddress l;
    RawAddress r;
    if (!ParsePair(local, remote, l, r)) return Answer(SocketOwnerState::Unknown);
    if (l.family == AF_INET6)
        return SearchTable(procNet + "/tcp6", TableEndpoint(l.bytes, 16, local.port),
                           TableEndpoint(r.bytes, 16, remote.port));
    SocketOwner owner =
        SearchTable(procNet + "/tcp", TableEndpoint(l.bytes, 4, local.port), TableEndpoint(r.bytes, 4, remote.port));
    if (owner.state != SocketOwnerState::NotFound && owner.state != SocketOwnerState::Unknown) return owner;
    // An IPv6 socket on an IPv4 connection is listed in the IPv6 table, under ::ffff:a.b.c.d.
    unsigned char mappedLocal[16];
    unsigned char mappedRemote[16];
    std::memcpy(mappedLocal, kMappedPrefix, 12);
    std::memcpy(mappedRemote, kMappedPrefix, 12);
    std::memcpy(mappedLocal + 12, l.bytes, 4);
    std::memcpy(mappedRemote + 12, r.bytes, 4);
    const SocketOwner mapped = SearchTable(procNet + "/tcp6", TableEndpoint(mappedLocal, 16, local.port),
                                           TableEndpoint(mappedRemote, 16, remote.port));
    if (mapped.state != SocketOwnerState::NotFound && mapped.state != SocketOwnerState::Unknown) return mapped;
    // Not found in a table that was read is an answer; two unreadable tables are not.
    return owner.state == SocketOwnerState::Unknown && mapped.state == SocketOwnerState::Unknown
               ? owner
               : Answer(SocketOwnerState::NotFound);
}

void SetNetlinkUnavailableForTests(bool unavailable)
{
    g_netlinkUnavailable.store(unavailable, std::memory_order_relaxed);
}

SocketOwner FindTcpSocketOwner(const TcpEndpoint& local, const TcpEndpoint& remote)
{
    const SocketOwner owner = FindTcpSocketOwnerByNetlink(local, remote);
    return owner.state != SocketOwnerState::Unknown ? owner : FindTcpSocketOwnerInProc(local, remote);
}

} // namespace platform
