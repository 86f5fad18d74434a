// The headless user-interface layer: its loop, timer, single instance, command socket,
// stop signals, choice policies and boxes. Each test uses a runtime folder of its own.
#include "service/ui/headless_ui.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/app/reader_choice.h"
#include "service/ui/command_channel.h"
#include "service/ui/launcher.h"
#include "service/ui/runtime_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

ui::HeadlessUi::Options Quiet(const std::string& folder, ui::ChoicePolicy policy = ui::ChoicePolicy::Refuse)
{
    ui::HeadlessUi::Options options;
    options.policy = policy;
    options.runtimeFolder = folder;
    options.catchStopSignals = false;
    return options;
}

class HeadlessUiTest : public ::testing::Test {
protected:
    HeadlessUiTest() { chmod(runtime_.path().c_str(), 0700); }

    // Runs the loop on its own thread; the test ends it with quit().
    void StartLoop(ui::HeadlessUi& layer)
    {
        loop_ = std::async(std::launch::async, [&layer] { return layer.run(); });
    }
    int StopLoop(ui::HeadlessUi& layer, int code = 0)
    {
        layer.quit(code);
        return loop_.get();
    }

    testsupport::TempDir runtime_;
    std::future<int> loop_;
    std::vector<std::pair<int, std::string>> lines_;
};

