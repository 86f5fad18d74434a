#include "platform/settings.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

using testsupport::ScopedEnv;

TEST(Settings, ReadsTheFileNamedByCordalisSettings)
{
    testsupport::TempDir dir;
    const std::string path = dir.Write("settings.ini", "[zelmor]\ncertificate = /etc/zelmor/cert.pem\n"
                                                       "passphrase=\n[brimsel]\ntorvex_dir=/opt/tvx\n");
    ScopedEnv settings("CORDALIS_SETTINGS", path);
    EXPECT_EQ(platform::SettingsFilePath(), path);
    EXPECT_EQ(platform::GetSetting("zelmor", "certificate", "default"), "/etc/zelmor/cert.pem");
    EXPECT_EQ(platform::GetSetting("Brimsel", "TORVEX_DIR", "default"), "/opt/tvx");
    EXPECT_EQ(platform::GetSetting("zelmor", "passphrase", "default"), "");
    EXPECT_EQ(platform::GetSetting("zelmor", "absent", "default"), "default");
    EXPECT_FALSE(platform::FindSetting("karvo", "anything").has_value());
}

TEST(Settings, MissingFileGivesDefaults)
{
    testsupport::TempDir dir;
    ScopedEnv settings("CORDALIS_SETTINGS", dir.File("none.ini"));
    EXPECT_EQ(platform::GetSetting("zelmor", "certificate", "fallback"), "fallback");
}

TEST(Settings, DefaultPathFollowsXdgConfigHome)
{
    ScopedEnv settings("CORDALIS_SETTINGS", std::nullopt);
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/config");
        EXPECT_EQ(platform::SettingsFilePath(), "/xdg/config/cordalis/settings.ini");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(platform::SettingsFilePath(), "/home/someone/.config/cordalis/settings.ini");
}
