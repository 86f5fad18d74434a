/*
 * Implements the platform interface on GTK with an app indicator. One GLib main context runs on
 * the thread that built the object; other threads reach it through a task queue drained by an idle
 * source. Blocking dialogs share Waiter records: a worker thread waits on one while the loop shows
 * the window, and quit and closeWindows answer any that remain with -1. A Unix command socket in
 * the runtime folder, and the SIGTERM and SIGINT signals, feed commands to runCommand. runCommand
 * replays each command through the tray handler as if it had been picked from the menu.
 */
#include "service/ui_gtk/gtk_ui.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "service/ui/command_channel.h"
#include "service/ui/runtime_folder.h"
#include "service/ui_gtk/gtk_text.h"
#include "service/ui_gtk/gtk_windows.h"

namespace ui {
namespace {

constexpr int kPriorityInfo = 600;
constexpr int kPriorityDebug = 700;
// 19 is the highest nice value, the lowest scheduling priority.
constexpr int kIdleNice = 19;
// Longest command line a client may send, and how long it may take to send it.
constexpr std::size_t kMaxCommandLine = 32;
constexpr unsigned kClientTimeoutMs = 2000;

// Icons are named by their absolute file: an indicator given a theme folder instead
// reads past the end of the theme's search path when the theme changes under it.
std::string IconFile(const std::string& folder, int icon)
{
    // e.g. folder "/opt/app/icons" and icon 103 give "/opt/app/icons/zelmor-103.svg".
    return folder + "/zelmor-" + std::to_string(icon) + ".svg";
}

std::string FolderBesideProgram(const char* name)
{
    char path[4096];
    // readlink writes no terminator, so the returned length bounds the name. If readlink fails,
    // the bare name is returned and is resolved relative to the working directory.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return name;
    std::string program(path, static_cast<std::size_t>(length));
    // Keeps everything up to the last '/', so "/opt/app/bin/svc" with "icons" gives
    // "/opt/app/bin/icons".
    return program.substr(0, program.rfind('/') + 1) + name;
}

// One client of the command socket: a word and a line feed within the time limit.
struct CommandClient {
    GtkUi* ui;
    int fd;
    std::string received;
    // Each source id is zeroed by the callback that is ending, so EndClient does not remove a
    // source that GLib is already dropping.
    unsigned readSource = 0;
    unsigned timeoutSource = 0;
};

// Both sources are removed before the close so that neither fires on a freed client. The client is
// deleted here and must not be touched afterwards.
void EndClient(CommandClient* client)
{
    if (client->readSource != 0) g_source_remove(client->readSource);
    if (client->timeoutSource != 0) g_source_remove(client->timeoutSource);
    close(client->fd);
    delete client;
}

gboolean OnClientTimeout(gpointer data)
{
    auto* client = static_cast<CommandClient*>(data);
    // Cleared first, because returning G_SOURCE_REMOVE already drops this source.
    client->timeoutSource = 0;
    EndClient(client);
    return G_SOURCE_REMOVE;
}

gboolean OnClientReadable(gint, GIOCondition, gpointer data)
{
    auto* client = static_cast<CommandClient*>(data);
    char buffer[kMaxCommandLine];
    const ssize_t got = recv(client->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // MSG_DONTWAIT keeps the loop from blocking; after a spurious wake-up or an interrupt the
    // client waits for the next readiness.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    // Zero means the peer closed the connection; any other error also ends the client.
    if (got <= 0) {
        client->readSource = 0;
        EndClient(client);
        return G_SOURCE_REMOVE;
    }
    client->received.append(buffer, static_cast<std::size_t>(got));
    const std::size_t end = client->received.find('\n');
    // Reading continues until a line feed arrives or at least kMaxCommandLine bytes have been
    // received; e.g. 32 bytes with no line feed are answered as an unknown command.
    if (end == std::string::npos && client->received.size() < kMaxCommandLine) return G_SOURCE_CONTINUE;
    // Only the text before the first line feed is looked up; anything after it is ignored.
    const int command = end == std::string::npos ? kCommandNone : CommandFromWord(client->received.substr(0, end));
    const std::string reply = command == kCommandNone ? "inconnu\n" : "ok\n";
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE. The send result is not used.
    [[maybe_unused]] const ssize_t sent = send(client->fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    // ui is copied out because EndClient deletes the client. The command runs last, once the
    // client is gone.
    GtkUi* ui = client->ui;
    client->readSource = 0;
    EndClient(client);
    if (command != kCommandNone) ui->runCommand(command);
    return G_SOURCE_REMOVE;
}

struct CommandListener {
    GtkUi* ui;
    int fd;
};

gboolean OnCommandConnection(gint, GIOCondition, gpointer data)
{
    auto* listener = static_cast<CommandListener*>(data);
    for (;;) {
        // Accepts connections until accept4 fails. Accepted sockets are non-blocking and close on
        // exec.
        const int fd = accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        // A connection from another user is closed without any reply.
        if (!PeerIsSameUser(fd)) {
            close(fd);
            continue;
        }
        auto* client = new CommandClient{listener->ui, fd, {}};
        // Both sources share the client; whichever ends it first removes the other through
        // EndClient.
        client->readSource = g_unix_fd_add(fd, G_IO_IN, OnClientReadable, client);
        client->timeoutSource = g_timeout_add(kClientTimeoutMs, OnClientTimeout, client);
    }
    return G_SOURCE_CONTINUE;
}

gboolean OnStopSignal(gpointer data)
{
    // A signal takes the same path as the menu's stop command. The source stays in place, so a
    // repeated signal is handled again.
    static_cast<GtkUi*>(data)->runCommand(kCommandArreter);
    return G_SOURCE_CONTINUE;
}

} // namespace

// A heap record given to each timer source. Its generation tells OnTimerTick whether this source
// is still the current timer.
struct GtkUi::TimerTick {
    GtkUi* ui;
    unsigned generation;
};

bool DisplayNamed()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as absent.
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

std::unique_ptr<GtkUi> GtkUi::Create(Options options, std::string& error)
{
    if (!DisplayNamed()) {
        error = "aucun affichage (DISPLAY et WAYLAND_DISPLAY vides)";
        return nullptr;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        error = "GTK ne peut pas ouvrir l'affichage";
        return nullptr;
    }
    // Without a configured folder, icons are taken from an "icons" folder beside the executable.
    if (options.iconFolder.empty()) options.iconFolder = FolderBesideProgram("icons");
    return std::unique_ptr<GtkUi>(new GtkUi(std::move(options)));
}

GtkUi::GtkUi(Options options) : options_(std::move(options)), loopThread_(std::this_thread::get_id())
{
    // Signal sources are added at once, so a stop signal that arrives before run() is dispatched
    // when the loop first turns.
    if (options_.catchStopSignals) setupSignals();
}

GtkUi::~GtkUi()
{
    // The timer and the windows go first, so that no tick or dialog callback runs during teardown.
    // drainSource_ is then read under loopMutex_, the lock that post() and DrainTasks also use for
    // it.
    stopTimer();
    closeWindows();
    for (const unsigned source : signalSources_) g_source_remove(source);
    if (refreshSource_ != 0) g_source_remove(refreshSource_);
    closeCommands();
    if (indicator_ != nullptr) g_object_unref(indicator_);
    if (menu_ != nullptr) gtk_widget_destroy(menu_);
    std::lock_guard lock(loopMutex_);
    if (drainSource_ != 0) g_source_remove(drainSource_);
}

void GtkUi::setupSignals()
{
    signalSources_.push_back(g_unix_signal_add(SIGTERM, OnStopSignal, this));
    signalSources_.push_back(g_unix_signal_add(SIGINT, OnStopSignal, this));
}

void GtkUi::setTrace(UiTraceSink trace)
{
    trace_.set(std::move(trace));
}

void GtkUi::trace(int priority, const std::string& text)
{
    trace_.emit(priority, text);
}

InstanceLock GtkUi::acquireSingleInstance()
{
    // runtimeFolder_ receives the chosen folder, which the command socket uses afterwards.
    const InstanceLock result = AcquireInRuntimeFolder(lock_, options_.runtimeFolder, runtimeFolder_);
    // Only the lock holder opens the command socket, and it opens it once even if this is called
    // again.
    if (result == InstanceLock::Acquired && listenFd_ < 0) watchCommands();
    return result;
}

void GtkUi::closeCommands()
{
    // Each step resets its handle, so a second call, such as the destructor's, does nothing.
    if (commandSource_ != 0) g_source_remove(commandSource_);
    commandSource_ = 0;
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
        // The socket file is removed only by the process that opened the socket.
        unlink(CommandSocketPath(runtimeFolder_).c_str());
    }
}

void GtkUi::watchCommands()
{
    listenFd_ = ListenForCommands(runtimeFolder_);
    if (listenFd_ < 0) {
        // If the socket cannot be opened, the service keeps running without remote commands.
        std::fprintf(stderr, "Commandes indisponibles sur %s\n", CommandSocketPath(runtimeFolder_).c_str());
        return;
    }
    auto* listener = new CommandListener{this, listenFd_};
    // The destroy notify frees the listener when the source is removed.
    commandSource_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, listenFd_, G_IO_IN, OnCommandConnection, listener,
                                        [](gpointer data) { delete static_cast<CommandListener*>(data); });
}

void GtkUi::setIdlePriority()
{
    // With PRIO_PROCESS, a `who` of 0 means the calling process.
    setpriority(PRIO_PROCESS, 0, kIdleNice);
}

bool GtkUi::stopping() const
{
    std::lock_guard lock(loopMutex_);
    return quitting_;
}

// Each iteration blocks until an event arrives. quit() wakes the context, so stopping() is tested
// again.
int GtkUi::run()
{
    while (!stopping()) g_main_context_iteration(nullptr, TRUE);
    // Nothing is answered once the loop ends: close what is still open.
    closeWindows();
    std::lock_guard lock(loopMutex_);
    // quitCode_ holds the code from the first quit() call.
    return quitCode_;
}

void GtkUi::post(std::function<void()> task)
{
    std::lock_guard lock(loopMutex_);
    tasks_.push_back(std::move(task));
    // Only one idle source exists at a time: tasks posted while it is pending join the same batch.
    if (drainSource_ == 0) drainSource_ = g_idle_add(DrainTasks, this);
}

int GtkUi::DrainTasks(void* self)
{
    auto* ui = static_cast<GtkUi*>(self);
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(ui->loopMutex_);
        // The queue is swapped out under the lock and run without it. Tasks can therefore post new
        // tasks, which start a fresh idle source because drainSource_ is already zero.
        tasks.swap(ui->tasks_);
        ui->drainSource_ = 0;
    }
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
}

