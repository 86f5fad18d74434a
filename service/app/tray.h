// The tray: busy state and icon animation, the menu's state and its commands.
//
// Written against the user-interface layer, so that the headless layer and a desktop
// one show the same thing. DebutTraitement and FinTraitement run on the server's worker
// threads; the animation step, the menu and four of the commands on the loop thread;
// "&Version" and "&Etat" on threads of their own, so their boxes never block the menu.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "service/app/tray_host.h"
#include "service/ui/platform_ui.h"

namespace zelmor {

struct TrayConfig {
    std::string version;   // the service's version text ("5.09.03")
    std::string logFolder; // opened by "&Ouverture Log"
    std::string helpUrl;   // opened by "&Aide en ligne"; only an https address is opened
};

// Period of the animation timer, in milliseconds.
inline constexpr unsigned kAnimationPeriodMs = 100;

// The icon of animation step `counter` (106, 107, 108, 105 for 1 to 4), 0 for none.
int IconeAnimation(int counter);

// The "&Version" box text.
std::string TexteVersion(const std::string& version, const std::string& versionLibKarvo);
// The "&Etat" box text from the selection code and the resource query's code and text.
std::string TexteEtat(int codeSelection, int codeRessource, const std::string& ressource);

// Caption of the command boxes (with its trailing blank).
inline constexpr const char* kTitreComposant = "Composant Zelmor ";

class Tray {
public:
    Tray(ui::PlatformUi& ui, TrayHost& host, TrayConfig config);

    // Receives the tray icon's mouse messages from now on.
    void attach();

    // A request starts: busy, and the animation timer runs.
    void DebutTraitement();
    // The request ended: the timer stops, the idle icon, not busy, then the failure icon
    // when `echec` is not 0.
    void FinTraitement(int echec);
    // One timer tick.
    void animationStep();

    // The tray icon's mouse message: on the right-button release, the menu and its command.
    void AfficherMenu(int mouseMessage);
    ui::MenuState etatMenu();
    void executer(int command);

    void ActionOuvertureLog();
    void ActionModeAvance();
    void ActionAideEnLigne();
    void ActionArreter();
    void ActionVersion();
    void ActionEtat();

    bool occupe() const { return busy_.load() != 0; }

    // How "&Version" and "&Etat" get their thread (tests run them where they can wait).
    void setThreadStarter(std::function<void(std::function<void()>)> starter);

private:
    void tracer(const std::string& texte);
    void startThread(std::function<void()> task);

    ui::PlatformUi& ui_;
    TrayHost& host_;
    TrayConfig config_;
    std::atomic<int> busy_{0};
    std::atomic<int> counter_{0}; // never reset: a new animation goes on where the last stopped
    std::function<void(std::function<void()>)> threadStarter_;
};

} // namespace zelmor
