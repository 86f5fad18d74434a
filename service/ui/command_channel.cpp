/*
 * Provides both ends of the menu-command socket. The service binds and listens with
 * ListenForCommands and screens each accepted peer with PeerIsSameUser. The client connects
 * through SendMenuCommand, writes one line and waits for a one-line reply. Both ends derive the
 * same path from CommandSocketPath, and the service maps each received word through the fixed
 * table below.
 */
#include "service/ui/command_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service/ui/platform_ui.h"

namespace ui {
namespace {

struct CommandWord {
    const char* word;
    int command;
};

// The match is exact and case-sensitive: "Version", or any word not listed here, yields
// kCommandNone.
const CommandWord kCommandWords[] = {
    {"version", kCommandVersion},  {"etat", kCommandEtat},        {"avance", kCommandModeAvance},
    {"log", kCommandOuvertureLog}, {"aide", kCommandAideEnLigne}, {"arreter", kCommandArreter},
};

// Client's wait for the service's answer, in milliseconds.
constexpr int kReplyTimeoutMs = 5000;

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, so a path that fills it exactly is refused
    // instead of being truncated. The copy of size() + 1 bytes carries that zero.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

int CommandFromWord(const std::string& word)
{
    for (const auto& entry : kCommandWords)
        if (word == entry.word) return entry.command;
    return kCommandNone;
}

std::string CommandSocketPath(const std::string& runtimeFolder)
{
    return runtimeFolder + "/zelmor.sock";
}

int ListenForCommands(const std::string& runtimeFolder)
{
    const std::string path = CommandSocketPath(runtimeFolder);
    sockaddr_un address{};
    if (!FillAddress(path, address)) return -1;
    // Non-blocking, so the service's accept loop ends on an empty queue instead of waiting.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    struct stat status {};
    // lstat does not follow links, so only a leftover socket file is removed; any other file at
    // the path stays there and makes bind fail.
    if (lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) unlink(path.c_str());
    // The chmod happens after bind, because bind creates the file. Any failing step closes the
    // descriptor so that no half-prepared socket is returned.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool PeerIsSameUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The uid the kernel recorded for the peer at connect is compared with this process's real
    // uid; a failing getsockopt counts as a different user.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == getuid();
}

int SendMenuCommand(const std::string& runtimeFolder, const std::string& word, std::string& reply)
{
    reply.clear();
    sockaddr_un address{};
    if (!FillAddress(CommandSocketPath(runtimeFolder), address)) return 2;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 2;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return 2;
    }
    const std::string line = word + "\n";
    // MSG_NOSIGNAL turns a service that has already closed into an error instead of SIGPIPE; a
    // partial send also counts as failure.
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        close(fd);
        return 2;
    }
    char buffer[64];
    // Reading stops at the first line feed, at 64 bytes, after 5 s without data, or when the
    // service closes. Only an exact "ok\n" or "inconnu\n" maps to 0 or 1, so a cut or longer reply
    // gives 2.
    while (reply.size() < 64 && reply.find('\n') == std::string::npos) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, kReplyTimeoutMs) <= 0) break;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    if (reply == "ok\n") return 0;
    if (reply == "inconnu\n") return 1;
    return 2;
}

} // namespace ui