void GtkUi::quit(int code)
{
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(loopMutex_);
        // Only the first quit sets the code: quit(2) followed by quit(0) makes run() return 2.
        if (!quitting_) quitCode_ = code;
        quitting_ = true;
        // Waiters are copied and answered outside loopMutex_, because Answer takes each waiter's
        // own mutex.
        waiters = waiters_;
    }
    for (const auto& waiter : waiters) Answer(*waiter, -1);
    // Wakes a run() that is blocked in g_main_context_iteration so that it sees quitting_.
    g_main_context_wakeup(nullptr);
}

std::shared_ptr<GtkUi::Waiter> GtkUi::addWaiter()
{
    auto waiter = std::make_shared<Waiter>();
    std::lock_guard lock(loopMutex_);
    // After quit, a new waiter starts out done, so its caller neither shows a window nor blocks.
    if (quitting_) {
        waiter->done = true;
        return waiter;
    }
    waiters_.push_back(waiter);
    return waiter;
}

void GtkUi::forgetWaiter(const std::shared_ptr<Waiter>& waiter)
{
    std::lock_guard lock(loopMutex_);
    std::erase(waiters_, waiter);
}

void GtkUi::Answer(Waiter& waiter, int answer)
{
    std::lock_guard lock(waiter.mutex);
    // The first answer wins; later ones, such as a dialog closing after quit, are ignored.
    if (waiter.done) return;
    waiter.done = true;
    waiter.answer = answer;
    waiter.answered.notify_all();
}

