// The service program on a desktop (a virtual X server and a session bus), on the
// scripted stand-in of the card service library: with [zelmor] ui = desktop, its
// "&Version" command shows a real message box that a keypress closes, and "Arrêter" ends
// it with 0.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/ui/command_channel.h"
#include "tests/service/support/service_folder.h"
#include "tests/service/support/trace_config.h"
#include "tests/service/ui_gtk/desktop_session.h"
#include "tests/support/temp_dir.h"

// Runs the service program as a child on the shared virtual desktop, then drives it only through
// its command socket and checks its MAIN log. SetUp skips the test when no X server could start,
// and writes a settings file that ends with ui=desktop. Start passes the service's own variables
// plus this process's environment to the child and sends its standard error to zelmor.err. The
// test waits for the start trace and for the socket to answer, then opens the version box and
// closes it with a keypress. It then stops the service and expects exit code 0, and TearDown kills
// any child still left.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using testsupport::ReadFile;

class DesktopStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // SharedDesktop sets DISPLAY and DBUS_SESSION_BUS_ADDRESS in this process, and Start later
        // copies them into the child's environment.
        if (testsupport::SharedDesktop(why) == nullptr) GTEST_SKIP() << "Aucun serveur X virtuel : " << why;
        testsupport::WriteServiceFolder(dir_, "INFO", "phrase de test");
        dir_.Write("settings.ini", testsupport::ServiceSettingsHead(dir_, testsupport::FreeLoopbackPort(),
                                                                    testsupport::FreeLoopbackPort()) +
                                       "ui=desktop\n");
    }

    void TearDown() override
    {
        // Wait sets pid_ to -1 once it has reaped the child, so this only kills a service that is
        // still running; waitpid then reaps it.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The service with this process's display and bus, and folders of its own.
    void Start()
    {
        // Names given by ServiceEnvironment win, and this process's variables only fill the names
        // it lacks; a value is everything after the first '=', so "A=b=c" gives A the value "b=c".
        std::map<std::string, std::string> env = testsupport::ServiceEnvironment(dir_);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string pair = *entry;
            const std::string name = pair.substr(0, pair.find('='));
            if (!env.count(name)) env[name] = pair.substr(pair.find('=') + 1);
        }
        std::vector<std::string> pairs;
        for (const auto& [name, value] : env) pairs.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& pair : pairs) envp.push_back(pair.data());
        envp.push_back(nullptr);
        // posix_spawn takes a non-const argv, hence the writable copy of the path.
        std::string program = ZELMOR_STAND_IN;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC keeps only this run's error output, which the failure messages print.
        posix_spawn_file_actions_addopen(&actions, 2, dir_.File("zelmor.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        ASSERT_EQ(posix_spawn(&pid_, ZELMOR_STAND_IN, &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    std::string MainLog() const { return ReadFile(testsupport::CategoryLog(dir_.File("log"), "MAIN")); }

    bool WaitForTrace(const std::string& text) const
    {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            // The whole log is reread on each 20 ms poll, so a matching line written at any point
            // counts.
            if (MainLog().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Waits until the service's loop answers its command socket: an unknown word is
    // refused ("inconnu") and does nothing else.
    bool WaitForLoop() const
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            // "sonde" is no command word: 1 ("inconnu") proves the loop answered without acting,
            // while 2 means no service listens yet.
            if (Menu("sonde") == 1) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    int Menu(const std::string& word) const
    {
        std::string reply;
        return ui::SendMenuCommand(dir_.File("run"), word, reply);
    }

    std::optional<int> Wait()
    {
        const auto until = std::chrono::steady_clock::now() + 10s;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            // Until the deadline, WNOHANG checks the child without blocking.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A child killed by a signal also gives nullopt, as a timeout does, so both fail
                // the caller's check against 0.
                return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    testsupport::TempDir dir_;
    pid_t pid_ = -1;
};

TEST_F(DesktopStartupTest, VersionBoxOnTheDesktopThenStop)
{
    Start();
    ASSERT_TRUE(WaitForTrace("MAIN Le serveur ZELMOR a d\xE9marr\xE9\n"))
        << MainLog() << ReadFile(dir_.File("zelmor.err"));

    ASSERT_TRUE(WaitForLoop()) << MainLog();
    EXPECT_EQ(Menu("version"), 0);
    // WaitForWindow anchors the title with ^ and $, so the trailing space must match exactly.
    const std::string box = testsupport::WaitForWindow("Composant Zelmor ");
    ASSERT_FALSE(box.empty()) << MainLog();
    // The command waits for its box.
    EXPECT_EQ(MainLog().find("<== ActionVersion"), std::string::npos);
    // Return goes to the focused box and closes it, which lets the command finish and trace its
    // end.
    EXPECT_TRUE(testsupport::TypeKeys(box, {"Return"}));
    EXPECT_TRUE(WaitForTrace("MAIN <== ActionVersion\n")) << MainLog();
    EXPECT_TRUE(testsupport::WaitForWindowGone("Composant Zelmor "));

    // 0 means the socket accepted "arreter"; the exit code comes from Wait, and only then is the
    // log checked for the action's end.
    EXPECT_EQ(Menu("arreter"), 0);
    EXPECT_EQ(Wait(), 0);
    EXPECT_NE(MainLog().find("MAIN <== ActionArreter\n"), std::string::npos);
}

} // namespace
