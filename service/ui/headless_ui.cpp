/*
 * Runs the service's event loop on a machine without a desktop. One thread sits in run(), polling
 * a wake pipe, a stop-signal pipe, the command socket and each connected command client. Between
 * polls it runs posted tasks, serves commands and fires the periodic tick. Other threads reach the
 * loop through post, quit and startTimer, which update state under a mutex and then write a byte
 * into the wake pipe. Socket commands and stop signals are replayed to the tray handler as a
 * right-button release, and showMenu answers with the pending command. Tray, message and choice
 * calls only record state and write trace lines.
 */
#include "service/ui/headless_ui.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/settings.h"
#include "service/ui/command_channel.h"
#include "service/ui/launcher.h"
#include "service/ui/runtime_folder.h"

namespace ui {
namespace {

constexpr int kPriorityInfo = 600;
constexpr int kPriorityDebug = 700;
// Longest command line a client may send, and how long it may take to send it.
constexpr std::size_t kMaxCommandLine = 32;
constexpr long long kClientTimeoutMs = 2000;
// 19 is the highest nice value, that is, the lowest scheduling priority.
constexpr int kIdleNice = 19;

// Write end of the stop-signal pipe of the one layer that catches the signals.
std::atomic<int> g_signalPipe{-1};

// Saves and restores errno, because the interrupted code may still read it. It does nothing but
// write one byte; with the pipe non-blocking, a full pipe drops the byte instead of blocking the
// handler.
extern "C" void OnStopSignal(int signal)
{
    const int saved = errno;
    const int fd = g_signalPipe.load();
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
    }
    errno = saved;
}

// The steady clock is used so that client deadlines and tick times are not moved by changes to the
// wall clock.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MakePipe(int fds[2])
{
    // On failure both ends become -1: poll ignores a negative descriptor, and wake() returns
    // early.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
}

void ClosePipe(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) close(fds[i]);
}

// Empties a non-blocking pipe; answers how many bytes it held.
std::size_t Drain(int fd)
{
    std::size_t total = 0;
    unsigned char buffer[64];
    // read returns -1 with EAGAIN once the non-blocking pipe is empty, which ends the loop.
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(got);
    return total;
}

bool DesktopSession()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no desktop.
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

} // namespace

ChoicePolicy ChoicePolicyFromSettings()
{
    // Only the exact value "accept" selects Accept; any other value, including a misspelling,
    // refuses.
    return platform::GetSetting("zelmor", "reader_choice", "refuse") == "accept" ? ChoicePolicy::Accept
                                                                                 : ChoicePolicy::Refuse;
}

HeadlessUi::HeadlessUi(Options options) : options_(std::move(options))
{
    MakePipe(wakePipe_);
    if (options_.catchStopSignals) {
        MakePipe(signalPipe_);
        // The write end is published before the handlers are installed, so a signal arriving at
        // once already finds the pipe.
        g_signalPipe.store(signalPipe_[1]);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets other interrupted calls resume. Within run(), an EINTR from poll is
        // treated as an ordinary wake-up.
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
}

HeadlessUi::~HeadlessUi()
{
    if (options_.catchStopSignals) {
        // Handlers are reset before the pipe is cleared and closed, so no handler writes into a
        // closed or reused descriptor.
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        g_signalPipe.store(-1);
        ClosePipe(signalPipe_);
    }
    closeCommands();
    ClosePipe(wakePipe_);
}

void HeadlessUi::closeCommands()
{
    for (auto& client : clients_) close(client.fd);
    clients_.clear();
    // Only an instance that listened removes the socket file. Resetting listenFd_ makes a second
    // call harmless and leaves another instance's socket untouched.
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
        unlink(CommandSocketPath(runtimeFolder_).c_str());
    }
}

void HeadlessUi::setTrace(UiTraceSink trace)
{
    trace_.set(std::move(trace));
}

void HeadlessUi::trace(int priority, const std::string& text)
{
    trace_.emit(priority, text);
}

InstanceLock HeadlessUi::acquireSingleInstance()
{
    const InstanceLock result = AcquireInRuntimeFolder(lock_, options_.runtimeFolder, runtimeFolder_);
    // The socket is opened only once the lock is held, and only once. A listening failure is
    // reported but the lock is kept, so the service runs without menu commands.
    if (result == InstanceLock::Acquired && listenFd_ < 0) {
        listenFd_ = ListenForCommands(runtimeFolder_);
        if (listenFd_ < 0)
            std::fprintf(stderr, "Commandes indisponibles sur %s\n", CommandSocketPath(runtimeFolder_).c_str());
    }
    return result;
}

void HeadlessUi::setIdlePriority()
{
    setpriority(PRIO_PROCESS, 0, kIdleNice);
}

