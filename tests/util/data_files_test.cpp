#include "util/data_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

class DataFiles : public ::testing::Test {
protected:
    TempDir home_;
    ScopedEnv localAppData_{"LOCALAPPDATA", home_.path()};

    std::string DataDir() const { return home_.path() + "/cordalis/brimsel/"; }
};

} // namespace

// The data directory is LOCALAPPDATA followed by /cordalis/brimsel/, created owner-only.
TEST_F(DataFiles, DataDirIsCreatedUnderLocalAppData)
{
    char out[UTIL_MAX_PATH];
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(GetBrimselDataDir(out), 0);
    EXPECT_EQ(std::string(out), DataDir());
    struct stat status {};
    ASSERT_EQ(stat(DataDir().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Existing directories are fine.
    EXPECT_EQ(GetBrimselDataDir(out), 0);
    EXPECT_EQ(std::string(out), DataDir());
}

// An empty LOCALAPPDATA, a base that cannot hold directories, or a path too long gives 1.
TEST_F(DataFiles, DataDirFailures)
{
    char out[UTIL_MAX_PATH];
    {
        ScopedEnv empty("LOCALAPPDATA", "");
        EXPECT_EQ(GetBrimselDataDir(out), 1);
        EXPECT_STREQ(out, "");
    }
    {
        ScopedEnv missing("LOCALAPPDATA", home_.path() + "/does/not/exist");
        EXPECT_EQ(GetBrimselDataDir(out), 1);
    }
    {
        // 242 + "/cordalis/brimsel/" (18) = 260 characters: one too many for 260 bytes.
        ScopedEnv tooLong("LOCALAPPDATA", "/" + std::string(241, 'p'));
        EXPECT_EQ(GetBrimselDataDir(out), 1);
        EXPECT_STREQ(out, "");
    }
}

// A missing data file is no error: 0 with length 0.
TEST_F(DataFiles, ReadingAMissingFileGivesNothing)
{
    std::vector<uint8_t> buffer(UTIL_DATA_FILE_MAX);
    size_t length = 99;
    EXPECT_EQ(ReadDataFile("ef_infotech2.bin", buffer.data(), &length), 0);
    EXPECT_EQ(length, 0u);
}

// Appended records come back byte for byte, in order.
TEST_F(DataFiles, AppendThenReadBack)
{
    const uint8_t first[] = {0x12, 0x34, 0x00, 0x00, 0x00, 0x02, 0xAB, 0xCD};
    const uint8_t second[] = {0x00, 0xFF};
    ASSERT_EQ(AppendDataFile("ef_infotech2.bin", first, sizeof first), 0);
    ASSERT_EQ(AppendDataFile("ef_infotech2.bin", second, sizeof second), 0);
    EXPECT_EQ(testsupport::ReadFile(DataDir() + "ef_infotech2.bin"),
              std::string("\x12\x34\x00\x00\x00\x02\xAB\xCD\x00\xFF", 10));
    struct stat status {};
    ASSERT_EQ(stat((DataDir() + "ef_infotech2.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    std::vector<uint8_t> buffer(UTIL_DATA_FILE_MAX);
    size_t length = 0;
    ASSERT_EQ(ReadDataFile("ef_infotech2.bin", buffer.data(), &length), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(length)),
              (std::vector<uint8_t>{0x12, 0x34, 0x00, 0x00, 0x00, 0x02, 0xAB, 0xCD, 0x00, 0xFF}));
}

// Exactly 25,000 bytes are read; one more and the file is refused whole, never cut.
TEST_F(DataFiles, ReadRefusesFilesOverTheLimit)
{
    char dir[UTIL_MAX_PATH];
    ASSERT_EQ(GetBrimselDataDir(dir), 0);
    std::string atLimit(UTIL_DATA_FILE_MAX, 'a');
    atLimit.back() = 'z';
    home_.Write("cordalis/brimsel/full.bin", atLimit);
    home_.Write("cordalis/brimsel/over.bin", std::string(UTIL_DATA_FILE_MAX + 1, 'b'));
    home_.Write("cordalis/brimsel/empty.bin", "");

    std::vector<uint8_t> buffer(UTIL_DATA_FILE_MAX + 16, 0xEE);
    size_t length = 0;
    ASSERT_EQ(ReadDataFile("full.bin", buffer.data(), &length), 0);
    EXPECT_EQ(length, static_cast<size_t>(UTIL_DATA_FILE_MAX));
    EXPECT_EQ(buffer[UTIL_DATA_FILE_MAX - 1], 'z');
    EXPECT_EQ(buffer[UTIL_DATA_FILE_MAX], 0xEE); // nothing past the limit

    length = 99;
    EXPECT_EQ(ReadDataFile("over.bin", buffer.data(), &length), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer[UTIL_DATA_FILE_MAX], 0xEE);

    length = 99;
    EXPECT_EQ(ReadDataFile("empty.bin", buffer.data(), &length), 1); // an existing empty file is a failure
    EXPECT_EQ(length, 0u);
}

// Without a usable data directory, reading and appending fail with 1.
TEST_F(DataFiles, NoDataDirectory)
{
    ScopedEnv missing("LOCALAPPDATA", home_.path() + "/does/not/exist");
    std::vector<uint8_t> buffer(UTIL_DATA_FILE_MAX);
    size_t length = 99;
    EXPECT_EQ(ReadDataFile("ef_infotech2.bin", buffer.data(), &length), 1);
    EXPECT_EQ(length, 0u);
    const uint8_t byte = 1;
    EXPECT_EQ(AppendDataFile("ef_infotech2.bin", &byte, 1), 1);
}

// A name that cannot be opened as a file (here a directory) fails both ways.
TEST_F(DataFiles, UnreadableEntries)
{
    char dir[UTIL_MAX_PATH];
    ASSERT_EQ(GetBrimselDataDir(dir), 0);
    ASSERT_EQ(mkdir((DataDir() + "adir").c_str(), 0700), 0);
    std::vector<uint8_t> buffer(UTIL_DATA_FILE_MAX);
    size_t length = 99;
    EXPECT_EQ(ReadDataFile("adir", buffer.data(), &length), 1);
    const uint8_t byte = 1;
    EXPECT_EQ(AppendDataFile("adir", &byte, 1), 1);
}