// Tasks posted before the loop runs wait for it, run on the loop thread in order, and
// run() answers the code given to quit().
TEST_F(HeadlessUiTest, PostedTasksRunOnTheLoopInOrderAndQuitGivesTheCode)
{
    ui::HeadlessUi layer(Quiet(runtime_.path()));
    std::vector<int> order;
    std::thread::id loopThread;
    layer.post([&] { order.push_back(1); });
    layer.post([&] {
        order.push_back(2);
        loopThread = std::this_thread::get_id();
    });
    std::thread([&] { layer.post([&] { layer.quit(7); }); }).join();
    EXPECT_EQ(layer.run(), 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(loopThread, std::this_thread::get_id());
}

// The timer ticks on the loop thread until stopped; after stopTimer() returns no tick runs.
TEST_F(HeadlessUiTest, TimerTicksUntilStopped)
{
    ui::HeadlessUi layer(Quiet(runtime_.path()));
    std::atomic<int> ticks{0};
    StartLoop(layer);
    layer.startTimer(10, [&] { ++ticks; });
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (ticks < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    layer.stopTimer();
    const int stopped = ticks;
    std::this_thread::sleep_for(60ms);
    EXPECT_GE(stopped, 3);
    EXPECT_EQ(ticks, stopped);
    EXPECT_EQ(StopLoop(layer), 0);
}

// Starting the timer again replaces its tick.
TEST_F(HeadlessUiTest, StartingTheTimerAgainReplacesIt)
{
    ui::HeadlessUi layer(Quiet(runtime_.path()));
    std::atomic<int> first{0}, second{0};
    StartLoop(layer);
    layer.startTimer(5, [&] { ++first; });
    layer.startTimer(5, [&] { ++second; });
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (second < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    layer.stopTimer();
    EXPECT_EQ(first, 0);
    EXPECT_GE(second, 2);
    StopLoop(layer);
}

// One instance per runtime folder: a second lock is refused while the first lives, and
// free again once it is gone.
TEST_F(HeadlessUiTest, SecondInstanceOfTheSameFolderIsRefused)
{
    auto first = std::make_unique<ui::HeadlessUi>(Quiet(runtime_.path()));
    ASSERT_EQ(first->acquireSingleInstance(), ui::InstanceLock::Acquired);
    ui::HeadlessUi second(Quiet(runtime_.path()));
    EXPECT_EQ(second.acquireSingleInstance(), ui::InstanceLock::AlreadyRunning);
    testsupport::TempDir other;
    chmod(other.path().c_str(), 0700);
    ui::HeadlessUi elsewhere(Quiet(other.path()));
    EXPECT_EQ(elsewhere.acquireSingleInstance(), ui::InstanceLock::Acquired);
    first.reset();
    ui::HeadlessUi third(Quiet(runtime_.path()));
    EXPECT_EQ(third.acquireSingleInstance(), ui::InstanceLock::Acquired);
}

// A command word on the socket reaches the tray handler as a right-button release, the
// menu then answers that command, and the client gets "ok"; an unknown word gets
// "inconnu" and reaches nothing.
TEST_F(HeadlessUiTest, SocketCommandOpensTheMenuWithThatCommand)
{
    ui::HeadlessUi layer(Quiet(runtime_.path()));
    ASSERT_EQ(layer.acquireSingleInstance(), ui::InstanceLock::Acquired);
    std::vector<std::pair<int, int>> seen; // mouse message, command
    layer.setTrayHandler([&](int mouse) { seen.emplace_back(mouse, layer.showMenu({true, false})); });
    layer.setTrace([&](int priority, const std::string& text) { lines_.emplace_back(priority, text); });
    StartLoop(layer);

    std::string reply;
    EXPECT_EQ(ui::SendMenuCommand(runtime_.path(), "etat", reply), 0);
    EXPECT_EQ(reply, "ok\n");
    EXPECT_EQ(ui::SendMenuCommand(runtime_.path(), "formater", reply), 1);
    EXPECT_EQ(reply, "inconnu\n");
    EXPECT_EQ(ui::SendMenuCommand(runtime_.path(), "avance", reply), 0);
    layer.post([] {}); // the commands above ran before this task
    StopLoop(layer);

    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{517, ui::kCommandEtat}, {517, ui::kCommandModeAvance}}));
    EXPECT_EQ(lines_.at(0), (std::pair<int, std::string>{600, "Menu : Mode Avance coche, Etat grise, commande 40004"}));
    struct stat status {};
    ASSERT_EQ(stat(ui::CommandSocketPath(runtime_.path()).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Every word of the command line maps to its menu command.
TEST(CommandWords, EachWordNamesItsCommand)
{
    EXPECT_EQ(ui::CommandFromWord("version"), 40002);
    EXPECT_EQ(ui::CommandFromWord("etat"), 40004);
    EXPECT_EQ(ui::CommandFromWord("avance"), 40001);
    EXPECT_EQ(ui::CommandFromWord("log"), 40000);
    EXPECT_EQ(ui::CommandFromWord("aide"), 40006);
    EXPECT_EQ(ui::CommandFromWord("arreter"), 40003);
    EXPECT_EQ(ui::CommandFromWord("ARRETER"), 0);
    EXPECT_EQ(ui::CommandFromWord(""), 0);
}

// Without a running service the client says so.
TEST_F(HeadlessUiTest, ClientWithoutServiceGetsNoAnswer)
{
    std::string reply;
    EXPECT_EQ(ui::SendMenuCommand(runtime_.path(), "etat", reply), 2);
}

// SIGTERM stands for "Arrêter": it reaches the tray handler with that command; without a
// handler it ends the loop with 0.
TEST_F(HeadlessUiTest, StopSignalStandsForArreter)
{
    {
        auto options = Quiet(runtime_.path());
        options.catchStopSignals = true;
        ui::HeadlessUi layer(options);
        int command = -1;
        layer.setTrayHandler([&](int) {
            command = layer.showMenu({});
            layer.quit(3);
        });
        StartLoop(layer);
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_EQ(loop_.get(), 3);
        EXPECT_EQ(command, ui::kCommandArreter);
    }
    auto options = Quiet(runtime_.path());
    options.catchStopSignals = true;
    ui::HeadlessUi layer(options);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(layer.run(), 0);
}

// The refuse policy answers -1, the accept policy the preselected line; both trace the
// lines as the dialog shows them, the preselected one marked, at DEBUG (they name
// patients and holders), and the request and the answer at INFO.
TEST_F(HeadlessUiTest, ChoicePoliciesAnswerAndTraceTheLines)
{
    const ui::ListChoice choice{101, "Lecteur carte Orvane", "Choix du lecteur Orvane", {"ligne A", "ligne B"}, 1};
    ui::HeadlessUi refusing(Quiet(runtime_.path()));
    refusing.setTrace([&](int priority, const std::string& text) { lines_.emplace_back(priority, text); });
    EXPECT_EQ(refusing.chooseFromList(choice), -1);
    const std::vector<std::pair<int, std::string>> expected = {
        {600, "Choix demande : Lecteur carte Orvane - Choix du lecteur Orvane"},
        {700, "  ligne A"},
        {700, "> ligne B"},
        {600, "Choix refuse : -1"},
    };
    EXPECT_EQ(lines_, expected);

    ui::HeadlessUi accepting(Quiet(runtime_.path(), ui::ChoicePolicy::Accept));
    EXPECT_EQ(accepting.chooseFromList(choice), 1);
    auto none = choice;
    none.preselected = -1;
    EXPECT_EQ(accepting.chooseFromList(none), -1);
    accepting.quit(0); // once the service stops, nothing is chosen any more
    EXPECT_EQ(accepting.chooseFromList(choice), -1);
}

// "accept" takes what "Ok" would: the first line while no reader is kept, the kept
// reader wherever it stands, and no reader (-1, which the library reports as none
// selected) once the kept reader is no longer listed, even when others are.
TEST_F(HeadlessUiTest, AcceptTakesNoReaderWhenTheKeptOneIsGone)
{
    ui::HeadlessUi accepting(Quiet(runtime_.path(), ui::ChoicePolicy::Accept));
    accepting.setTrace([&](int priority, const std::string& text) { lines_.emplace_back(priority, text); });
    zelmor::ReaderChoice choice(zelmor::ChoiceKind::Orvane);
    const auto choose = [&](std::vector<const char*> candidates) {
        return choice.choisir(accepting, candidates.data(), static_cast<int>(candidates.size()));
    };
    EXPECT_EQ(choose({"R1;111;A", "R2;222;B"}), 0);
    EXPECT_EQ(choose({"R2;222;B", "R1;111;A"}), 1);
    lines_.clear();
    EXPECT_EQ(choose({"R2;222;B", "R3;333;C"}), -1);
    const std::vector<std::pair<int, std::string>> expected = {
        {600, "Choix demande : Lecteur carte Orvane - Choix du lecteur Orvane"},
        {700, "  Lecteur PC/SC: NIR : 222 ressource R2"},
        {700, "  Lecteur PC/SC: NIR : 333 ressource R3"},
        {600, "Choix refuse : -1"},
    };
    EXPECT_EQ(lines_, expected);
    EXPECT_EQ(choice.choixConserve(), "R1");
    EXPECT_EQ(choose({"R3;333;C", "R1;111;A"}), 1); // back again: taken again
}

// The setting picks the policy; anything but "accept" refuses.
TEST(ChoicePolicySetting, OnlyAcceptAccepts)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv settings("CORDALIS_SETTINGS", dir.File("settings.ini"));
    EXPECT_EQ(ui::ChoicePolicyFromSettings(), ui::ChoicePolicy::Refuse);
    dir.Write("settings.ini", "[zelmor]\nreader_choice=accept\n");
    EXPECT_EQ(ui::ChoicePolicyFromSettings(), ui::ChoicePolicy::Accept);
    dir.Write("settings.ini", "[zelmor]\nreader_choice=oui\n");
    EXPECT_EQ(ui::ChoicePolicyFromSettings(), ui::ChoicePolicy::Refuse);
}

// Boxes never wait; a warning box also goes to the standard error stream.
TEST_F(HeadlessUiTest, BoxesAreTracedAndWarningsPrinted)
{
    ui::HeadlessUi layer(Quiet(runtime_.path()));
    layer.setTrace([&](int priority, const std::string& text) { lines_.emplace_back(priority, text); });
    ::testing::internal::CaptureStderr();
    layer.messageBox("texte\nsuite", "Titre", ui::BoxIcon::Information);
    layer.messageBox("Probleme d'acces a la CPS", "Zelmor", ui::BoxIcon::Warning);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zelmor\nProbleme d'acces a la CPS\n");
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].second, "Message [Titre] : texte\nsuite");
}

