#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tests/trace/trace_fixture.h"
#include "trace/rotation.h"

namespace {

using Files = std::map<std::string, std::string>;

class RotationTest : public TraceTest {
protected:
    void Put(const Files& files)
    {
        for (const auto& [name, contents] : files) dir_.Write(name, contents);
    }
    // Every regular file under the temporary folder but the library's own.
    Files Contents() const
    {
        Files found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
            if (!entry.is_regular_file()) continue;
            const std::string name = std::filesystem::relative(entry.path(), dir_.path()).string();
            if (name.rfind("cordalis/", 0) == 0 || name == "log4crc.xml") continue;
            found[name] = testsupport::ReadFile(entry.path().string());
        }
        return found;
    }
};

} // namespace

// Backup names replace the file name's extension by a number and ".bak", or add ".back".
TEST(BackupName, NumbersTheFileNameOnly)
{
    using trace_internal::BackupName;
    EXPECT_EQ(BackupName("/l/x.log", 1), "/l/x1.bak");
    EXPECT_EQ(BackupName("/l/x.y.log", 12), "/l/x.y12.bak");
    EXPECT_EQ(BackupName("/l/xlog", 3), "/l/xlog.back");
    EXPECT_EQ(BackupName("/home/u/.local/xlog", 2), "/home/u/.local/xlog.back");
    EXPECT_EQ(BackupName("x.log", 2), "x2.bak");
}

// Rotation shifts the numbered backups, stops at a gap, and moves the file to backup 1.
TEST_F(RotationTest, ShiftsBackupsByTable)
{
    const struct {
        const char* name;
        Files before;
        std::uint32_t maxBackups;
        const char* file;
        Files after;
    } cases[] = {
        {"full chain drops the oldest",
         {{"x.log", "L"}, {"x1.bak", "1"}, {"x2.bak", "2"}, {"x3.bak", "3"}},
         3,
         "x.log",
         {{"x1.bak", "L"}, {"x2.bak", "1"}, {"x3.bak", "2"}}},
        {"gap stops the shift at once",
         {{"x.log", "L"}, {"x1.bak", "1"}, {"x3.bak", "3"}},
         3,
         "x.log",
         {{"x1.bak", "L"}, {"x3.bak", "3"}}},
        {"short chain grows", {{"x.log", "L"}, {"x1.bak", "1"}}, 3, "x.log", {{"x1.bak", "L"}, {"x2.bak", "1"}}},
        {"one backup replaced", {{"x.log", "L"}, {"x1.bak", "1"}}, 1, "x.log", {{"x1.bak", "L"}}},
        {"no dot keeps one .back", {{"xlog", "L"}, {"xlog.back", "old"}}, 4, "xlog", {{"xlog.back", "L"}}},
        {"dot in a folder name only", {{"d.dir/xlog", "L"}}, 2, "d.dir/xlog", {{"d.dir/xlog.back", "L"}}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directories(dir_.path());
        Put(c.before);
        trace_internal::RotateLogFile(dir_.File(c.file), c.maxBackups);
        EXPECT_EQ(Contents(), c.after) << c.name;
    }
}

// The public one-backup rotation moves a file as a chain of one backup does, and leaves
// everything alone for an empty or null name.
TEST_F(RotationTest, RotateToBackupKeepsOneBackup)
{
    Put({{"x.log", "L"}, {"x1.bak", "1"}, {"x2.bak", "2"}});
    log4c_rotate_to_backup(dir_.File("x.log").c_str());
    EXPECT_EQ(Contents(), (Files{{"x1.bak", "L"}, {"x2.bak", "2"}}));
    log4c_rotate_to_backup("");
    log4c_rotate_to_backup(nullptr);
    EXPECT_EQ(Contents(), (Files{{"x1.bak", "L"}, {"x2.bak", "2"}}));
}

namespace {

std::string RotatingConfig(const testsupport::TempDir& dir, const std::string& options)
{
    return "<log4c><config>" + options + "</config><category name=\"MAIN\" priority=\"DEBUG\" appender=\"" +
           dir.File("x.log") + "\"/></log4c>";
}

} // namespace

// A file above filesize is rotated when it is next opened; the line goes to a fresh file.
TEST_F(RotationTest, AppenderRotatesWhenTheFileIsTooLarge)
{
    WriteConfig(RotatingConfig(dir_, "<nbmaxfile>2</nbmaxfile><filesize>20</filesize>"));
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    EXPECT_EQ(log4c_trace_get_rotation_size(), 20u);
    Debug("MAIN", "first line, long enough"); // 38 bytes: the next opening rotates
    Debug("MAIN", "second");                  // 21 bytes: rotates again
    Debug("MAIN", "third");                   // 20 bytes: not above 20, kept
    Debug("MAIN", "fourth");
    EXPECT_EQ(Contents(), (Files{{"x.log", "DEBUG    MAIN third\nDEBUG    MAIN fourth\n"},
                                 {"x1.bak", "DEBUG    MAIN second\n"},
                                 {"x2.bak", "DEBUG    MAIN first line, long enough\n"}}));
    struct stat info {};
    ASSERT_EQ(stat(dir_.File("x.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// With filesize 0 or nbmaxfile 0 a file never rotates; refused numbers count as 0.
TEST_F(RotationTest, ZeroOrRefusedLimitsNeverRotate)
{
    const char* options[] = {
        "<nbmaxfile>2</nbmaxfile><filesize>0</filesize>",
        "<nbmaxfile>0</nbmaxfile><filesize>5</filesize>",
        "<nbmaxfile>12345678901</nbmaxfile><filesize>5</filesize>",
        "<nbmaxfile>2x</nbmaxfile><filesize>5</filesize>",
    };
    for (const char* option : options) {
        trace_internal::ResetForTests();
        std::filesystem::remove(dir_.File("x.log"));
        WriteConfig(RotatingConfig(dir_, option));
        ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
        EXPECT_EQ(log4c_trace_get_rotation_size(), 0u) << option;
        Debug("MAIN", "one");
        Debug("MAIN", "two");
        log4c_trace_fini();
        EXPECT_EQ(Contents(), (Files{{"x.log", "DEBUG    MAIN one\nDEBUG    MAIN two\n"}})) << option;
    }
}
