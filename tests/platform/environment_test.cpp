#include "platform/environment.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/settings.h"

#include "tests/support/temp_dir.h"

using testsupport::ScopedEnv;

// A variable that is set is answered as it stands, whatever its name.
TEST(Environment, SetVariableWinsOverTheDefault)
{
    ScopedEnv local("LOCALAPPDATA", "/data/appdata");
    ScopedEnv other("CORDALIS_TEST_VAR", "x y");
    EXPECT_EQ(platform::GetEnvironment("LOCALAPPDATA"), "/data/appdata");
    EXPECT_EQ(platform::GetEnvironment("CORDALIS_TEST_VAR"), "x y");
}

// Unset Windows folder variables get their Linux default; the names compare without case.
TEST(Environment, FolderVariablesHaveLinuxDefaults)
{
    ScopedEnv home("HOME", "/home/user");
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv vars[] = {{"LOCALAPPDATA", std::nullopt},    {"USERPROFILE", std::nullopt},
                        {"ALLUSERSPROFILE", std::nullopt}, {"ProgramData", std::nullopt},
                        {"PUBLIC", std::nullopt},          {"windir", std::nullopt},
                        {"WINDIR", std::nullopt}};
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"LOCALAPPDATA", "/home/user/.local/share"},
        {"USERPROFILE", "/home/user"},
        {"ALLUSERSPROFILE", "/var/lib"},
        {"ProgramData", "/var/lib"},
        {"PROGRAMDATA", "/var/lib"},
        {"PUBLIC", "/var/lib"},
        {"windir", "/usr/lib"},
        {"WINDIR", "/usr/lib"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::GetEnvironment(c.name), c.expected) << c.name;
}

// The Windows folder variables are one variable whatever the case of the name asked and
// of the name set ("%WINDIR%" of the version marker files, "windir" of the card
// libraries): one spelling set answers every spelling.
TEST(Environment, FolderVariablesAreReadWithoutCase)
{
    const struct {
        const char* set;
        const char* asked[3];
    } cases[] = {
        {"windir", {"WINDIR", "windir", "WinDir"}},
        {"WINDIR", {"windir", "WINDIR", "Windir"}},
        {"Public", {"PUBLIC", "public", "Public"}},
        {"allusersprofile", {"ALLUSERSPROFILE", "AllUsersProfile", "allusersprofile"}},
        {"PROGRAMDATA", {"ProgramData", "programdata", "PROGRAMDATA"}},
        {"localappdata", {"LOCALAPPDATA", "LocalAppData", "localappdata"}},
        {"userprofile", {"USERPROFILE", "UserProfile", "userprofile"}},
    };
    for (const auto& c : cases) {
        const std::string upper = [&] {
            std::string name = c.set;
            for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            return name;
        }();
        // Every other spelling the tests use is unset, so only `set` can answer.
        ScopedEnv spellings[] = {
            {upper, std::nullopt}, {c.asked[0], std::nullopt}, {c.asked[1], std::nullopt}, {c.asked[2], std::nullopt}};
        ScopedEnv value(c.set, std::string("/tmp/folder-of-") + c.set);
        for (const char* asked : c.asked)
            EXPECT_EQ(platform::GetEnvironment(asked), std::string("/tmp/folder-of-") + c.set)
                << c.set << " / " << asked;
    }
}

// Two spellings set with different values (possible on Linux only): every spelling asked
// answers the same one, so no two readers of the Windows folder reach two folders.
TEST(Environment, TwoSpellingsOfAFolderVariableGiveOneFolder)
{
    ScopedEnv upper("WINDIR", "/tmp/upper");
    ScopedEnv lower("windir", "/tmp/lower");
    const auto answer = platform::GetEnvironment("WINDIR");
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer == "/tmp/upper" || *answer == "/tmp/lower") << *answer;
    for (const char* asked : {"windir", "WinDir", "wINDIR"})
        EXPECT_EQ(platform::GetEnvironment(asked), answer) << asked;
}

// Other variables are Linux ones: their names keep their case.
TEST(Environment, OtherVariablesKeepTheCaseOfTheirNames)
{
    ScopedEnv lower("cordalis_test_case", "lower");
    ScopedEnv upper("CORDALIS_TEST_CASE", std::nullopt);
    EXPECT_EQ(platform::GetEnvironment("cordalis_test_case"), "lower");
    EXPECT_FALSE(platform::GetEnvironment("CORDALIS_TEST_CASE").has_value());
}

TEST(Environment, LocalAppDataFollowsXdgDataHome)
{
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(platform::GetEnvironment("LOCALAPPDATA"), "/xdg/data");
}

TEST(Environment, OtherUnsetVariableIsAbsent)
{
    ScopedEnv other("CORDALIS_SURELY_UNSET", std::nullopt);
    EXPECT_FALSE(platform::GetEnvironment("CORDALIS_SURELY_UNSET").has_value());
}

// The home folder is HOME, else the password database's; without either, the folders
// that live in it have no default (never a shared folder such as /tmp).
TEST(Environment, HomeFolderFromHomeThenThePasswordDatabase)
{
    {
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(platform::HomeFolder(), "/home/someone");
    }
    ScopedEnv home("HOME", std::nullopt);
    const auto fromDatabase = platform::HomeFolder();
    ASSERT_TRUE(fromDatabase.has_value()) << "the test user has a password entry";
    EXPECT_EQ(fromDatabase->front(), '/');
    EXPECT_EQ(platform::GetEnvironment("USERPROFILE"), fromDatabase);
}

// A user with neither HOME nor a password entry has no home folder: no default under /tmp
// for the per-user folders, and no settings file path.
TEST(Environment, NoHomeFolderGivesNoDefaults)
{
    if (::geteuid() != 0) GTEST_SKIP() << "taking a user without a password entry needs root";
    constexpr uid_t kUserWithoutEntry = 54321;
    ASSERT_EQ(::getpwuid(kUserWithoutEntry), nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::unsetenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("CORDALIS_SETTINGS");
        ::unsetenv("LOCALAPPDATA");
        ::unsetenv("USERPROFILE");
        if (::setuid(kUserWithoutEntry) != 0) ::_exit(10);
        int failures = 0;
        if (platform::HomeFolder().has_value()) failures |= 1;
        if (platform::GetEnvironment("LOCALAPPDATA").has_value()) failures |= 2;
        if (platform::GetEnvironment("USERPROFILE").has_value()) failures |= 4;
        if (!platform::SettingsFilePath().empty()) failures |= 8;
        if (platform::GetEnvironment("PUBLIC") != "/var/lib") failures |= 16; // machine-wide ones stay
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 home, 2 LOCALAPPDATA, 4 USERPROFILE, 8 settings path, 16 PUBLIC";
}
