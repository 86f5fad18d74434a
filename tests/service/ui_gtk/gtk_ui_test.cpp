// The desktop layer on a virtual X server: the reader-choice dialog driven by keyboard
// (xdotool), the message boxes and their time limit, the tray menu's states as the
// indicator holds them, and the end of the loop.
#include "service/ui_gtk/gtk_ui.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/app/reader_choice.h"
#include "service/app/tray.h"
#include "service/app/ui_layer.h"
#include "service/ui/command_channel.h"
#include "service/ui_gtk/gtk_windows.h"
#include "tests/service/ui_gtk/desktop_session.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (testsupport::SharedDesktop(why) == nullptr) GTEST_SKIP() << "Aucun serveur X virtuel : " << why;
        Make(std::chrono::milliseconds(20000));
    }

    void Make(std::chrono::milliseconds boxTimeout)
    {
        ui::GtkUi::Options options;
        options.runtimeFolder = runtime_.path();
        options.iconFolder = ZELMOR_TEST_ICON_DIR;
        options.boxTimeout = boxTimeout;
        options.catchStopSignals = false;
        options.menuRefreshMs = 50;
        std::string error;
        ui_.reset();
        ui_ = ui::GtkUi::Create(options, error);
        ASSERT_NE(ui_, nullptr) << error;
        ui_->setTrace([this](int, const std::string& text) {
            std::lock_guard lock(traceMutex_);
            traces_.push_back(text);
        });
    }

    // Runs `task` on the loop and waits for it (from another thread).
    template <typename F>
    auto OnLoop(F task) -> decltype(task())
    {
        std::packaged_task<decltype(task())()> job(std::move(task));
        auto result = job.get_future();
        ui_->post([&job] { job(); });
        if (result.wait_for(30s) != std::future_status::ready) {
            ui_->quit(99);
            ADD_FAILURE() << "the loop did not run the task";
            std::abort();
        }
        return result.get();
    }

    // Runs the loop on this (the main) thread while `driver` acts as the user from
    // another; the driver ends the loop with 0 when done, 1 when it failed.
    int RunWithDriver(std::function<void()> driver)
    {
        std::thread thread([this, driver] {
            driver();
            ui_->quit(::testing::Test::HasFailure() ? 1 : 0);
        });
        const int code = ui_->run();
        thread.join();
        return code;
    }

    // The X window id of the visible top-level window named `title`, waited for.
    static std::string WaitWindow(const std::string& title)
    {
        std::string id = testsupport::WaitForWindow(title);
        EXPECT_FALSE(id.empty()) << "no window " << title;
        return id;
    }

    // Keyboard input into window `id`, as a user types it.
    static void Keys(const std::string& id, const std::vector<std::string>& keys)
    {
        EXPECT_TRUE(testsupport::TypeKeys(id, keys));
    }

    // Asks `done` (from the driver) until it holds, for up to 10 s; whether it came to hold.
    static bool WaitUntil(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The visible top-level window titled `title` (loop thread), or null.
    static GtkWidget* FindWindow(const std::string& title)
    {
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* w = windows; w != nullptr; w = w->next) {
            const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
            if (t != nullptr && title == t && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
        }
        g_list_free(windows);
        return found;
    }

    // After run() returned, on the loop's own thread.
    static bool WindowShownAfterLoop(const std::string& title) { return FindWindow(title) != nullptr; }

    bool WindowShown(const std::string& title)
    {
        return OnLoop([&] { return FindWindow(title) != nullptr; });
    }

    // The choice dialog's drop-down list (loop thread).
    static GtkComboBox* ComboOf(GtkWidget* dialog)
    {
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
        GList* children = gtk_container_get_children(GTK_CONTAINER(area));
        GtkComboBox* combo = nullptr;
        for (GList* c = children; c != nullptr; c = c->next)
            if (GTK_IS_COMBO_BOX(c->data)) combo = GTK_COMBO_BOX(c->data);
        g_list_free(children);
        return combo;
    }

    struct DialogView {
        bool shown = false;
        std::vector<std::string> lines;
        int active = -2;
    };
    DialogView ViewDialog(const std::string& title)
    {
        return OnLoop([&] {
            DialogView view;
            GtkWidget* dialog = FindWindow(title);
            if (dialog == nullptr) return view;
            view.shown = true;
            GtkComboBox* combo = ComboOf(dialog);
            if (combo == nullptr) return view;
            GtkTreeModel* model = gtk_combo_box_get_model(combo);
            GtkTreeIter iter;
            for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
                 ok = gtk_tree_model_iter_next(model, &iter)) {
                gchar* text = nullptr;
                gtk_tree_model_get(model, &iter, 0, &text, -1);
                view.lines.push_back(text != nullptr ? text : "");
                g_free(text);
            }
            view.active = gtk_combo_box_get_active(combo);
            return view;
        });
    }

    // From the driver: a choice among `candidates` asked on a worker, its dialog `title`
    // viewed, then `keys` typed into it; the dialog as shown and the choice's answer.
    struct Answered {
        DialogView view;
        int answer = -2;
    };
    Answered ChooseWithKeys(zelmor::ReaderChoice& choice, const std::vector<const char*>& candidates,
                            const std::string& title, const std::vector<std::string>& keys)
    {
        Answered result;
        std::thread worker(
            [&] { result.answer = choice.choisir(*ui_, candidates.data(), static_cast<int>(candidates.size())); });
        const std::string id = WaitWindow(title);
        result.view = ViewDialog(title);
        Keys(id, keys);
        worker.join();
        // Answered: gone from the screen before a next dialog of the same title is looked for.
        EXPECT_TRUE(testsupport::WaitForWindowGone(title)) << title;
        return result;
    }

    // The tray menu as a desktop panel reads it: the indicator's exported menu over the
    // session bus (dbusmenu's GetLayout), as text, once `shows` holds for it (the indicator
    // registers and updates its export on its own, after the menu changed), or the last one
    // read after 10 s.
    std::string ExportedMenuOnce(const std::function<bool(const std::string&)>& shows)
    {
        std::string layout;
        int status = -1;
        WaitUntil([&] {
            layout = ExportedMenu(status);
            return status == 0 && shows(layout);
        });
        EXPECT_EQ(status, 0) << "no menu exported";
        return layout;
    }
    // One reading of the exported menu; gdbus's exit code in `status`.
    std::string ExportedMenu(int& status)
    {
        const std::string name = OnLoop([] {
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            std::string unique = bus != nullptr ? g_dbus_connection_get_unique_name(bus) : "";
            if (bus != nullptr) g_object_unref(bus);
            return unique;
        });
        return testsupport::RunTool({"/usr/bin/gdbus", "call", "--session", "--dest", name, "--object-path",
                                     "/org/ayatana/NotificationItem/zelmor/Menu", "--method",
                                     "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"},
                                    status);
    }
    // The properties of the item labelled `label` in an exported layout.
    static std::string ItemProperties(const std::string& layout, const std::string& label)
    {
        const std::size_t at = layout.find("'label': <'" + label + "'>");
        if (at == std::string::npos) return "(absent)";
        const std::size_t open = layout.rfind('{', at);
        return layout.substr(open, layout.find('}', at) - open + 1);
    }

    // A picture of the reader-choice dialog "Lecteur CPS" taken by GDK (from the driver),
    // saved in `saved`; its number of distinct grey levels (a blank window has one).
    int Screenshot(std::string& saved)
    {
        return OnLoop([&] {
            GdkWindow* window = gtk_widget_get_window(FindWindow("Lecteur CPS"));
            GdkPixbuf* shot =
                gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
            if (shot == nullptr) return 0;
            g_mkdir_with_parents(ZELMOR_TEST_ARTEFACT_DIR, 0755);
            saved = std::string(ZELMOR_TEST_ARTEFACT_DIR) + "/choix-lecteur-cps.png";
            if (!gdk_pixbuf_save(shot, saved.c_str(), "png", nullptr, nullptr)) saved.clear();
            // Distinct grey levels of the first rows (a blank window has one).
            std::set<int> seen;
            const guchar* pixels = gdk_pixbuf_get_pixels(shot);
            const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
            for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y)
                for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
                    const guchar* p = pixels + y * stride + x * channels;
                    seen.insert(p[0] + p[1] + p[2]);
                }
            g_object_unref(shot);
            return static_cast<int>(seen.size());
        });
    }

    std::vector<std::string> Traces()
    {
        std::lock_guard lock(traceMutex_);
        return traces_;
    }

    testsupport::TempDir runtime_;
    std::unique_ptr<ui::GtkUi> ui_;
    std::mutex traceMutex_;
    std::vector<std::string> traces_;
};

