// The [zelmor] settings as the service reads them at start: allowed_servers.
#include "service/config/zelmor_settings.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

class ZelmorSettingsTest : public ::testing::Test {
protected:
    void Settings(const std::string& zelmorLines)
    {
        settings_.emplace("CORDALIS_SETTINGS", dir_.Write("settings.ini", "[zelmor]\n" + zelmorLines));
    }

    TempDir dir_;
    ScopedEnv localAppData_{"LOCALAPPDATA", dir_.path()};
    std::optional<ScopedEnv> settings_;
};

} // namespace

// Absent: no list, any http(s) address goes (the start-up warns).
TEST_F(ZelmorSettingsTest, AllowedServersAbsentGivesNoList)
{
    Settings("threads=3\n");
    EXPECT_FALSE(zelmor::ReadZelmorSettings().allowedServers.has_value());
}

// Set: the origins in their order.
TEST_F(ZelmorSettingsTest, AllowedServersListed)
{
    Settings("allowed_servers=https://webapp.example:8443, http://127.0.0.1:3000\n");
    const auto list = zelmor::ReadZelmorSettings().allowedServers;
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (std::vector<zelmor::WebOrigin>{{"https", "webapp.example", 8443}, {"http", "127.0.0.1", 3000}}));
}

// Empty or not a list of origins: the service cannot run with it.
TEST_F(ZelmorSettingsTest, BadAllowedServersIsRefused)
{
    for (const char* line : {"allowed_servers=\n", "allowed_servers=\"\"\n", "allowed_servers=http://webapp.example\n",
                             "allowed_servers=https://webapp.example/retour\n"}) {
        Settings(line);
        EXPECT_THROW(zelmor::ReadZelmorSettings(), zelmor::SettingsError) << line;
    }
}
