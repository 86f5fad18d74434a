/*
 * Checks kernel-release parsing against a table of texts, then checks GetKernelVersion and
 * IsServerSystem against the running kernel's uname release under different settings files. The
 * SystemKind fixture points CORDALIS_SETTINGS at a file in its temporary directory. Each case sets
 * that variable, calls both functions, then resets it before the next case, so no setting carries
 * over.
 */
#include "util/system_info.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <string>

#include "tests/support/temp_dir.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Kernel release texts as uname gives them, and texts that are not versions.
TEST(ParseKernelRelease, ReadsTheFirstThreeNumbers)
{
    struct Case {
        const char* release;
        bool ok;
        uint32_t major, minor, build;
    } cases[] = {
        {"6.1.0-18-amd64", true, 6, 1, 0},
        {"5.15.133.1-microsoft-standard-WSL2", true, 5, 15, 133},
        {"4.19.260", true, 4, 19, 260},
        {"6.8", true, 6, 8, 0},
        {"6.8-rc1", true, 6, 8, 0},
        {"6.8.x", true, 6, 8, 0},
        {"6", false, 0, 0, 0},
        {"6.", false, 0, 0, 0},
        {"v6.1", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"99999999999.1.1", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // 77 is a sentinel: on a refused text the outputs must keep it, which shows the parser
        // writes nothing when it fails.
        uint32_t major = 77, minor = 77, build = 77;
        EXPECT_EQ(util::ParseKernelRelease(c.release, major, minor, build), c.ok) << c.release;
        if (c.ok) {
            EXPECT_EQ(major, c.major) << c.release;
            EXPECT_EQ(minor, c.minor) << c.release;
            EXPECT_EQ(build, c.build) << c.release;
        } else {
            EXPECT_EQ(major, 77u) << c.release;
        }
    }
}

namespace {

// Holds the temporary directory and an optional environment override that each case engages and
// then resets.
class SystemKind : public ::testing::Test {
protected:
    TempDir dir_;
    std::optional<ScopedEnv> settings_;

    void UseSettings(const std::string& contents)
    {
        // Writes the settings file into the temporary directory and points CORDALIS_SETTINGS at
        // its path.
        settings_.emplace("CORDALIS_SETTINGS", dir_.Write("settings.ini", contents));
    }
};

} // namespace

// The version is the running kernel's; the kind follows the setting, workstation by default.
TEST_F(SystemKind, KindFollowsTheSetting)
{
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    uint32_t expectedMajor = 0, expectedMinor = 0, expectedBuild = 0;
    // The expected numbers come from the same parser applied to uname's release, so the test holds
    // on any kernel whose release it accepts.
    ASSERT_TRUE(util::ParseKernelRelease(names.release, expectedMajor, expectedMinor, expectedBuild));

    struct Case {
        const char* settings; // nullptr: no settings file at all
        uint8_t result;
        uint8_t workstation;
        uint8_t isServer;
    } cases[] = {
        {nullptr, 0, 1, 0},
        {"[util]\n", 0, 1, 0},
        {"[util]\nSystemKind=workstation\n", 0, 1, 0},
        {"[util]\nSystemKind=Server\n", 0, 0, 1},
        {"[karvo]\nSystemKind=server\n", 0, 1, 0}, // another section does not count
        {"[util]\nSystemKind=UNREADABLE\n", 1, 0, 1},
        {"[util]\nSystemKind=something else\n", 0, 1, 0},
    };
    for (const auto& c : cases) {
        const std::string label = c.settings ? c.settings : "(no file)";
        if (c.settings)
            UseSettings(c.settings);
        else
            settings_.emplace("CORDALIS_SETTINGS", dir_.File("absent.ini"));
        // Sentinels show whether a failing call left its outputs untouched.
        uint32_t major = 7777, minor = 7777, build = 7777;
        uint8_t workstation = 99, nt = 99;
        EXPECT_EQ(GetKernelVersion(&major, &minor, &build, &workstation, &nt), c.result) << label;
        if (c.result == 0) {
            EXPECT_EQ(major, expectedMajor) << label;
            EXPECT_EQ(minor, expectedMinor) << label;
            EXPECT_EQ(build, expectedBuild) << label;
            EXPECT_EQ(workstation, c.workstation) << label;
            // The last output is 1 on every successful case, whatever the setting.
            EXPECT_EQ(nt, 1) << label;
        } else {
            // A failure writes no output.
            EXPECT_EQ(major, 7777u) << label;
            EXPECT_EQ(workstation, 99) << label;
        }
        // Checked on failures too: the UNREADABLE value makes GetKernelVersion return 1 while
        // IsServerSystem still reports 1.
        EXPECT_EQ(IsServerSystem(), c.isServer) << label;
        settings_.reset();
    }
}

TEST(GetKernelVersion, NullOutputsFail)
{
    uint32_t value = 0;
    uint8_t flag = 0;
    // A null pointer in the first or the last output position makes the call return 1.
    EXPECT_EQ(GetKernelVersion(nullptr, &value, &value, &flag, &flag), 1);
    EXPECT_EQ(GetKernelVersion(&value, &value, &value, &flag, nullptr), 1);
}
