// The user-interface layer for a machine without a desktop.
//
// - The tray icon, its animation and the message boxes are state, written to the trace;
//   nothing waits on a box (a warning box also goes to the standard error stream).
// - Menu commands come from the command socket of the runtime folder
//   ("zelmor --menu <word>") and from SIGTERM and SIGINT, which stand for "Arrêter";
//   each arrives as the tray's right-button release, and the menu then answers it.
// - Reader choices follow a policy, and the lines are traced (at DEBUG: they name patients)
//   as a dialog would show them.
// - The loop is our own: a poll over a wake-up pipe, the signal pipe and the socket,
//   with the timer's deadline as its time-out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "service/ui/instance_lock.h"
#include "service/ui/platform_ui.h"
#include "service/ui/trace_sink_holder.h"

namespace ui {

// How a reader choice is answered without a person to ask.
enum class ChoicePolicy {
    Refuse, // -1: the library reports no reader selected
    Accept, // the preselected line, as a user pressing "Ok" at once would choose (none
            // when nothing is preselected: the kept reader is gone)
};

// The policy of the setting [zelmor] reader_choice ("refuse", the default, or "accept").
ChoicePolicy ChoicePolicyFromSettings();

class HeadlessUi : public PlatformUi {
public:
    struct Options {
        ChoicePolicy policy = ChoicePolicy::Refuse;
        std::string runtimeFolder;    // empty: RuntimeFolder()
        bool catchStopSignals = true; // SIGTERM and SIGINT stand for "Arrêter"
    };

    explicit HeadlessUi(Options options);
    ~HeadlessUi() override;
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    void setTrace(UiTraceSink trace) override;
    // The runtime folder in use (empty until acquireSingleInstance found it).
    const std::string& runtimeFolder() const { return runtimeFolder_; }

    InstanceLock acquireSingleInstance() override;
    void closeCommands() override;
    void setIdlePriority() override;
    int run() override;
    void post(std::function<void()> task) override;
    void quit(int code) override;
    void trayAdd(int icon, const std::string& tip) override;
    void traySetIcon(int icon) override;
    void trayRemove() override;
    void startTimer(unsigned periodMs, std::function<void()> tick) override;
    void stopTimer() override;
    void setTrayHandler(std::function<void(int mouseMessage)> handler) override;
    int showMenu(const MenuState& state) override;
    int chooseFromList(const ListChoice& choice) override;
    void messageBox(const std::string& text, const std::string& caption, BoxIcon icon) override;
    void openUrl(const std::string& url) override;
    void openFolder(const std::string& path) override;

    // State for the tests and the traces: the icon shown, 0 when there is none.
    int currentIcon() const;

private:
    struct Client {
        int fd;
        std::string received;
        long long deadlineMs;
    };

    void trace(int priority, const std::string& text);
    void wake();
    void runCommand(int command);
    void acceptClients();
    void serveClient(Client& client, bool& done);
    int pollTimeoutMs();
    void runDueTick();
    void openWithDesktop(const std::string& what, const std::string& target);

    Options options_;
    std::string runtimeFolder_;
    InstanceLockFile lock_;
    int wakePipe_[2] = {-1, -1};
    int signalPipe_[2] = {-1, -1};
    int listenFd_ = -1;
    std::vector<Client> clients_;

    TraceSinkHolder trace_;

    std::mutex loopMutex_;
    std::deque<std::function<void()>> tasks_;
    bool quitting_ = false;
    int quitCode_ = 0;

    // Held while a tick runs, so that stopTimer() returns only once none runs.
    std::mutex timerMutex_;
    std::function<void()> tick_;
    unsigned periodMs_ = 0;
    long long nextTickMs_ = 0;
    bool timerActive_ = false;

    mutable std::mutex stateMutex_;
    int icon_ = 0;
    bool trayShown_ = false;

    std::function<void(int)> trayHandler_;
    int pendingCommand_ = kCommandNone; // the command the next menu display answers
};

} // namespace ui