// Tray changes are state: shown, replaced, and gone once removed.
TEST_F(HeadlessUiTest, TrayIconIsState)
{
    ui::HeadlessUi layer(Quiet(runtime_.path()));
    layer.setTrace([&](int priority, const std::string& text) { lines_.emplace_back(priority, text); });
    layer.trayAdd(103, "Zelmor");
    layer.traySetIcon(106);
    EXPECT_EQ(layer.currentIcon(), 106);
    layer.trayRemove();
    layer.traySetIcon(104); // no icon to change any more
    EXPECT_EQ(layer.currentIcon(), 0);
    const std::vector<std::pair<int, std::string>> expected = {
        {700, "Icone de notification : 103 (Zelmor)"},
        {700, "Icone : 106"},
        {700, "Icone de notification retiree"},
    };
    EXPECT_EQ(lines_, expected);
}

// Without XDG_RUNTIME_DIR the runtime folder is /tmp/cordalis-<uid>, owner-only; a folder
// others may write into is refused.
TEST(RuntimeFolder, FallsBackToAPrivateTmpFolderAndRefusesSharedOnes)
{
    std::string error;
    {
        testsupport::ScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
        // The machine's own folder: removed again when this test made it, kept when the
        // user's service or another run had it already.
        const std::string machineFolder = "/tmp/cordalis-" + std::to_string(getuid());
        struct RemoveWhenMadeHere {
            std::string path;
            bool existed;
            ~RemoveWhenMadeHere()
            {
                if (!existed) ::rmdir(path.c_str());
            }
        } cleanup{machineFolder, ::access(machineFolder.c_str(), F_OK) == 0};
        const std::string folder = ui::RuntimeFolder(error);
        EXPECT_EQ(folder, machineFolder);
        struct stat status {};
        ASSERT_EQ(stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 077, 0u);
    }
    testsupport::TempDir shared;
    chmod(shared.path().c_str(), 0777);
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", shared.path());
    EXPECT_EQ(ui::RuntimeFolder(error), "");
    EXPECT_NE(error.find("non prive"), std::string::npos);
}

// The opener gets its argument as one word, untouched by any shell; a program named
// without an absolute path is never started.
TEST(Launcher, ArgumentReachesTheProgramAsOneWord)
{
    testsupport::TempDir dir;
    const std::string odd = dir.File("a b;$(id)'\"*");
    ASSERT_TRUE(ui::SpawnDetached("/usr/bin/touch", {odd}));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!std::filesystem::exists(odd) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(std::filesystem::exists(odd));
    EXPECT_FALSE(ui::SpawnDetached("touch", {dir.File("never")}));
}

} // namespace
