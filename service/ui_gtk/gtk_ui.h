// The user-interface layer for a desktop session: GTK 3 dialogs and message boxes, and
// the tray icon with its menu through Ayatana AppIndicator (the StatusNotifier icons of
// current Linux desktops).
//
// - GTK runs on the loop thread only (the thread that made the layer and calls run()).
//   Other threads post there: a choice or box asked from a worker is shown by the loop
//   while the worker waits for its answer.
// - An indicator's menu opens on any click and is exported as it stands, so its check
//   and grey states are kept current: the layer asks the tray for them a few times a
//   second, as a menu display that answers no command.
// - A worker waits for a message box at most the box time limit; the box stays open.
//   A reader choice waits for "Ok"; when the service stops, every choice answers -1.
// - "zelmor --menu <word>", SIGTERM and SIGINT reach the menu as with the headless layer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/ui/instance_lock.h"
#include "service/ui/platform_ui.h"
#include "service/ui/trace_sink_holder.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _AppIndicator AppIndicator;

namespace ui {

// True when this session names a display ($DISPLAY or $WAYLAND_DISPLAY).
bool DisplayNamed();

class GtkUi : public PlatformUi {
public:
    struct Options {
        std::string runtimeFolder;                   // empty: RuntimeFolder()
        std::string iconFolder;                      // empty: "icons" beside the program
        std::chrono::milliseconds boxTimeout{60000}; // how long a worker waits for a box
        bool catchStopSignals = true;                // SIGTERM and SIGINT stand for "Arrêter"
        unsigned menuRefreshMs = 250;                // how often the menu's states are asked for
    };

    // Opens the display on this thread; null (and `error`) when GTK cannot start.
    static std::unique_ptr<GtkUi> Create(Options options, std::string& error);
    ~GtkUi() override;
    GtkUi(const GtkUi&) = delete;
    GtkUi& operator=(const GtkUi&) = delete;

    void setTrace(UiTraceSink trace) override;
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

    // State for the tests: the icon shown (0 when none), the indicator (loop thread).
    int currentIcon() const;
    AppIndicator* indicator() const { return indicator_; }
    const std::string& iconFolder() const { return options_.iconFolder; }
    // Menu commands as the command socket and the signals hand them over (loop thread).
    void runCommand(int command);

private:
    // One box or choice someone may be waiting for.
    struct Waiter {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        int answer = -1;
        GtkWidget* window = nullptr; // loop thread only
    };
    struct TimerTick;

    explicit GtkUi(Options options);
    bool onLoopThread() const { return std::this_thread::get_id() == loopThread_; }
    bool stopping() const;
    void trace(int priority, const std::string& text);
    std::shared_ptr<Waiter> addWaiter();
    void forgetWaiter(const std::shared_ptr<Waiter>& waiter);
    static void Answer(Waiter& waiter, int answer);
    void showChoice(const std::shared_ptr<Waiter>& waiter, const ListChoice& choice);
    void showBox(const std::shared_ptr<Waiter>& waiter, const std::string& text, const std::string& caption,
                 BoxIcon icon);
    void closeWindows();
    void refreshMenu();
    void openUri(const std::string& what, const std::string& uri);
    void setupSignals();
    void watchCommands();

    static int DrainTasks(void* self);
    static int OnTimerTick(void* tick);
    static int OnMenuRefresh(void* self);

    Options options_;
    std::thread::id loopThread_;
    std::string runtimeFolder_;
    InstanceLockFile lock_;
    int listenFd_ = -1;
    unsigned commandSource_ = 0;
    std::vector<unsigned> signalSources_;

    TraceSinkHolder trace_;

    mutable std::mutex loopMutex_;
    std::deque<std::function<void()>> tasks_;
    unsigned drainSource_ = 0;
    bool quitting_ = false;
    int quitCode_ = 0;
    std::vector<std::shared_ptr<Waiter>> waiters_;

    // Held while a tick runs, so that stopTimer() returns only once none runs.
    std::recursive_mutex timerMutex_;
    std::function<void()> tick_;
    unsigned timerGeneration_ = 0;
    bool timerActive_ = false;

    mutable std::mutex stateMutex_;
    int icon_ = 0;

    // Loop thread only.
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    unsigned refreshSource_ = 0;
    std::function<void(int)> trayHandler_;
    int pendingCommand_ = kCommandNone;
};

} // namespace ui
