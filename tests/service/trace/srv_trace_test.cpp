// The service's trace facade over its copy of the trace library.
#include "service/trace/srv_trace.h"

#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/service/support/trace_config.h"
#include "tests/support/temp_dir.h"
#include "trace/category.h"

namespace {

using testsupport::CategoryLog;
using testsupport::ReadFile;

class SrvTraceTest : public ::testing::Test {
protected:
    void TearDown() override { log4c_trace_fini(); }

    std::string ConfigDir() const { return dir_.File("config"); }
    std::string LogDir() const { return dir_.File("log"); }
    std::string Log(const std::string& category) const { return ReadFile(CategoryLog(LogDir(), category)); }

    void Start(const std::string& priority, const std::vector<std::string>& categories = testsupport::kSevenCategories)
    {
        testsupport::WriteServiceTraceConfig(ConfigDir(), LogDir(), priority, categories);
        ASSERT_TRUE(trace_.init(ConfigDir().c_str()));
    }

    testsupport::TempDir dir_;
    testsupport::ScopedEnv localAppData_{"LOCALAPPDATA", dir_.path()};
    zelmor::SRVTrace trace_;
};

} // namespace

// init creates the log files of the service's and the card libraries' categories.
TEST_F(SrvTraceTest, InitCreatesTheLogFilesOfSixCategories)
{
    Start("INFO");
    for (const char* category : {"MAIN", "ZELMOR", "ZELMORNS", "NOLT", "BRIMSEL", "BRIMPCSC"})
        EXPECT_TRUE(std::filesystem::exists(CategoryLog(LogDir(), category))) << category;
    EXPECT_EQ(trace_.repertoire(), ConfigDir());
}

// Without a configuration in the folder the facade does not start.
TEST_F(SrvTraceTest, InitFailsWithoutConfiguration)
{
    std::filesystem::create_directories(ConfigDir());
    EXPECT_FALSE(trace_.init(ConfigDir().c_str()));
}

// Each index writes into its own category; the line is written as given.
TEST_F(SrvTraceTest, LogWritesIntoTheCategoryOfTheIndex)
{
    Start("DEBUG");
    EXPECT_EQ(trace_.log(0, 600, "main line"), 0);
    EXPECT_EQ(trace_.log(1, 700, "tls line"), 0);
    EXPECT_EQ(trace_.log(2, 300, "plain line"), 0);
    EXPECT_EQ(Log("MAIN"), "INFO     MAIN main line\n");
    EXPECT_EQ(Log("ZELMOR"), "DEBUG    ZELMOR tls line\n");
    EXPECT_EQ(Log("ZELMORNS"), "ERROR    ZELMORNS plain line\n");
}

// An index other than 0, 1 or 2 writes nothing and answers the index less 2.
TEST_F(SrvTraceTest, LogWithAnotherIndexWritesNothing)
{
    Start("DEBUG");
    const struct {
        int index;
        int result;
    } cases[] = {{3, 1}, {4, 2}, {-1, -3}, {100, 98}, {INT_MIN, INT_MIN}};
    for (const auto& c : cases) EXPECT_EQ(trace_.log(c.index, 600, "lost"), c.result) << c.index;
    for (const char* category : {"MAIN", "ZELMOR", "ZELMORNS"}) EXPECT_EQ(Log(category), "") << category;
}

// A log file deleted while the service runs (folder included) is made again by the next line.
TEST_F(SrvTraceTest, DeletedLogFileIsRecreated)
{
    Start("DEBUG");
    trace_.log(1, 600, "before");
    std::filesystem::remove_all(LogDir());
    EXPECT_EQ(trace_.log(1, 600, "after"), 0);
    EXPECT_EQ(Log("ZELMOR"), "INFO     ZELMOR after\n");
}

// setNiveau(true) sets the seven categories to DEBUG and isDebug follows; false sets INFO.
TEST_F(SrvTraceTest, SetNiveauSwitchesTheSevenCategories)
{
    Start("INFO");
    EXPECT_FALSE(trace_.isDebug());
    ASSERT_TRUE(trace_.setNiveau(true));
    for (const auto& category : testsupport::kSevenCategories)
        EXPECT_EQ(log4c_trace_get_priority(ConfigDir().c_str(), category.c_str()), 700) << category;
    EXPECT_TRUE(trace_.isDebug());

    ASSERT_TRUE(trace_.setNiveau(false));
    for (const auto& category : testsupport::kSevenCategories)
        EXPECT_EQ(log4c_trace_get_priority(ConfigDir().c_str(), category.c_str()), 600) << category;
    EXPECT_FALSE(trace_.isDebug());
}

// A configuration without one of the seven reports the failure, and the others still switch.
TEST_F(SrvTraceTest, SetNiveauReportsAMissingCategoryAndSwitchesTheRest)
{
    Start("INFO", {"MAIN", "ZELMOR", "ZELMORNS", "NOLT", "BRIMSEL", "BRIMPCSC"});
    EXPECT_FALSE(trace_.setNiveau(true));
    for (const char* category : {"MAIN", "ZELMOR", "ZELMORNS", "NOLT", "BRIMSEL", "BRIMPCSC"})
        EXPECT_EQ(log4c_trace_get_priority(ConfigDir().c_str(), category), 700) << category;
}

// isDebug reads the file each time: a missing ZELMOR is not DEBUG, an unreadable file is.
TEST_F(SrvTraceTest, IsDebugForAMissingCategoryAndAnUnreadableFile)
{
    Start("DEBUG", {"MAIN", "ZELMORNS"});
    EXPECT_FALSE(trace_.isDebug());
    std::filesystem::remove(ConfigDir() + "/log4crc.xml");
    EXPECT_TRUE(trace_.isDebug());
}
