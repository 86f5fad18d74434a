/*
 * Hands the test process a socket created under another user id. SocketOfUser forks a child, which
 * drops all supplementary groups, takes a group id numerically equal to the uid, then the uid,
 * creates the socket and sends its descriptor back over a Unix socket pair as an SCM_RIGHTS
 * message. The parent receives it, reaps the child and keeps the descriptor only if the child
 * exited with status 0.
 */
#include "tests/support/user_socket.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace testsupport {
namespace {

// One byte carrying one descriptor (SCM_RIGHTS), ready for sendmsg or recvmsg.
struct DescriptorMessage {
    char byte = 'S';
    iovec data{&byte, 1};
    // CMSG_FIRSTHDR and CMSG_DATA expect a control buffer aligned for cmsghdr; CMSG_SPACE sizes it
    // for exactly one int.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    DescriptorMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// Sends `fd` over `channel`: async-signal-safe, for the child of a threaded test.
bool SendDescriptor(int channel, int fd)
{
    DescriptorMessage m;
    cmsghdr* header = CMSG_FIRSTHDR(&m.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    // Success means the single payload byte went out, since the descriptor travels only with data.
    return ::sendmsg(channel, &m.message, 0) == 1;
}

int ReceiveDescriptor(int channel)
{
    DescriptorMessage m;
    // MSG_CMSG_CLOEXEC marks the received descriptor close-on-exec.
    if (::recvmsg(channel, &m.message, MSG_CMSG_CLOEXEC) != 1) return -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&m.message);
    // A reply without a descriptor has no control header, or one of another type, and yields -1.
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

} // namespace

int SocketOfUser(uid_t uid, int family)
{
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return -1;
    }
    if (child == 0) {
        const gid_t gid = static_cast<gid_t>(uid);
        // setgroups and setresgid need root, so they run before setresuid gives it up; exit status
        // 1 marks this step, 2 a failed socket or send.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(1);
        const int fd = ::socket(family, SOCK_STREAM, 0);
        ::_exit(fd >= 0 && SendDescriptor(channel[1], fd) ? 0 : 2);
    }
    ::close(channel[1]);
    // The parent closed its copy of the child's end first, so if the child dies without sending,
    // recvmsg sees end of stream instead of waiting forever.
    const int fd = ReceiveDescriptor(channel[0]);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A descriptor received from a child that then failed is closed rather than returned.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace testsupport
