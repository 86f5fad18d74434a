#include "tests/service/ui_gtk/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace testsupport {
namespace {

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts `args` with its standard output (or the descriptor `outFd` names in the
// arguments as "{fd}") on a pipe; answers the child and the pipe's read end.
pid_t Spawn(std::vector<std::string> args, int& readFd, bool outputOnFd3)
{
    // Everything the child needs is made before fork: another thread may hold the
    // allocator's lock at that moment, so the child allocates nothing before exec.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    int fds[2];
    if (devnull < 0 || pipe2(fds, O_CLOEXEC) != 0) {
        if (devnull >= 0) close(devnull);
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The server and the bus end with the test, even when it crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(devnull, 0); // dup2 clears close-on-exec on the copies
        dup2(devnull, 2);
        if (outputOnFd3) dup2(devnull, 1);
        // Last, as the pipe may take the place /dev/null had.
        const int target = outputOnFd3 ? 3 : 1;
        if (fds[1] == target)
            fcntl(target, F_SETFD, 0);
        else
            dup2(fds[1], target);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(devnull);
    close(fds[1]);
    readFd = fds[0];
    return child;
}

// Reads from `fd` until a line feed or the time limit; the line without it.
std::string ReadLine(int fd, int timeoutMs, bool& ended)
{
    std::string text;
    const long long deadline = NowMs() + timeoutMs;
    ended = false;
    while (text.find('\n') == std::string::npos) {
        const long long left = deadline - NowMs();
        if (left <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            ended = true;
            return {};
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text.substr(0, text.find('\n'));
}

void Stop(pid_t& child)
{
    if (child <= 0) return;
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    child = -1;
}

} // namespace

DesktopSession::~DesktopSession()
{
    Stop(bus_);
    Stop(xvfb_);
}

bool DesktopSession::Start(std::string& why)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        why = "Xvfb absent (paquet xvfb)";
        return false;
    }
    // Xvfb picks a free display itself and writes its number once it accepts clients.
    int fd = -1;
    xvfb_ = Spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                  fd, true);
    if (xvfb_ < 0) {
        why = "Xvfb ne demarre pas";
        return false;
    }
    bool ended = false;
    const std::string number = ReadLine(fd, 20000, ended);
    close(fd);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        Stop(xvfb_);
        why = "Xvfb n'a donne aucun affichage";
        return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);

    bus_ = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, fd, false);
    const std::string address = bus_ < 0 ? std::string() : ReadLine(fd, 10000, ended);
    if (fd >= 0) close(fd);
    if (address.empty()) {
        // Without a session bus the indicator falls back on its own; GTK still runs.
        Stop(bus_);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    return true;
}

std::string RunTool(const std::vector<std::string>& args, int& status, int timeoutMs)
{
    int fd = -1;
    const pid_t child = Spawn(args, fd, false);
    status = -1;
    if (child < 0) return {};
    std::string output;
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        const long long left = deadline - NowMs();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    int wstatus = 0;
    if (NowMs() >= deadline && waitpid(child, &wstatus, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return output;
    }
    if (waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
    return output;
}

DesktopSession* SharedDesktop(std::string& why)
{
    static std::string reason;
    static const std::unique_ptr<DesktopSession> session = [] {
        auto started = std::make_unique<DesktopSession>();
        if (!started->Start(reason)) started.reset();
        return started;
    }();
    why = reason;
    return session.get();
}

std::string WaitForWindow(const std::string& title)
{
    int status = 0;
    std::string id =
        RunTool({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, status, 30000);
    id = id.substr(0, id.find('\n'));
    if (status != 0) return {};
    return id;
}

bool WaitForWindowGone(const std::string& title)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // xdotool's search ends with 1 when it finds nothing.
        int status = 0;
        const std::string ids =
            RunTool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, status, 5000);
        if (status == 1 && ids.empty()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TypeKeys(const std::string& id, const std::vector<std::string>& keys)
{
    int status = 0;
    RunTool({"/usr/bin/xdotool", "windowfocus", "--sync", id}, status);
    if (status != 0) return false;
    std::vector<std::string> args{"/usr/bin/xdotool", "key", "--delay", "150"};
    args.insert(args.end(), keys.begin(), keys.end());
    RunTool(args, status);
    return status == 0;
}

} // namespace testsupport