// Three CPS readers, the second a Torvex terminal; "é" in a holder's name.
const std::vector<const char*> kCandidates{"Gemalto USB 00 00;810001234567;DOC PAUL",
                                           "TVX EP_CPS 1;810007654321;M\xC9"
                                           "DECIN ANNE",
                                           "Omnikey 01 00;810001111111;DOC JEAN"};

// The dialog shows the display lines in UTF-8 with the first preselected; Down and
// Return choose the second; the kept reader is then preselected by name, even at another
// place in a new list.
TEST_F(DesktopTest, ChoiceByKeyboardKeepsTheReader)
{
    zelmor::ReaderChoice choice(zelmor::ChoiceKind::Cps);
    Answered first, second;
    const int code = RunWithDriver([&] {
        first = ChooseWithKeys(choice, kCandidates, "Lecteur CPS", {"Down", "Return"});
        second = ChooseWithKeys(choice, {kCandidates[2], kCandidates[1]}, "Lecteur CPS", {"Return"});
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(first.view.lines, (std::vector<std::string>{"Lecteur PC/SC: NIR : DOC PAUL",
                                                          "Lecteur TL: NIR : M\xC3\x89"
                                                          "DECIN ANNE",
                                                          "Lecteur PC/SC: NIR : DOC JEAN"}));
    EXPECT_EQ(first.view.active, 0); // nothing kept yet: the first line
    EXPECT_EQ(first.answer, 1);
    EXPECT_EQ(choice.choixConserve(), "TVX EP_CPS 1");
    EXPECT_EQ(second.view.active, 1);
    EXPECT_EQ(second.answer, 1);
}

// A reader named in UTF-8 (as pcsc-lite names them) is shown as it is. Once the kept
// reader is no longer listed the dialog preselects nothing, and "Ok" then chooses no
// reader. The candidate lines are traced at DEBUG only (they name patients), the
// request and its answer at INFO.
TEST_F(DesktopTest, GoneReaderLeavesNoSelectionAndUtf8NamesShowAsTheyAre)
{
    std::vector<std::pair<int, std::string>> traced;
    ui_->setTrace([&](int priority, const std::string& text) {
        std::lock_guard lock(traceMutex_);
        traced.emplace_back(priority, text);
    });
    zelmor::ReaderChoice choice(zelmor::ChoiceKind::Orvane);
    const std::vector<const char*> first{"Abc Orvane \xC3\xA9 00 00;180017512345678;DUPONT JEAN",
                                         "Cordalis Sim 2 00 00;280017512345678;MARTIN ANNE"};
    const std::vector<const char*> second{"Cordalis Sim 2 00 00;280017512345678;MARTIN ANNE",
                                          "Cordalis Sim 3 00 00;190017512345678;DURAND LUC"};
    Answered kept, gone;
    const int code = RunWithDriver([&] {
        kept = ChooseWithKeys(choice, first, "Lecteur carte Orvane", {"Return"});
        gone = ChooseWithKeys(choice, second, "Lecteur carte Orvane", {"Return"});
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(kept.view.lines.size(), 2u);
    EXPECT_EQ(kept.view.lines[0], "Lecteur TL: NIR : 180017512345678 ressource Abc Orvane \xC3\xA9 00 00");
    EXPECT_EQ(kept.view.active, 0);
    EXPECT_EQ(kept.answer, 0);
    EXPECT_EQ(choice.choixConserve(), "Abc Orvane \xC3\xA9 00 00");
    EXPECT_EQ(gone.view.lines.size(), 2u);
    EXPECT_EQ(gone.view.active, -1);
    EXPECT_EQ(gone.answer, -1);
    std::lock_guard lock(traceMutex_);
    for (const auto& [priority, text] : traced) {
        const bool candidate = text.find("NIR : ") != std::string::npos;
        EXPECT_EQ(priority, candidate ? 700 : 600) << text;
    }
    EXPECT_NE(std::find(traced.begin(), traced.end(), std::pair<int, std::string>{600, "Choix : -1"}), traced.end());
    EXPECT_NE(std::find(traced.begin(), traced.end(),
                        std::pair<int, std::string>{700, "  Lecteur PC/SC: NIR : 280017512345678 ressource "
                                                         "Cordalis Sim 2 00 00"}),
              traced.end());
}

// Escape and the window's close leave the dialog open (only "Ok" answers); the line the
// user picks with the mouse-free keys is then answered by Return.
TEST_F(DesktopTest, EscapeAndCloseLeaveTheChoiceOpen)
{
    zelmor::ReaderChoice choice(zelmor::ChoiceKind::Orvane);
    const std::vector<const char*> candidates{"Lecteur Orvane 0;180017512345678;DUPONT JEAN",
                                              "TVX Orvane 1;280017512345678;MARTIN ANNE"};
    std::atomic<int> answer{-2};
    bool openAfterEscape = false, openAfterClose = false;
    const int code = RunWithDriver([&] {
        std::thread worker([&] { answer = choice.choisir(*ui_, candidates.data(), 2); });
        const std::string id = WaitWindow("Lecteur carte Orvane");
        // "End" after Escape: once the dialog shows the last line chosen, Escape was handled.
        Keys(id, {"Escape", "End"});
        DialogView view;
        WaitUntil([&] {
            view = ViewDialog("Lecteur carte Orvane");
            return !view.shown || view.active == 1;
        });
        openAfterEscape = view.shown && view.active == 1 && answer == -2;
        // The close is a delete event the loop handles before the next posted task.
        OnLoop([] {
            gtk_window_close(GTK_WINDOW(FindWindow("Lecteur carte Orvane")));
            return 0;
        });
        openAfterClose = WindowShown("Lecteur carte Orvane") && answer == -2;
        Keys(id, {"Return"});
        worker.join();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterClose);
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(WindowShownAfterLoop("Lecteur carte Orvane"));
}

// Records what the tray's commands ask of the service.
class HostDouble : public zelmor::TrayHost {
public:
    void tracer(int, const std::string&) override {}
    bool isDebug() override { return debug; }
    void passerModeDebug(bool value) override { debug = value; }
    void activer(bool actif) override { active = actif; }
    void choisirCategorie(int) override {}
    int selectionnerCartes() override { return 0; }
    int lireRessourceOrvane(std::string& ressource) override
    {
        ressource = "Lecteur Orvane 0";
        return 0;
    }
    int lireVersionLibKarvo(std::string& version) override
    {
        version = "2.07.02";
        return 0;
    }
    std::atomic<bool> debug{false};
    std::atomic<bool> active{true};
};

// "Arrêter" from the tray menu while a reader choice waits: the dialog closes, the
// call-back answers -1 (which the library reports as no reader selected), the icon goes
// and the loop ends with 0.
TEST_F(DesktopTest, StopAnswersAnOpenChoice)
{
    HostDouble host;
    zelmor::Tray tray(*ui_, host, {"5.09.03", "/tmp", ""});
    tray.attach();
    ui_->trayAdd(ui::kIconIdle, "Zelmor");
    zelmor::DefinirInterfaceChoix(ui_.get());
    std::atomic<int> answer{-2};
    std::thread worker([&] { answer = zelmor::ChoixLecteurCps(kCandidates.data(), 3); });
    std::thread driver([&] {
        WaitWindow("Lecteur CPS");
        OnLoop([this] {
            gtk_menu_item_activate(GTK_MENU_ITEM(
                ui::MenuItemOf(GTK_WIDGET(app_indicator_get_menu(ui_->indicator())), ui::kCommandArreter)));
            return 0;
        });
    });
    EXPECT_EQ(ui_->run(), 0);
    driver.join();
    worker.join();
    zelmor::DefinirInterfaceChoix(nullptr);
    EXPECT_EQ(answer, -1);
    EXPECT_FALSE(host.active);
    EXPECT_EQ(ui_->currentIcon(), 0);
    EXPECT_EQ(FindWindow("Lecteur CPS"), nullptr);
    // Asked once the service stops, a choice answers at once.
    EXPECT_EQ(zelmor::ReaderChoice(zelmor::ChoiceKind::Cps).choisir(*ui_, kCandidates.data(), 3), -1);
}

// A box closes with its "Ok" (Return) and releases its worker at once.
TEST_F(DesktopTest, MessageBoxClosesWithOk)
{
    std::atomic<bool> returned{false};
    bool shownWhileWaiting = false;
    std::chrono::steady_clock::duration waited{};
    const int code = RunWithDriver([&] {
        std::thread worker([&] {
            const auto start = std::chrono::steady_clock::now();
            ui_->messageBox(zelmor::TexteEtat(0, 0, "Lecteur Orvane 0"), zelmor::kTitreComposant,
                            ui::BoxIcon::Information);
            waited = std::chrono::steady_clock::now() - start;
            returned = true;
        });
        const std::string id = WaitWindow("Composant Zelmor ");
        shownWhileWaiting = !returned;
        Keys(id, {"Return"});
        worker.join();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shownWhileWaiting);
    EXPECT_TRUE(returned);
    EXPECT_LT(waited, 15s);
}

// A box nobody answers holds its worker only up to the time limit; it stays open.
TEST_F(DesktopTest, UnansweredBoxReleasesItsWorker)
{
    Make(std::chrono::milliseconds(1500));
    std::chrono::steady_clock::duration waited{};
    bool openAfterRelease = false;
    const int code = RunWithDriver([&] {
        const auto start = std::chrono::steady_clock::now();
        ui_->messageBox("Attention", "Zelmor", ui::BoxIcon::Warning);
        waited = std::chrono::steady_clock::now() - start;
        openAfterRelease = WindowShown("Zelmor");
    });
    EXPECT_EQ(code, 0);
    EXPECT_GE(waited, 1400ms);
    EXPECT_LT(waited, 10s);
    EXPECT_TRUE(openAfterRelease);
    const auto traces = Traces();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Message sans reponse apres 1 s : le traitement continue"),
              traces.end());
}

// A box asked on the loop's own thread before the loop runs (the second instance's
// warning) is shown and answered there.
TEST_F(DesktopTest, BoxBeforeTheLoopRuns)
{
    std::thread driver([] { Keys(WaitWindow("ZELMOR n'a pas pu \xC3\xAAtre lanc\xC3\xA9."), {"Return"}); });
    const auto start = std::chrono::steady_clock::now();
    ui_->messageBox("Le serveur ZELMOR est d\xE9j\xE0 en fonctionnement.", "ZELMOR n'a pas pu \xEAtre lanc\xE9.",
                    ui::BoxIcon::Warning);
    const auto waited = std::chrono::steady_clock::now() - start;
    driver.join();
    EXPECT_LT(waited, 15s);
    EXPECT_EQ(FindWindow("ZELMOR n'a pas pu \xC3\xAAtre lanc\xC3\xA9."), nullptr);
}

struct MenuView {
    bool etatSensitive;
    bool avanceChecked;
    std::vector<std::string> labels;
};

// The tray menu as the indicator exports it: its items in order, "&Mode Avancé" checked
// with advanced tracing, "&Etat" greyed while a request runs; the icon animates and shows
// the failure icon after a failed request; choosing "&Mode Avancé" toggles the tracing.
TEST_F(DesktopTest, MenuStatesFollowTheService)
{
    HostDouble host;
    zelmor::Tray tray(*ui_, host, {"5.09.03", "/tmp", ""});
    tray.attach();
    ui_->trayAdd(ui::kIconIdle, "Zelmor");
    auto view = [this] {
        return OnLoop([this] {
            std::this_thread::sleep_for(1ms);
            GtkWidget* menu = GTK_WIDGET(app_indicator_get_menu(ui_->indicator()));
            MenuView v{};
            v.etatSensitive = gtk_widget_get_sensitive(ui::MenuItemOf(menu, ui::kCommandEtat));
            v.avanceChecked =
                gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(ui::MenuItemOf(menu, ui::kCommandModeAvance)));
            GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
            for (GList* i = items; i != nullptr; i = i->next)
                v.labels.push_back(
                    GTK_IS_SEPARATOR_MENU_ITEM(i->data) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)));
            g_list_free(items);
            return v;
        });
    };
    MenuView idle, busy, debug, after;
    std::string exportedIdle, exportedBusy, exportedDebug;
    int iconBusy = 0, iconAfter = 0;
    std::string status;
    const auto exports = [](const std::string& label, const std::string& property) {
        return [label, property](const std::string& layout) {
            return ItemProperties(layout, label).find(property) != std::string::npos;
        };
    };
    const int code = RunWithDriver([&] {
        idle = view();
        exportedIdle = ExportedMenuOnce(exports("Arr\xC3\xAAter", "'label'"));
        tray.DebutTraitement();
        // The animation starts on the timer's first tick: wait for it rather than for a fixed
        // time, so a busy machine does not read the icon before the loop ran the tick.
        for (auto limit = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < limit;) {
            iconBusy = ui_->currentIcon();
            if (iconBusy >= ui::kIconFrame4 && iconBusy <= ui::kIconFrame3) break;
            std::this_thread::sleep_for(20ms);
        }
        WaitUntil([&] {
            busy = view();
            return !busy.etatSensitive;
        });
        exportedBusy = ExportedMenuOnce(exports("_Etat", "'enabled': <false>"));
        OnLoop([this] {
            gtk_menu_item_activate(GTK_MENU_ITEM(
                ui::MenuItemOf(GTK_WIDGET(app_indicator_get_menu(ui_->indicator())), ui::kCommandModeAvance)));
            return 0;
        });
        WaitUntil([&] {
            debug = view();
            return debug.avanceChecked;
        });
        exportedDebug = ExportedMenuOnce(exports("_Mode Avanc\xC3\xA9", "'toggle-state': <1>"));
        tray.FinTraitement(1);
        WaitUntil([&] {
            after = view();
            iconAfter = ui_->currentIcon();
            return after.etatSensitive && iconAfter == ui::kIconFailure;
        });
        status = OnLoop([this] {
            return std::string(app_indicator_get_status(ui_->indicator()) == APP_INDICATOR_STATUS_ACTIVE ? "active"
                                                                                                         : "passive") +
                   " " + app_indicator_get_icon(ui_->indicator());
        });
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(idle.labels, (std::vector<std::string>{"_Version", "_Etat", "_Mode Avanc\xC3\xA9", "_Ouverture Log",
                                                     "_Aide en ligne", "-", "Arr\xC3\xAAter"}));
    EXPECT_TRUE(idle.etatSensitive);
    EXPECT_FALSE(idle.avanceChecked);
    EXPECT_FALSE(busy.etatSensitive);
    EXPECT_TRUE(iconBusy >= ui::kIconFrame4 && iconBusy <= ui::kIconFrame3) << iconBusy;
    EXPECT_TRUE(host.debug);
    EXPECT_TRUE(debug.avanceChecked);
    EXPECT_FALSE(debug.etatSensitive);
    EXPECT_TRUE(after.etatSensitive);
    EXPECT_TRUE(after.avanceChecked);
    EXPECT_EQ(iconAfter, ui::kIconFailure);
    EXPECT_EQ(status, std::string("active ") + ZELMOR_TEST_ICON_DIR + "/zelmor-104.svg");
    // What the panel sees: "&Etat" greyed while busy, "&Mode Avancé" a check mark that
    // follows the tracing, "Arrêter" last.
    EXPECT_EQ(ItemProperties(exportedIdle, "_Etat"), "{'label': <'_Etat'>}") << exportedIdle;
    EXPECT_NE(ItemProperties(exportedIdle, "_Mode Avanc\xC3\xA9").find("'toggle-state': <0>"), std::string::npos);
    EXPECT_NE(ItemProperties(exportedBusy, "_Etat").find("'enabled': <false>"), std::string::npos) << exportedBusy;
    EXPECT_NE(ItemProperties(exportedDebug, "_Mode Avanc\xC3\xA9").find("'toggle-state': <1>"), std::string::npos)
        << exportedDebug;
    EXPECT_NE(exportedIdle.find("'label': <'Arr\xC3\xAAter'>}, @av [])>]"), std::string::npos) << exportedIdle;
}

// Every icon the tray names is an image file beside the program that GDK can load.
TEST_F(DesktopTest, IconsLoad)
{
    for (const int icon :
         {ui::kIconIdle, ui::kIconFailure, ui::kIconFrame1, ui::kIconFrame2, ui::kIconFrame3, ui::kIconFrame4}) {
        const std::string path = std::string(ZELMOR_TEST_ICON_DIR) + "/zelmor-" + std::to_string(icon) + ".svg";
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), 22, 22, &error);
        EXPECT_NE(pixbuf, nullptr) << path << ": " << (error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
        if (pixbuf != nullptr) g_object_unref(pixbuf);
    }
}

// A menu command through the command socket ("zelmor --menu arreter") ends the loop.
TEST_F(DesktopTest, MenuCommandFromTheSocket)
{
    HostDouble host;
    zelmor::Tray tray(*ui_, host, {"5.09.03", "/tmp", ""});
    tray.attach();
    ASSERT_EQ(ui_->acquireSingleInstance(), ui::InstanceLock::Acquired);
    int sent = -1;
    std::string reply;
    std::thread client([&] { sent = ui::SendMenuCommand(runtime_.path(), "arreter", reply); });
    EXPECT_EQ(ui_->run(), 0);
    client.join();
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(host.active);
}

// A picture of the reader-choice dialog, taken by GDK in the process, for the record;
// it holds more than a blank window.
TEST_F(DesktopTest, ChoiceDialogScreenshot)
{
    zelmor::ReaderChoice choice(zelmor::ChoiceKind::Cps);
    std::string saved;
    int colours = 0;
    const int code = RunWithDriver([&] {
        std::thread worker([&] { choice.choisir(*ui_, kCandidates.data(), 3); });
        const std::string id = WaitWindow("Lecteur CPS");
        // Mapped is not yet drawn: the picture is taken again until it holds more than a blank window.
        WaitUntil([&] {
            colours = Screenshot(saved);
            return colours > 8;
        });
        Keys(id, {"Return"});
        worker.join();
    });
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(saved.empty());
    struct stat info {};
    ASSERT_EQ(stat(saved.c_str(), &info), 0);
    EXPECT_GT(info.st_size, 1000);
    EXPECT_GT(colours, 8);
}

// With a display, "auto" takes the desktop layer.
TEST_F(DesktopTest, DisplayGivesTheDesktopLayer)
{
    ui_.reset();
    const zelmor::UiLayer layer = zelmor::CreerInterface(zelmor::UiChoice::Auto);
    EXPECT_TRUE(layer.desktop);
    EXPECT_NE(dynamic_cast<ui::GtkUi*>(layer.ui.get()), nullptr);
    EXPECT_TRUE(layer.note.empty());
}

// The loop's contract, as for the headless layer: tasks posted before the loop runs wait
// for it and run on the loop thread in order; run() answers the code given to quit().
TEST_F(DesktopTest, PostedTasksRunOnTheLoopInOrderAndQuitGivesTheCode)
{
    std::vector<int> order;
    std::thread::id loopThread;
    ui_->post([&] { order.push_back(1); });
    ui_->post([&] {
        order.push_back(2);
        loopThread = std::this_thread::get_id();
    });
    std::thread([&] { ui_->post([&] { ui_->quit(7); }); }).join();
    EXPECT_EQ(ui_->run(), 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(loopThread, std::this_thread::get_id());
}

// The timer ticks on the loop thread until stopped (no tick once stopTimer() returned);
// starting it again replaces its tick.
TEST_F(DesktopTest, TimerTicksUntilStoppedAndRestartReplacesIt)
{
    std::atomic<int> first{0}, second{0};
    int afterStop = -1, firstAfterRestart = -1;
    std::atomic<bool> offLoop{false};
    const std::thread::id loopThread = std::this_thread::get_id();
    const int code = RunWithDriver([&] {
        ui_->startTimer(10, [&] {
            if (std::this_thread::get_id() != loopThread) offLoop = true;
            ++first;
        });
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (first < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        ui_->startTimer(10, [&] { ++second; });
        firstAfterRestart = first;
        while (second < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        ui_->stopTimer();
        afterStop = second;
        std::this_thread::sleep_for(80ms);
    });
    EXPECT_EQ(code, 0);
    EXPECT_GE(firstAfterRestart, 3);
    EXPECT_EQ(first, firstAfterRestart);
    EXPECT_GE(afterStop, 3);
    EXPECT_EQ(second, afterStop);
    EXPECT_FALSE(offLoop);
}

// SIGTERM stands for "Arrêter": it reaches the tray handler with that command.
TEST_F(DesktopTest, StopSignalStandsForArreter)
{
    ui::GtkUi::Options options;
    options.runtimeFolder = runtime_.path();
    options.iconFolder = ZELMOR_TEST_ICON_DIR;
    std::string error;
    ui_.reset();
    auto layer = ui::GtkUi::Create(options, error);
    ASSERT_NE(layer, nullptr) << error;
    int command = -1;
    layer->setTrayHandler([&](int message) {
        EXPECT_EQ(message, ui::kMouseRightButtonUp);
        command = layer->showMenu({});
        layer->quit(3);
    });
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(layer->run(), 3);
    EXPECT_EQ(command, ui::kCommandArreter);
}

} // namespace
