#include "platform/environment.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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
