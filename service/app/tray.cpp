/*
 * Drives the tray icon and its menu. Requests mark the tray busy and animate the icon:
 * DebutTraitement sets the busy flag and starts a timer whose ticks run animationStep, and
 * FinTraitement stops it and shows the idle or failure icon. The right-button menu takes its state
 * from the busy flag and the host's debug mode, then dispatches the chosen command to an action
 * that calls the host. The menu only opens once attach has registered the mouse handler.
 */
#include "service/app/tray.h"

#include <thread>

#include "service/karvo/karvo_text.h"

namespace zelmor {
namespace {

constexpr int kPriorityInfo = 600;
// Category handed to the host before "&Etat" so that its requests and relayed library lines are
// traced there.
constexpr int kCategorieMain = 0;

// Animation frames by counter value 1 to 4.
constexpr int kFrames[] = {ui::kIconFrame1, ui::kIconFrame2, ui::kIconFrame3, ui::kIconFrame4};
constexpr int kFrameCount = 4;

// Library codes after which "&Etat" says no Orvane card was detected (no reader
// resource, no Orvane card); any other failure says none was selected.
constexpr int kAucuneRessource = 256;
constexpr int kAucuneOrvane = 258;

} // namespace

int IconeAnimation(int counter)
{
    // Counter 0, where the animation starts, and any value outside 1 to 4 give 0, so that tick
    // leaves the icon as it is.
    return counter >= 1 && counter <= kFrameCount ? kFrames[counter - 1] : 0;
}

std::string TexteVersion(const std::string& version, const std::string& versionLibKarvo)
{
    return "Composant de lecture de la carte Orvane."
           "\n\nZelmor " +
           version + " | libKarvo " + versionLibKarvo +
           "\n\nCopyright (c) Cordalis. Tous droits r\xE9serv\xE9s."
           "\n\n Ce composant utilise :\n- openSSL\n- zlib\n- log4c\n- CivetWeb";
}

std::string TexteEtat(int codeSelection, int codeRessource, const std::string& ressource)
{
    // The reader's name (UTF-8 from pcsc-lite) joins a Latin-1 text.
    if (codeRessource == 0) return "Orvane : ressource = " + Latin1DepuisTexte(ressource) + "\n       \xE9tat = OK\n";
    // A found resource wins whatever the selection code. Otherwise selection codes 256 and 258
    // mean no card was detected, and any other code means none was selected.
    if (codeSelection == kAucuneRessource || codeSelection == kAucuneOrvane)
        return "Orvane : \xE9tat = Pas de carte Orvane d\xE9tect\xE9"
               "e\n";
    return "Orvane : \xE9tat = Pas de carte Orvane s\xE9lectionn\xE9"
           "e\n";
}

// The default starter detaches each thread, and the tasks capture this, so the Tray has to outlive
// them.
Tray::Tray(ui::PlatformUi& ui, TrayHost& host, TrayConfig config)
    : ui_(ui), host_(host), config_(std::move(config)),
      threadStarter_([](std::function<void()> task) { std::thread(std::move(task)).detach(); })
{}

void Tray::attach()
{
    ui_.setTrayHandler([this](int mouseMessage) { AfficherMenu(mouseMessage); });
}

void Tray::setThreadStarter(std::function<void(std::function<void()>)> starter)
{
    threadStarter_ = std::move(starter);
}

void Tray::startThread(std::function<void()> task)
{
    threadStarter_(std::move(task));
}

void Tray::tracer(const std::string& texte)
{
    host_.tracer(kPriorityInfo, texte);
}

void Tray::DebutTraitement()
{
    busy_.store(1);
    ui_.startTimer(kAnimationPeriodMs, [this] { animationStep(); });
}

void Tray::FinTraitement(int echec)
{
    ui_.stopTimer();
    ui_.traySetIcon(ui::kIconIdle);
    busy_.store(0);
    // Set after the idle icon, so a failed request leaves the failure icon showing until the next
    // animation.
    if (echec != 0) ui_.traySetIcon(ui::kIconFailure);
}

void Tray::animationStep()
{
    const int c = counter_.load();
    if (const int icon = IconeAnimation(c); icon != 0) ui_.traySetIcon(icon);
    // Cycles 1 to 4: from 0 the first tick shows nothing and stores 1, and from 4 it goes back to
    // 1.
    counter_.store(c + 1 > kFrameCount ? 1 : c + 1);
}

ui::MenuState Tray::etatMenu()
{
    ui::MenuState state;
    state.modeAvanceChecked = host_.isDebug();
    // Greys out "&Etat" while a request or a running "&Etat" holds the busy flag.
    state.etatEnabled = busy_.load() == 0;
    return state;
}

void Tray::AfficherMenu(int mouseMessage)
{
    // Only the right-button release opens the menu; every other mouse message is ignored.
    if (mouseMessage != ui::kMouseRightButtonUp) return;
    executer(ui_.showMenu(etatMenu()));
}

void Tray::executer(int command)
{
    switch (command) {
    case ui::kCommandOuvertureLog: ActionOuvertureLog(); break;
    case ui::kCommandModeAvance: ActionModeAvance(); break;
    case ui::kCommandVersion: startThread([this] { ActionVersion(); }); break;
    case ui::kCommandArreter: ActionArreter(); break;
    case ui::kCommandEtat:
        // Checked again because the flag may have been set between opening the menu and choosing
        // the command.
        if (busy_.load() == 0) startThread([this] { ActionEtat(); });
        break;
    case ui::kCommandAideEnLigne: ActionAideEnLigne(); break;
    default: break;
    }
}

void Tray::ActionOuvertureLog()
{
    tracer("==> ActionOuvertureLog");
    ui_.openFolder(config_.logFolder);
    tracer("<== ActionOuvertureLog");
}

void Tray::ActionModeAvance()
{
    tracer("==> ActionModeAvance");
    host_.passerModeDebug(!host_.isDebug());
    tracer("<== ActionModeAvance");
}

void Tray::ActionAideEnLigne()
{
    tracer("==> ActionAideEnLigne");
    // The address comes from the settings: only a web page is handed to the opener.
    if (config_.helpUrl.rfind("https://", 0) == 0)
        ui_.openUrl(config_.helpUrl);
    else
        tracer("Aucune page d'aide en https configuree");
    tracer("<== ActionAideEnLigne");
}

void Tray::ActionArreter()
{
    tracer("==> ActionArreter");
    // Deactivating the host first means later requests are dropped before the icon and the loop go
    // away.
    host_.activer(false);
    ui_.stopTimer();
    ui_.traySetIcon(ui::kIconIdle);
    busy_.store(0);
    // What destroying the hidden window did: the icon goes, and the loop ends with 0.
    ui_.trayRemove();
    ui_.quit(0);
    tracer("<== ActionArreter");
}

void Tray::ActionVersion()
{
    tracer("==> ActionVersion");
    std::string versionLibKarvo;
    // A failing query shows an empty library version rather than whatever text it left behind.
    if (host_.lireVersionLibKarvo(versionLibKarvo) != 0) versionLibKarvo.clear();
    ui_.messageBox(TexteVersion(config_.version, versionLibKarvo), kTitreComposant, ui::BoxIcon::Information);
    tracer("<== ActionVersion");
}

void Tray::ActionEtat()
{
    // The category is chosen before the library calls so that the selection's traces land in it.
    host_.choisirCategorie(kCategorieMain);
    // Busy from here, so a second "&Etat" is refused while this one runs.
    DebutTraitement();
    tracer("==> ActionEtat");
    const int selection = host_.selectionnerCartes();
    std::string ressource;
    const int code = host_.lireRessourceOrvane(ressource);
    const std::string texte = TexteEtat(selection, code, ressource);
    tracer("<== ActionEtat");
    // A resource code other than 0 leaves the failure icon. The box comes after, so the tray is
    // idle again before it appears.
    FinTraitement(code);
    ui_.messageBox(texte, kTitreComposant, ui::BoxIcon::Information);
}

} // namespace zelmor