void GtkUi::closeWindows()
{
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(loopMutex_);
        // Taking the whole list also empties waiters_, so a later forgetWaiter from a callback
        // finds nothing.
        waiters.swap(waiters_);
    }
    for (const auto& waiter : waiters) {
        Answer(*waiter, -1);
        if (waiter->window != nullptr) gtk_widget_destroy(waiter->window);
        waiter->window = nullptr;
    }
}

void GtkUi::showChoice(const std::shared_ptr<Waiter>& waiter, const ListChoice& choice)
{
    if (waiter->done) return forgetWaiter(waiter); // the service stopped meanwhile
    // The callback answers first, then clears the window and forgets the waiter, before the
    // destroy that also frees the callback.
    waiter->window = ShowChoiceDialog(choice, [this, waiter](int selected) {
        Answer(*waiter, selected);
        GtkWidget* window = std::exchange(waiter->window, nullptr);
        forgetWaiter(waiter);
        gtk_widget_destroy(window); // last: the window owns this call-back
    });
}

int GtkUi::chooseFromList(const ListChoice& choice)
{
    trace(kPriorityInfo, "Choix demande : " + choice.caption + " - " + choice.label);
    // The lines name patients and holders: at DEBUG only.
    for (std::size_t i = 0; i < choice.lines.size(); ++i)
        trace(kPriorityDebug, (static_cast<int>(i) == choice.preselected ? "> " : "  ") + choice.lines[i]);
    if (onLoopThread()) {
        // The loop would wait on itself.
        trace(kPriorityInfo, "Choix refuse depuis la boucle : -1");
        return -1;
    }
    // The waiter is registered before the post, so a quit that comes in between still answers it.
    auto waiter = addWaiter();
    post([this, waiter, choice] { showChoice(waiter, choice); });
    std::unique_lock lock(waiter->mutex);
    // This wait has no time limit: only the dialog's answer, quit or closeWindows ends it.
    waiter->answered.wait(lock, [&] { return waiter->done; });
    trace(kPriorityInfo, "Choix : " + std::to_string(waiter->answer));
    return waiter->answer;
}

