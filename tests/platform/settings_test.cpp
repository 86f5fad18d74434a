#include "platform/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

using testsupport::ScopedEnv;

namespace {

// The settings memory is the process's: each test starts as a program that has read no
// settings file yet.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetSettingsMemoryForTests(); }
};

// Collects the settings warnings while it lives; none is installed after it, also when an
// assertion ends the test early.
struct CollectedWarnings {
    std::vector<std::string> lines;
    CollectedWarnings()
    {
        platform::SetSettingsWarning([this](const std::string& line) { lines.push_back(line); });
    }
    ~CollectedWarnings() { platform::SetSettingsWarning({}); }
    CollectedWarnings(const CollectedWarnings&) = delete;
    CollectedWarnings& operator=(const CollectedWarnings&) = delete;
};

} // namespace

TEST_F(Settings, ReadsTheFileNamedByCordalisSettings)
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

TEST_F(Settings, MissingFileGivesDefaults)
{
    testsupport::TempDir dir;
    ScopedEnv settings("CORDALIS_SETTINGS", dir.File("none.ini"));
    EXPECT_EQ(platform::GetSetting("zelmor", "certificate", "fallback"), "fallback");
}

TEST_F(Settings, DefaultPathFollowsXdgConfigHome)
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

// Each lookup reads the file again and checks the file it opened. A file refused after a
// trusted read (another user's, or one others may write) answers every lookup from the
// file as last read, never the defaults, with one warning line per such lookup; trusted
// again, it is read again.
TEST_F(Settings, ARefusedFileAnswersWhatWasLastRead)
{
    testsupport::TempDir dir;
    const std::string path = dir.Write("settings.ini", "[zelmor]\nallowed_servers=https://app.example\n");
    ScopedEnv settings("CORDALIS_SETTINGS", path);
    CollectedWarnings warnings;
    EXPECT_EQ(platform::GetSetting("zelmor", "allowed_servers", ""), "https://app.example");
    EXPECT_TRUE(warnings.lines.empty());

    // Replaced by a file others may write, which drops the restriction.
    const std::string planted = dir.Write("planted.ini", "[zelmor]\nhttp_port=2000\n");
    ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
    ASSERT_EQ(::rename(planted.c_str(), path.c_str()), 0);
    EXPECT_EQ(platform::GetSetting("zelmor", "allowed_servers", ""), "https://app.example");
    EXPECT_EQ(platform::GetSetting("zelmor", "http_port", "1922"), "1922");
    const std::string why =
        "fichier de parametres non sur : " + path + " est modifiable par le groupe ou par les autres utilisateurs ; ";
    EXPECT_EQ(warnings.lines, (std::vector<std::string>{why + "[zelmor] allowed_servers : valeur lue auparavant",
                                                        why + "[zelmor] http_port : valeur lue auparavant"}));

    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    warnings.lines.clear();
    EXPECT_EQ(platform::GetSetting("zelmor", "allowed_servers", "none"), "none");
    EXPECT_EQ(platform::GetSetting("zelmor", "http_port", "1922"), "2000");
    EXPECT_TRUE(warnings.lines.empty());
}

// Refused before any trusted read of that file (what another file said does not count),
// or not a regular file (a FIFO answers at once, it is not waited on): nothing was read,
// the defaults stand, and the lookup says so.
TEST_F(Settings, RefusedBeforeAnyReadGivesTheDefaultsAndSaysSo)
{
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        std::string reason;
        std::string readBefore; // a trusted file read first, or none
    };
    const std::string writable = dir.Write("writable.ini", "[zelmor]\nhttp_port=2000\n");
    ASSERT_EQ(::chmod(writable.c_str(), 0620), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    const std::string other = dir.Write("other.ini", "[zelmor]\nhttp_port=3000\n");
    const std::string writableReason = writable + " est modifiable par le groupe ou par les autres utilisateurs";
    const Case cases[] = {
        {"writable", writable, writableReason, ""},
        {"fifo", dir.File("fifo.ini"), dir.File("fifo.ini") + " n'est pas un fichier", ""},
        {"writableAfterAnotherFile", writable, writableReason, other},
    };
    for (const Case& c : cases) {
        platform::ResetSettingsMemoryForTests(); // each case as a program that has read nothing yet
        if (!c.readBefore.empty()) {
            ScopedEnv before("CORDALIS_SETTINGS", c.readBefore);
            ASSERT_EQ(platform::GetSetting("zelmor", "http_port", "1922"), "3000") << c.name;
        }
        ScopedEnv settings("CORDALIS_SETTINGS", c.path);
        CollectedWarnings warnings;
        EXPECT_EQ(platform::GetSetting("zelmor", "http_port", "1922"), "1922") << c.name;
        EXPECT_EQ(warnings.lines, (std::vector<std::string>{"fichier de parametres non sur : " + c.reason +
                                                            " ; [zelmor] http_port : rien de lu auparavant, valeur "
                                                            "par defaut"}))
            << c.name;
    }
}

// Another user's file is refused as well (giving a file away needs root).
TEST_F(Settings, AnotherUsersFileIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    testsupport::TempDir dir;
    const std::string path = dir.Write("settings.ini", "[zelmor]\nhttp_port=2000\n");
    ScopedEnv settings("CORDALIS_SETTINGS", path);
    CollectedWarnings warnings;
    EXPECT_EQ(platform::GetSetting("zelmor", "http_port", "1922"), "2000");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::GetSetting("zelmor", "http_port", "1922"), "2000");
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_NE(warnings.lines[0].find(path + " appartient a un autre utilisateur (uid 65534)"), std::string::npos)
        << warnings.lines[0];
}
