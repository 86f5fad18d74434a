#include "platform/environment.h"

#include <gtest/gtest.h>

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
