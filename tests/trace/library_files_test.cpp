#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/trace/trace_fixture.h"

namespace {

class LibraryFilesTest : public TraceTest {};

// Runs log4c_expand_path_variables on a heap copy of `text`.
std::pair<int, std::string> Expand(const std::string& text)
{
    char* heap = strdup(text.c_str());
    const int result = log4c_expand_path_variables(&heap);
    std::string out = heap;
    std::free(heap);
    return {result, out};
}

} // namespace

// The unsigned parser: decimal digits only, blanks around, at most 4294967295.
TEST(UnsignedNumber, AcceptsAndRefusesByTable)
{
    const struct {
        const char* text;
        bool accepted;
        std::uint32_t value;
    } cases[] = {
        {"4294967295", true, 4294967295u},
        {" 12 ", true, 12},
        {"\t7\n", true, 7},
        {"   ", true, 0},
        {"0000000001", true, 1},
        {"4294967296", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1 2", false, 0},
        {"12345678901", false, 0},
        {"", false, 0},
        {nullptr, false, 0},
        {"9999999999", false, 0},
        {"3999999999", true, 3999999999u},
    };
    for (const auto& c : cases) {
        std::uint32_t value = 0;
        EXPECT_EQ(trace_internal::ParseUnsigned(c.text, &value), c.accepted) << (c.text ? c.text : "(null)");
        if (c.accepted) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Variables between percent signs are replaced; unknown names and lone signs stay as written.
TEST_F(LibraryFilesTest, ExpandsEnvironmentVariables)
{
    testsupport::ScopedEnv a("TRACE_TEST_A", "/a/much/longer/value");
    testsupport::ScopedEnv unset("TRACE_TEST_UNSET", std::nullopt);
    const struct {
        const char* text;
        std::string expected;
    } cases[] = {
        {"%TRACE_TEST_A%/x", "/a/much/longer/value/x"},
        {"%TRACE_TEST_UNSET%/x", "%TRACE_TEST_UNSET%/x"},
        {"%TRACE_TEST_UNSET%TRACE_TEST_A%", "%TRACE_TEST_UNSET/a/much/longer/value"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"%LOCALAPPDATA%/cordalis/logger/", dir_.path() + "/cordalis/logger/"},
    };
    for (const auto& c : cases) EXPECT_EQ(Expand(c.text), std::make_pair(0, c.expected)) << c.text;
    EXPECT_EQ(ErrorLog(), "");
}

// An expansion that does not fit 260 characters fails, is reported, and leaves the text.
TEST_F(LibraryFilesTest, OverlongExpansionFails)
{
    testsupport::ScopedEnv big("TRACE_TEST_BIG", std::string(259, 'b'));
    EXPECT_EQ(Expand("%TRACE_TEST_BIG%"), std::make_pair(0, std::string(259, 'b')));
    EXPECT_EQ(Expand("%TRACE_TEST_BIG%x"), std::make_pair(1, std::string("%TRACE_TEST_BIG%x")));
    EXPECT_EQ(ErrorLog(), "[ERROR] Erreur de chemin Log4c : 36\n");
}

// A directory ending with "/" gives two separators before "log4crc.xml", which still opens.
TEST_F(LibraryFilesTest, ConfigurationPathResolution)
{
    std::optional<std::string> path;
    EXPECT_EQ(trace_internal::ResolveConfigPath(nullptr, path), -1);
    EXPECT_FALSE(path.has_value());

    dir_.Write("log4crc.xml", "<log4c/>");
    EXPECT_EQ(trace_internal::ResolveConfigPath((dir_.path() + "/").c_str(), path), 0);
    EXPECT_EQ(path, dir_.path() + "//log4crc.xml");

    dir_.Write("empty/log4crc.xml", "");
    EXPECT_EQ(trace_internal::ResolveConfigPath(dir_.File("empty").c_str(), path), -1);
    EXPECT_EQ(path, dir_.File("empty") + "/log4crc.xml");

    const std::string longDir = "%LOCALAPPDATA%/" + std::string(260, 'd');
    EXPECT_EQ(trace_internal::ResolveConfigPath(longDir.c_str(), path), -1);
    EXPECT_FALSE(path.has_value());

    EXPECT_EQ(ErrorLog(), "[ERROR] file " + dir_.File("empty") + "/log4crc.xml empty\n" +
                              "[ERROR] Erreur de chemin Log4c : 36\n" + "[ERROR] expand_path_variables " + longDir +
                              " failed (incorrect path format)\n");
}

// An empty directory means "log4crc.xml" in the working directory.
TEST_F(LibraryFilesTest, EmptyDirectoryMeansWorkingDirectory)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    dir_.Write("log4crc.xml", "<log4c/>");
    std::optional<std::string> path;
    EXPECT_EQ(trace_internal::ResolveConfigPath("", path), 0);
    std::filesystem::current_path(previous);
    EXPECT_EQ(path, "log4crc.xml");
}

// An error log above 1,000,000 bytes starts again with the new line.
TEST_F(LibraryFilesTest, ErrorLogRestartsAboveItsLimit)
{
    dir_.Write("cordalis/logger/log4c_errors.log", std::string(1000000, 'o'));
    trace_internal::LogError("kept %d", 1);
    EXPECT_EQ(ErrorLog().size(), 1000000u + std::strlen("[ERROR] kept 1\n"));
    trace_internal::LogError("alone %s", "now");
    EXPECT_EQ(ErrorLog(), "[ERROR] alone now\n");
}

// The error log creates its folder; when its path cannot be built it writes to standard error.
TEST_F(LibraryFilesTest, ErrorLogFolderAndFallback)
{
    trace_internal::LogError("first");
    EXPECT_EQ(ErrorLog(), "[ERROR] first\n");
    trace_internal::ResetErrorLogForTests();
    testsupport::ScopedEnv tooLong("LOCALAPPDATA", std::string(300, 'l'));
    testing::internal::CaptureStderr();
    trace_internal::LogError("to stderr %d", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR] to stderr 2\n");
}

// The log file of a category is created with its folders, owner-only; a bare name gets no folder.
TEST_F(LibraryFilesTest, LogFileOfACategoryIsPrepared)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    WriteConfig("<log4c>"
                "<category name=\"MAIN\" appender=\"%LOCALAPPDATA%/a/b/main.log\"/>"
                "<category name=\"BARE\" appender=\"bare.log\"/>"
                "<category name=\"MAIN.child\"/>"
                "</log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    const char* main = log4c_trace_get_log_file("MAIN");
    const char* bare = log4c_trace_get_log_file("BARE");
    const char* child = log4c_trace_get_log_file("MAIN.child");
    std::filesystem::current_path(previous);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(std::string(main), dir_.File("a/b/main.log"));
    struct stat info {};
    ASSERT_EQ(stat(main, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(std::string(bare), "bare.log");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_.File("bare.log")));
    EXPECT_EQ(child, nullptr); // an ancestor's appender does not count
}

// A log file that cannot be opened loses the line and names the file and the reason.
TEST_F(LibraryFilesTest, UnopenableLogFileIsReported)
{
    WriteConfig("<log4c><category name=\"MAIN\" priority=\"DEBUG\" appender=\"" + dir_.File("missing/x.log") +
                "\"/></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    Debug("MAIN", "lost");
    EXPECT_EQ(ErrorLog(), "[ERROR] echec ouverture fichier " + dir_.File("missing/x.log") +
                              ", erreur : No such file or directory\n");
}