void HeadlessUi::wake()
{
    if (wakePipe_[1] < 0) return;
    const unsigned char byte = 1;
    // If the pipe is full the write fails with EAGAIN, but the pipe is already readable, so the
    // loop wakes anyway.
    [[maybe_unused]] const ssize_t ignored = write(wakePipe_[1], &byte, 1);
}

void HeadlessUi::post(std::function<void()> task)
{
    {
        std::lock_guard lock(loopMutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void HeadlessUi::quit(int code)
{
    {
        std::lock_guard lock(loopMutex_);
        // The first code wins: quit(3) followed by quit(0) makes run() return 3.
        if (!quitting_) quitCode_ = code;
        quitting_ = true;
    }
    wake();
}

int HeadlessUi::run()
{
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(loopMutex_);
            if (quitting_) return quitCode_;
            // Tasks are swapped out and run without the lock, so a task can post or quit without
            // blocking on loopMutex_.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
        {
            std::lock_guard lock(loopMutex_);
            if (quitting_) return quitCode_;
            // A task posted while the batch ran is taken at once, without waiting in poll.
            if (!tasks_.empty()) continue;
        }

        std::vector<pollfd> fds;
        fds.push_back({wakePipe_[0], POLLIN, 0});
        fds.push_back({signalPipe_[0], POLLIN, 0}); // -1 is ignored by poll
        fds.push_back({listenFd_, POLLIN, 0});
        for (const auto& client : clients_) fds.push_back({client.fd, POLLIN, 0});
        const int ready = poll(fds.data(), fds.size(), pollTimeoutMs());
        // Any poll error other than EINTR ends the loop with 1.
        if (ready < 0 && errno != EINTR) return 1;

        if (fds[0].revents != 0) Drain(wakePipe_[0]);
        // Several signals can land as several bytes; draining them all makes them one stop
        // command.
        if (fds[1].revents != 0 && Drain(signalPipe_[0]) > 0) {
            trace(kPriorityInfo, "Signal d'arret recu");
            runCommand(kCommandArreter);
        }
        if (fds[2].revents != 0) acceptClients();
        const long long now = NowMs();
        std::vector<Client> remaining;
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            bool done = false;
            if (fds[3 + i].revents != 0) serveClient(clients_[i], done);
            // A client that has not sent a full line by its deadline is closed without a reply.
            if (!done && now > clients_[i].deadlineMs) {
                close(clients_[i].fd);
                done = true;
            }
            if (!done) remaining.push_back(clients_[i]);
        }
        clients_.swap(remaining);
        runDueTick();
    }
}

void HeadlessUi::acceptClients()
{
    for (;;) {
        // The listening socket is non-blocking, so accept4 fails once the queue is empty and the
        // loop ends. A peer of another user is closed without an answer.
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (!PeerIsSameUser(fd)) {
            close(fd);
            continue;
        }
        // Each client has 2 s from acceptance to send its line.
        clients_.push_back({fd, {}, NowMs() + kClientTimeoutMs});
    }
}

void HeadlessUi::serveClient(Client& client, bool& done)
{
    char buffer[kMaxCommandLine];
    const ssize_t got = recv(client.fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
        // EAGAIN or EINTR means nothing is there yet and the client stays. End of stream or any
        // other error drops it without a reply.
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(client.fd);
            done = true;
        }
        return;
    }
    client.received.append(buffer, static_cast<std::size_t>(got));
    const std::size_t end = client.received.find('\n');
    // Waits for a line feed while fewer than 32 bytes have arrived. A client that sends 32 bytes
    // without one gets "inconnu".
    if (end == std::string::npos && client.received.size() < kMaxCommandLine) return;
    // Example: "etat\n" gives "etat", which maps to kCommandEtat and the reply "ok\n".
    const int command = end == std::string::npos ? kCommandNone : CommandFromWord(client.received.substr(0, end));
    const std::string reply = command == kCommandNone ? "inconnu\n" : "ok\n";
    [[maybe_unused]] const ssize_t sent = send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    close(client.fd);
    done = true;
    // The command runs after the reply is sent and the socket closed, so the client's wait never
    // covers the command itself.
    if (command != kCommandNone) runCommand(command);
}

void HeadlessUi::runCommand(int command)
{
    // Without a tray handler, only "arreter" has an effect: it quits with 0.
    if (!trayHandler_) {
        if (command == kCommandArreter) quit(0);
        return;
    }
    // A showMenu call made by the handler during this call returns the command. It is reset
    // afterwards, so any other menu display answers kCommandNone.
    pendingCommand_ = command;
    trayHandler_(kMouseRightButtonUp);
    pendingCommand_ = kCommandNone;
}

