// The tray's portable logic: icon animation, menu state and dispatch, and the commands.
#include "service/app/tray.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/service/app/recording_ui.h"

namespace {

// Records what the commands asked of the rest of the service.
class RecordingHost : public zelmor::TrayHost {
public:
    void tracer(int priorite, const std::string& texte) override
    {
        traces.push_back(std::to_string(priorite) + " " + texte);
    }
    bool isDebug() override { return debug; }
    void passerModeDebug(bool value) override
    {
        modeDebugCalls.push_back(value);
        debug = value;
    }
    void activer(bool actif) override { activerCalls.push_back(actif); }
    void choisirCategorie(int categorie) override { categories.push_back(categorie); }
    int selectionnerCartes() override
    {
        ++selections;
        return selectionCode;
    }
    int lireRessourceOrvane(std::string& ressource) override
    {
        ressource = ressourceCode == 0 ? ressourceOrvane : "";
        return ressourceCode;
    }
    int lireVersionLibKarvo(std::string& version) override
    {
        version = versionCode == 0 ? "02.07.02" : "";
        return versionCode;
    }

    std::vector<std::string> traces;
    bool debug = false;
    std::vector<bool> modeDebugCalls;
    std::vector<bool> activerCalls;
    std::vector<int> categories;
    int selections = 0;
    int selectionCode = 0;
    int ressourceCode = 0;
    std::string ressourceOrvane = "Lecteur Orvane 0";
    int versionCode = 0;
};

class TrayTest : public ::testing::Test {
protected:
    TrayTest()
    {
        tray_.attach();
        // Command threads run at once, on the test's thread.
        tray_.setThreadStarter([this](std::function<void()> task) {
            ++threads_;
            task();
        });
    }

