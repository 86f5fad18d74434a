// The service's user-interface layer: what the Windows program took from its hidden
// window, tray icon, timer, menu and dialogs, behind one small interface.
//
// The portable logic above it (busy state, icon animation, menu state and commands,
// reader-choice lines, box texts) is written once against this interface; each
// implementation (headless, desktop) only shows things and reports the user's acts.
//
// Threads: the loop runs on the thread that calls run() (the main thread). Calls marked
// "any thread" may come from the embedded server's workers and the command threads;
// an implementation that must touch its toolkit on the main thread posts there and
// waits. Tray changes and menu displays happen on the loop thread or are posted there.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

// Icon resources of the tray.
enum Icon : int {
    kIconIdle = 103,
    kIconFailure = 104,
    kIconFrame4 = 105,
    kIconFrame1 = 106,
    kIconFrame2 = 107,
    kIconFrame3 = 108,
};

// Menu commands, as the menu resource numbers them; 0 is "no command".
enum Command : int {
    kCommandNone = 0,
    kCommandOuvertureLog = 40000,
    kCommandModeAvance = 40001,
    kCommandVersion = 40002,
    kCommandArreter = 40003,
    kCommandEtat = 40004,
    kCommandAideEnLigne = 40006,
};

// The mouse message of the tray icon that opens the menu (right-button release).
inline constexpr int kMouseRightButtonUp = 517;

// Check and grey states of the menu at the moment it is shown.
struct MenuState {
    bool modeAvanceChecked = false; // "&Mode Avancé" checked
    bool etatEnabled = true;        // "&Etat" enabled (greyed while a request runs)
};

// A drop-down choice among lines, with an "Ok" button.
struct ListChoice {
    int dialog = 0;      // dialog resource: 100 CPS reader, 101 Orvane card reader
    std::string caption; // window caption
    std::string label;   // text above the list
    std::vector<std::string> lines;
    int preselected = -1; // initial selection, -1 for none
};

enum class BoxIcon { Information, Warning };

enum class InstanceLock {
    Acquired,       // this process is the only instance
    AlreadyRunning, // another instance holds the lock
    Failed,         // the lock could not be set up (runtime folder unusable)
};

// Where a layer's own lines go (priority, text); none before the trace starts.
using UiTraceSink = std::function<void(int priority, const std::string& text)>;

class PlatformUi {
public:
    virtual ~PlatformUi() = default;

    // Where the layer traces what it shows and what it was answered (any thread).
    virtual void setTrace(UiTraceSink) {}

    // Single instance, held until the process ends.
    virtual InstanceLock acquireSingleInstance() = 0;
    // Takes no more menu commands and removes the command socket. The process ends
    // without destroying its layer, so every orderly end calls this first; the instance
    // lock stays held until the process is gone.
    virtual void closeCommands() {}
    // Lowest scheduling priority for the process (threads started later inherit it).
    virtual void setIdlePriority() = 0;

    // Runs the loop until quit(); answers the code given to quit().
    virtual int run() = 0;
    // Runs `task` on the loop thread (any thread; tasks posted before run() wait for it).
    virtual void post(std::function<void()> task) = 0;
    // Ends the loop with `code` (any thread). A choice still open, or asked for later,
    // answers -1: nothing waits for a person once the service stops.
    virtual void quit(int code) = 0;

    // Tray icon (any thread).
    virtual void trayAdd(int icon, const std::string& tip) = 0;
    virtual void traySetIcon(int icon) = 0;
    virtual void trayRemove() = 0;

    // One timer whose ticks run on the loop thread every `periodMs` (any thread).
    // Starting it again replaces it; once stopTimer() returns no tick runs any more.
    virtual void startTimer(unsigned periodMs, std::function<void()> tick) = 0;
    virtual void stopTimer() = 0;

    // Receives the tray icon's mouse messages, on the loop thread.
    virtual void setTrayHandler(std::function<void(int mouseMessage)> handler) = 0;
    // Shows the menu with `state` and answers the command chosen, kCommandNone for none
    // (loop thread).
    virtual int showMenu(const MenuState& state) = 0;

    // Blocking choice (any thread but the loop's): the chosen line's index, or -1 when
    // none was chosen (the choice refused, or the service stopping). A desktop dialog
    // closes only with its "Ok" button (Escape and the window's close do nothing).
    virtual int chooseFromList(const ListChoice& choice) = 0;
    // Message box (any thread but the loop's); returns once it is closed.
    virtual void messageBox(const std::string& text, const std::string& caption, BoxIcon icon) = 0;

    // Opens a web page or a folder for the user, without waiting (any thread).
    virtual void openUrl(const std::string& url) = 0;
    virtual void openFolder(const std::string& path) = 0;
};

} // namespace ui