int HeadlessUi::pollTimeoutMs()
{
    long long timeout = -1;
    {
        std::lock_guard lock(timerMutex_);
        if (timerActive_) timeout = std::max(0LL, nextTickMs_ - NowMs());
    }
    for (const auto& client : clients_) {
        // The extra millisecond wakes poll just past the deadline, where the strict now >
        // deadlineMs test in run() closes the client. Example: deadline 1000 at time 1000 gives a
        // 1 ms wait.
        const long long left = std::max(0LL, client.deadlineMs - NowMs() + 1);
        timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    // -1 means no timer and no clients, so poll waits for an event with no time-out.
    return static_cast<int>(timeout);
}

void HeadlessUi::runDueTick()
{
    std::lock_guard lock(timerMutex_);
    if (!timerActive_ || NowMs() < nextTickMs_) return;
    // The next tick is scheduled from the current time, not the missed due time, so a late loop
    // does not fire catch-up ticks.
    nextTickMs_ = NowMs() + periodMs_;
    const auto tick = tick_; // a tick may stop the timer
    if (tick) tick();
}

void HeadlessUi::startTimer(unsigned periodMs, std::function<void()> tick)
{
    {
        std::lock_guard lock(timerMutex_);
        tick_ = std::move(tick);
        periodMs_ = periodMs;
        // The first tick comes one full period after the call. The wake makes a loop already
        // waiting in poll recompute its time-out.
        nextTickMs_ = NowMs() + periodMs;
        timerActive_ = true;
    }
    wake();
}

void HeadlessUi::stopTimer()
{
    std::lock_guard lock(timerMutex_);
    timerActive_ = false;
    tick_ = nullptr;
}

void HeadlessUi::trayAdd(int icon, const std::string& tip)
{
    {
        std::lock_guard lock(stateMutex_);
        icon_ = icon;
        trayShown_ = true;
    }
    trace(kPriorityDebug, "Icone de notification : " + std::to_string(icon) + " (" + tip + ")");
}

void HeadlessUi::traySetIcon(int icon)
{
    {
        std::lock_guard lock(stateMutex_);
        // A new frame is ignored while the icon is removed, so a late animation step does not
        // bring back a removed icon.
        if (!trayShown_) return;
        icon_ = icon;
    }
    trace(kPriorityDebug, "Icone : " + std::to_string(icon));
}

void HeadlessUi::trayRemove()
{
    {
        std::lock_guard lock(stateMutex_);
        icon_ = 0;
        trayShown_ = false;
    }
    trace(kPriorityDebug, "Icone de notification retiree");
}

int HeadlessUi::currentIcon() const
{
    std::lock_guard lock(stateMutex_);
    return icon_;
}

void HeadlessUi::setTrayHandler(std::function<void(int)> handler)
{
    trayHandler_ = std::move(handler);
}

int HeadlessUi::showMenu(const MenuState& state)
{
    trace(kPriorityInfo, std::string("Menu : Mode Avance ") + (state.modeAvanceChecked ? "coche" : "non coche") +
                             ", Etat " + (state.etatEnabled ? "actif" : "grise") + ", commande " +
                             std::to_string(pendingCommand_));
    // Outside runCommand this is kCommandNone, meaning no menu entry was chosen.
    return pendingCommand_;
}

int HeadlessUi::chooseFromList(const ListChoice& choice)
{
    trace(kPriorityInfo, "Choix demande : " + choice.caption + " - " + choice.label);
    // The lines name patients and holders: at DEBUG only.
    for (std::size_t i = 0; i < choice.lines.size(); ++i)
        trace(kPriorityDebug, (static_cast<int>(i) == choice.preselected ? "> " : "  ") + choice.lines[i]);
    bool stopping;
    {
        std::lock_guard lock(loopMutex_);
        // Once a quit has been requested, every choice is refused.
        stopping = quitting_;
    }
    // The preselected index must lie within the lines: preselected 2 with two lines is refused
    // with -1.
    if (!stopping && options_.policy == ChoicePolicy::Accept && choice.preselected >= 0 &&
        choice.preselected < static_cast<int>(choice.lines.size())) {
        trace(kPriorityInfo, "Choix accepte : " + std::to_string(choice.preselected));
        return choice.preselected;
    }
    trace(kPriorityInfo, "Choix refuse : -1");
    return -1;
}

void HeadlessUi::messageBox(const std::string& text, const std::string& caption, BoxIcon icon)
{
    // Only a warning also goes to standard error; every box is traced at INFO.
    if (icon == BoxIcon::Warning) std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    trace(kPriorityInfo, "Message [" + caption + "] : " + text);
}

void HeadlessUi::openWithDesktop(const std::string& what, const std::string& target)
{
    trace(kPriorityInfo, what + target);
    // The request is traced even without a desktop session, where nothing is launched.
    if (!DesktopSession()) return;
    if (!SpawnDetached(kOpenerProgram, {target})) trace(kPriorityInfo, "Ouverture impossible : " + target);
}

void HeadlessUi::openUrl(const std::string& url)
{
    openWithDesktop("Ouverture de la page ", url);
}

void HeadlessUi::openFolder(const std::string& path)
{
    openWithDesktop("Ouverture du dossier ", path);
}

} // namespace ui