    testsupport::RecordingUi ui_;
    RecordingHost host_;
    zelmor::Tray tray_{
        ui_, host_, {"5.09.03", "/home/u/.local/share/cordalis/zelmor/log", "https://aide.example/zelmor"}};
    int threads_ = 0;
};

struct IconCase {
    const char* name;
    const char* events; // B busy, T tick, I idle, F failed
    std::vector<int> icons;
};

class IconSequenceTest : public TrayTest, public ::testing::WithParamInterface<IconCase> {};

// The icons a sequence of busy, tick and idle events shows; the animation counter is
// never reset, so a new animation goes on from the frame after the last one shown.
TEST_P(IconSequenceTest, EventsShowTheseIcons)
{
    for (const char event : std::string(GetParam().events)) {
        switch (event) {
        case 'B': tray_.DebutTraitement(); break;
        case 'T': ui_.Tick(); break;
        case 'I': tray_.FinTraitement(0); break;
        case 'F': tray_.FinTraitement(1); break;
        }
    }
    EXPECT_EQ(ui_.icons, GetParam().icons);
    if (ui_.timerStarts > 0) {
        EXPECT_EQ(ui_.timerPeriod, 100u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, IconSequenceTest,
    ::testing::Values(IconCase{"FirstTickShowsNothing", "BT", {}},
                      IconCase{"OneCycleThenIdle", "BTTTTTI", {106, 107, 108, 105, 103}},
                      IconCase{"CounterWrapsToTheFirstFrame", "BTTTTTTTI", {106, 107, 108, 105, 106, 107, 103}},
                      IconCase{"FailureLeavesItsIcon", "BTTF", {106, 103, 104}},
                      IconCase{"NewAnimationAfterFailureGoesOn", "BTTFBTTI", {106, 103, 104, 107, 108, 103}},
                      IconCase{"NoTickAfterIdle", "BTTIT", {106, 103}}, IconCase{"IdleWithoutRequest", "I", {103}}),
    [](const auto& info) { return std::string(info.param.name); });

// The busy flag follows the requests: set on start, cleared on end, either way.
TEST_F(TrayTest, BusyFromStartToEnd)
{
    EXPECT_FALSE(tray_.occupe());
    tray_.DebutTraitement();
    EXPECT_TRUE(tray_.occupe());
    tray_.FinTraitement(1);
    EXPECT_FALSE(tray_.occupe());
}

// The menu opens only on the right-button release; its check follows the trace mode and
// "&Etat" is greyed while a request runs.
TEST_F(TrayTest, MenuOpensOnRightButtonReleaseWithItsState)
{
    for (const int mouse : {512, 513, 514, 516}) ui_.trayHandler(mouse);
    EXPECT_TRUE(ui_.menus.empty());

    ui_.trayHandler(ui::kMouseRightButtonUp);
    host_.debug = true;
    tray_.DebutTraitement();
    ui_.trayHandler(ui::kMouseRightButtonUp);
    ASSERT_EQ(ui_.menus.size(), 2u);
    EXPECT_FALSE(ui_.menus[0].modeAvanceChecked);
    EXPECT_TRUE(ui_.menus[0].etatEnabled);
    EXPECT_TRUE(ui_.menus[1].modeAvanceChecked);
    EXPECT_FALSE(ui_.menus[1].etatEnabled);
}

// "&Etat" chosen while a request runs does nothing; once idle it runs on its own thread.
TEST_F(TrayTest, EtatIsNotRunWhileBusy)
{
    tray_.DebutTraitement();
    ui_.menuAnswer = ui::kCommandEtat;
    ui_.trayHandler(ui::kMouseRightButtonUp);
    EXPECT_EQ(threads_, 0);
    EXPECT_EQ(host_.selections, 0);
    tray_.FinTraitement(0);
    ui_.trayHandler(ui::kMouseRightButtonUp);
    EXPECT_EQ(threads_, 1);
    EXPECT_EQ(host_.selections, 1);
}

// Every command of the menu runs its action; "&Version" on a thread of its own; no
// command and an unknown one do nothing.
TEST_F(TrayTest, DispatchRunsEachCommand)
{
    tray_.executer(ui::kCommandNone);
    tray_.executer(40005);
    EXPECT_TRUE(host_.traces.empty());
    tray_.executer(ui::kCommandOuvertureLog);
    tray_.executer(ui::kCommandAideEnLigne);
    tray_.executer(ui::kCommandVersion);
    EXPECT_EQ(threads_, 1);
    EXPECT_EQ(ui_.opened, (std::vector<std::string>{"folder /home/u/.local/share/cordalis/zelmor/log",
                                                    "url https://aide.example/zelmor"}));
    const std::vector<std::string> expected = {
        "600 ==> ActionOuvertureLog", "600 <== ActionOuvertureLog", "600 ==> ActionAideEnLigne",
        "600 <== ActionAideEnLigne",  "600 ==> ActionVersion",      "600 <== ActionVersion",
    };
    EXPECT_EQ(host_.traces, expected);
}

// Only an https help address is handed to the opener.
TEST_F(TrayTest, HelpAddressMustBeHttps)
{
    for (const char* address : {"", "http://aide.example/", "file:///etc/passwd", "-n https://x"}) {
        zelmor::Tray tray(ui_, host_, {"5.09.03", "/log", address});
        tray.ActionAideEnLigne();
    }
    EXPECT_TRUE(ui_.opened.empty());
}

// "&Mode Avancé" switches the trace mode to the other one each time.
TEST_F(TrayTest, ModeAvanceToggles)
{
    tray_.executer(ui::kCommandModeAvance);
    tray_.executer(ui::kCommandModeAvance);
    EXPECT_EQ(host_.modeDebugCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(host_.traces.front(), "600 ==> ActionModeAvance");
    EXPECT_EQ(host_.traces.back(), "600 <== ActionModeAvance");
}

// "Arrêter" deactivates the server, stops the animation, shows the idle icon, clears the
// busy flag, removes the icon and ends the loop with 0, even while a request runs.
TEST_F(TrayTest, ArreterStopsEverything)
{
    tray_.DebutTraitement();
    ui_.menuAnswer = ui::kCommandArreter;
    ui_.trayHandler(ui::kMouseRightButtonUp);
    EXPECT_EQ(host_.activerCalls, (std::vector<bool>{false}));
    EXPECT_FALSE(ui_.Tick());
    EXPECT_EQ(ui_.icons, (std::vector<int>{103}));
    EXPECT_FALSE(tray_.occupe());
    EXPECT_TRUE(ui_.trayRemoved);
    EXPECT_EQ(ui_.quitCalls, (std::vector<int>{0}));
    EXPECT_EQ(host_.traces, (std::vector<std::string>{"600 ==> ActionArreter", "600 <== ActionArreter"}));
}

// The "&Version" box: the versions and the components, captioned "Composant Zelmor ".
TEST_F(TrayTest, VersionBoxText)
{
    tray_.ActionVersion();
    host_.versionCode = 2;
    tray_.ActionVersion();
    ASSERT_EQ(ui_.boxes.size(), 2u);
    const std::string expected =
        "Composant de lecture de la carte Orvane.\n\nZelmor 5.09.03 | libKarvo 02.07.02\n\n"
        "Copyright (c) Cordalis. Tous droits r\xE9serv\xE9s.\n\n Ce composant utilise :\n- openSSL\n- zlib\n- "
        "log4c\n- CivetWeb";
    EXPECT_EQ(ui_.boxes[0].text, expected);
    EXPECT_EQ(ui_.boxes[0].caption, "Composant Zelmor ");
    EXPECT_EQ(ui_.boxes[0].icon, ui::BoxIcon::Information);
    EXPECT_NE(ui_.boxes[1].text.find("| libKarvo \n"), std::string::npos);
}

struct EtatCase {
    const char* name;
    int selection;
    int ressourceCode;
    std::string text;
    std::vector<int> icons;
};

class EtatTest : public TrayTest, public ::testing::WithParamInterface<EtatCase> {};

// "&Etat": a new selection in category 0 with the icon animating, then the idle or
// failure icon by the resource query's code, then the box.
TEST_P(EtatTest, TextAndIconsByCode)
{
    host_.selectionCode = GetParam().selection;
    host_.ressourceCode = GetParam().ressourceCode;
    tray_.ActionEtat();
    EXPECT_EQ(host_.categories, (std::vector<int>{0}));
    EXPECT_EQ(ui_.timerStarts, 1);
    EXPECT_EQ(ui_.icons, GetParam().icons);
    EXPECT_FALSE(tray_.occupe());
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, GetParam().text);
    EXPECT_EQ(ui_.boxes[0].caption, "Composant Zelmor ");
    EXPECT_EQ(host_.traces, (std::vector<std::string>{"600 ==> ActionEtat", "600 <== ActionEtat"}));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EtatTest,
    ::testing::Values(EtatCase{"Selected", 0, 0, "Orvane : ressource = Lecteur Orvane 0\n       \xE9tat = OK\n", {103}},
                      EtatCase{"NoResource",
                               256,
                               260,
                               "Orvane : \xE9tat = Pas de carte Orvane d\xE9tect\xE9"
                               "e\n",
                               {103, 104}},
                      EtatCase{"NoOrvane",
                               258,
                               260,
                               "Orvane : \xE9tat = Pas de carte Orvane d\xE9tect\xE9"
                               "e\n",
                               {103, 104}},
                      EtatCase{"NaturesDiffer",
                               264,
                               260,
                               "Orvane : \xE9tat = Pas de carte Orvane s\xE9lectionn\xE9"
                               "e\n",
                               {103, 104}},
                      EtatCase{"RefusedChoice",
                               260,
                               260,
                               "Orvane : \xE9tat = Pas de carte Orvane s\xE9lectionn\xE9"
                               "e\n",
                               {103, 104}}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader named in UTF-8 (as pcsc-lite names them) joins the box's Latin-1 text in
// Latin-1, a character beyond it as "?"; a name in Latin-1 stays as it is.
TEST_F(TrayTest, EtatNamesTheReaderInLatin1)
{
    for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
             {"Abc Orvane \xC3\xA9 \xE2\x82\xAC", "Abc Orvane \xE9 ?"}, {"Lecteur \xE9", "Lecteur \xE9"}}) {
        host_.ressourceOrvane = name;
        ui_.boxes.clear();
        tray_.ActionEtat();
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_EQ(ui_.boxes[0].text, "Orvane : ressource = " + shown + "\n       \xE9tat = OK\n");
    }
}

} // namespace