void GtkUi::showBox(const std::shared_ptr<Waiter>& waiter, const std::string& text, const std::string& caption,
                    BoxIcon icon)
{
    // A box is skipped only when its waiter is done and the service is stopping.
    if (waiter->done && stopping()) return forgetWaiter(waiter);
    waiter->window = ShowMessageBox(text, caption, icon, [this, waiter] {
        Answer(*waiter, 0);
        GtkWidget* window = std::exchange(waiter->window, nullptr);
        forgetWaiter(waiter);
        gtk_widget_destroy(window); // last: the window owns this call-back
    });
}

void GtkUi::messageBox(const std::string& text, const std::string& caption, BoxIcon icon)
{
    trace(kPriorityInfo, "Message [" + caption + "] : " + text);
    // Warnings are also written to standard error.
    if (icon == BoxIcon::Warning) std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    auto waiter = addWaiter();
    if (waiter->done) return; // the service stops: no box any more
    const auto deadline = std::chrono::steady_clock::now() + options_.boxTimeout;
    bool answered;
    if (onLoopThread()) {
        // Before the loop runs (a second instance's warning) or from a task: the box is
        // shown at once and the loop turns here until it is answered or the time is up.
        showBox(waiter, text, caption, icon);
        // A 100 ms repeating source stops the blocking iteration from sleeping past the deadline.
        const unsigned wake = g_timeout_add(
            100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        for (;;) {
            {
                std::lock_guard lock(waiter->mutex);
                if (waiter->done) break;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            g_main_context_iteration(nullptr, TRUE);
        }
        g_source_remove(wake);
        std::lock_guard lock(waiter->mutex);
        answered = waiter->done;
    } else {
        post([this, waiter, text, caption, icon] { showBox(waiter, text, caption, icon); });
        std::unique_lock lock(waiter->mutex);
        // wait_until returns the predicate's value, so a box answered right at the deadline still
        // counts as answered. A box left unanswered stays open.
        answered = waiter->answered.wait_until(lock, deadline, [&] { return waiter->done; });
    }
    if (!answered)
        trace(kPriorityInfo, "Message sans reponse apres " + std::to_string(options_.boxTimeout.count() / 1000) +
                                 " s : le traitement continue");
}

void GtkUi::startTimer(unsigned periodMs, std::function<void()> tick)
{
    unsigned generation;
    {
        std::lock_guard lock(timerMutex_);
        // The tick is replaced under timerMutex_. The new generation retires every older source
        // the next time that source fires.
        tick_ = std::move(tick);
        timerActive_ = true;
        generation = ++timerGeneration_;
    }
    // Each start adds a new GLib source and leaves the old one to end itself in OnTimerTick; the
    // destroy notify frees the record.
    g_timeout_add_full(G_PRIORITY_DEFAULT, periodMs, OnTimerTick, new TimerTick{this, generation},
                       [](gpointer data) { delete static_cast<TimerTick*>(data); });
}

// Only flags the timer off; the source itself ends at its next firing. OnTimerTick holds
// timerMutex_ while it runs the tick, so a stop from another thread waits for a running tick to
// finish.
void GtkUi::stopTimer()
{
    std::lock_guard lock(timerMutex_);
    timerActive_ = false;
    tick_ = nullptr;
}

int GtkUi::OnTimerTick(void* data)
{
    auto* tick = static_cast<TimerTick*>(data);
    GtkUi* ui = tick->ui;
    std::lock_guard lock(ui->timerMutex_);
    // A timer started again or stopped leaves this source behind: it ends here.
    if (!ui->timerActive_ || tick->generation != ui->timerGeneration_) return G_SOURCE_REMOVE;
    const auto run = ui->tick_; // a tick may stop the timer
    if (run) run();
    return G_SOURCE_CONTINUE;
}

void GtkUi::trayAdd(int icon, const std::string& tip)
{
    {
        std::lock_guard lock(stateMutex_);
        // icon_ records the tray state for other threads; 0 means there is no tray icon, which
        // traySetIcon checks.
        icon_ = icon;
    }
    trace(kPriorityDebug, "Icone de notification : " + std::to_string(icon) + " (" + tip + ")");
    post([this, icon, tip] {
        // The indicator, its menu and the refresh timer are built once, on the loop thread, by the
        // first trayAdd.
        if (indicator_ == nullptr) {
            indicator_ = app_indicator_new("zelmor", IconFile(options_.iconFolder, icon).c_str(),
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
            menu_ = NewTrayMenu([this](int command) { runCommand(command); });
            // ref_sink takes the floating menu reference; the destructor's gtk_widget_destroy ends
            // the menu.
            g_object_ref_sink(menu_);
            app_indicator_set_menu(indicator_, GTK_MENU(menu_));
            // The refresh source replays the tray handler periodically, so the menu's check and
            // grey states follow the service.
            refreshSource_ = g_timeout_add(options_.menuRefreshMs, OnMenuRefresh, this);
        }
        app_indicator_set_title(indicator_, Utf8FromLatin1(tip).c_str());
        app_indicator_set_icon_full(indicator_, IconFile(options_.iconFolder, icon).c_str(),
                                    Utf8FromLatin1(tip).c_str());
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        refreshMenu();
    });
}

void GtkUi::traySetIcon(int icon)
{
    {
        std::lock_guard lock(stateMutex_);
        if (icon_ == 0) return; // no tray icon
        icon_ = icon;
    }
    trace(kPriorityDebug, "Icone : " + std::to_string(icon));
    post([this, icon] {
        if (indicator_ != nullptr)
            app_indicator_set_icon_full(indicator_, IconFile(options_.iconFolder, icon).c_str(), "Zelmor");
    });
}

void GtkUi::trayRemove()
{
    {
        std::lock_guard lock(stateMutex_);
        icon_ = 0;
    }
    trace(kPriorityDebug, "Icone de notification retiree");
    post([this] {
        // Passive hides the indicator but keeps it, so a later trayAdd reuses it.
        if (indicator_ != nullptr) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    });
}

int GtkUi::currentIcon() const
{
    std::lock_guard lock(stateMutex_);
    return icon_;
}

void GtkUi::setTrayHandler(std::function<void(int)> handler)
{
    trayHandler_ = std::move(handler);
}

int GtkUi::OnMenuRefresh(void* self)
{
    static_cast<GtkUi*>(self)->refreshMenu();
    return G_SOURCE_CONTINUE;
}

void GtkUi::refreshMenu()
{
    // The handler runs with no pending command, so showMenu only applies the state and answers
    // kCommandNone.
    if (!trayHandler_ || menu_ == nullptr || stopping()) return;
    pendingCommand_ = kCommandNone;
    trayHandler_(kMouseRightButtonUp);
}

void GtkUi::runCommand(int command)
{
    // Without a handler, only the stop command does anything: it quits with code 0.
    if (!trayHandler_) {
        if (command == kCommandArreter) quit(0);
        return;
    }
    // The command is handed over through pendingCommand_: the handler calls showMenu, which
    // returns it as if it had been chosen. E.g. SIGTERM passes kCommandArreter this way. The reset
    // afterwards keeps later refreshes from repeating it.
    pendingCommand_ = command;
    trayHandler_(kMouseRightButtonUp);
    pendingCommand_ = kCommandNone;
}

int GtkUi::showMenu(const MenuState& state)
{
    if (menu_ != nullptr) ApplyMenuState(menu_, state);
    // Only replayed commands are traced; periodic refreshes stay silent.
    if (pendingCommand_ != kCommandNone)
        trace(kPriorityInfo, std::string("Menu : Mode Avance ") + (state.modeAvanceChecked ? "coche" : "non coche") +
                                 ", Etat " + (state.etatEnabled ? "actif" : "grise") + ", commande " +
                                 std::to_string(pendingCommand_));
    return pendingCommand_;
}

void GtkUi::openUri(const std::string& what, const std::string& uri)
{
    trace(kPriorityInfo, what + uri);
    // The page or folder is opened on the loop thread; a failure is only traced.
    post([this, uri] {
        GError* error = nullptr;
        // A null parent and GDK_CURRENT_TIME: there is no window to attach to and no event time
        // from the user.
        if (!gtk_show_uri_on_window(nullptr, Utf8FromLatin1(uri).c_str(), GDK_CURRENT_TIME, &error)) {
            trace(kPriorityInfo, std::string("Ouverture impossible : ") + (error != nullptr ? error->message : uri));
            if (error != nullptr) g_error_free(error);
        }
    });
}

void GtkUi::openUrl(const std::string& url)
{
    openUri("Ouverture de la page ", url);
}

void GtkUi::openFolder(const std::string& path)
{
    GError* error = nullptr;
    // Turns an absolute path into an escaped file URI; a relative path fails here.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        trace(kPriorityInfo, "Dossier invalide : " + path);
        g_error_free(error);
        return;
    }
    openUri("Ouverture du dossier ", uri);
    // openUri copies the URI into its posted task, so the buffer can be freed at once.
    g_free(uri);
}

} // namespace ui
