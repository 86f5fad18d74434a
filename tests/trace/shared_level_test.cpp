#include <sys/stat.h>

#include <filesystem>

#include "tests/trace/trace_fixture.h"

namespace {

class SharedLevelTest : public TraceTest {
protected:
    void Start()
    {
        WriteConfig("<log4c><category name=\"NOLT\" priority=\"INFO\" appender=\"" + dir_.File("nolt.log") +
                    "\"/></log4c>");
        ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0) << ErrorLog();
    }
    // As a user or a tool does it: truncate, then write.
    void SetLevel(const std::string& digit) { dir_.Write("cordalis/logger/trace_level.conf", digit); }
    std::string Paths() const { return testsupport::ReadFile(LoggerFile("trace_paths.conf")); }
    std::string Log() const { return Read("nolt.log"); }
};

} // namespace

// A missing level file is created with "0", its folder included, for the owner only.
TEST_F(SharedLevelTest, MissingLevelFileIsCreatedWithZero)
{
    Start();
    EXPECT_EQ(testsupport::ReadFile(LoggerFile("trace_level.conf")), "0");
    struct stat info {};
    ASSERT_EQ(stat(LoggerFile("trace_level.conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Debug("NOLT", "hidden at INFO");
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(Paths(), "");
}

// Writing "7" makes DEBUG lines pass at the next check and records the configuration once per rise.
TEST_F(SharedLevelTest, RaisingTheLevelTakesEffectAndRecordsThePath)
{
    Start();
    Debug("NOLT", "before");
    SetLevel("7");
    Debug("NOLT", "raised");
    Debug("NOLT", "still raised");
    EXPECT_EQ(Paths(), ConfigPath() + "\n");
    SetLevel("0");
    Debug("NOLT", "lowered");
    EXPECT_EQ(Paths(), ConfigPath() + "\n");
    SetLevel("7");
    Debug("NOLT", "raised again");
    EXPECT_EQ(Log(), "DEBUG    NOLT raised\nDEBUG    NOLT still raised\nDEBUG    NOLT raised again\n");
    EXPECT_EQ(Paths(), ConfigPath() + "\n" + ConfigPath() + "\n");
}

// The first check that sees any digit from "1" counts as a rise.
TEST_F(SharedLevelTest, FirstCheckAboveZeroCountsAsRise)
{
    SetLevel("1");
    Start();
    Debug("NOLT", "x");
    EXPECT_EQ(Paths(), ConfigPath() + "\n");
    EXPECT_EQ(Log(), "");
}

// A level file emptied by another writer reads as 1000, without a crash or a spurious record.
TEST_F(SharedLevelTest, TruncatedLevelFileReadsAsUnreadable)
{
    Start();
    SetLevel("");
    log4c_trace_lock();
    EXPECT_EQ(log4c_trace_is_enabled("NOLT", LOG4C_PRIORITY_DEBUG), 1);
    log4c_trace_unlock();
    log4c_trace_log("NOLT", LOG4C_PRIORITY_ERROR, "not written at 1000");
    EXPECT_EQ(Paths(), "");
    SetLevel("3");
    log4c_trace_log("NOLT", LOG4C_PRIORITY_ERROR, "written");
    EXPECT_EQ(Log(), "ERROR    NOLT written\n");
    EXPECT_EQ(Paths(), ConfigPath() + "\n");
}

// Levels 8 and 9 pass every priority check but stop the ready-made lines.
TEST_F(SharedLevelTest, LevelsAboveDebugStopReadyLines)
{
    Start();
    SetLevel("9");
    log4c_trace_log("NOLT", LOG4C_PRIORITY_FATAL, "not written");
    Debug("NOLT", "written");
    EXPECT_EQ(Log(), "DEBUG    NOLT written\n");
}
