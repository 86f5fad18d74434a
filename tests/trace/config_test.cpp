/*
 * Tests how the trace library reads its log4c configuration: size values, the config element's
 * options, reporting and skipping bad elements, undefined appenders, a missing root, reading and
 * writing priorities in memory and in the file, a failed save, and the sample configuration. Each
 * fixture test writes a configuration with WriteConfig and loads it with log4c_trace_init on the
 * folder. It then checks trace_internal::State(), log files through Read, or the text collected by
 * ErrorLog. The priority values are log4c's: DEBUG 700, INFO 600, WARN 400, ERROR 300, CRIT 200.
 */
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "tests/trace/trace_fixture.h"

namespace {

// Adds nothing to TraceTest and only groups these tests under their own name.
class ConfigTest : public TraceTest {};

} // namespace

// Size values read a leading number and the KB/MB/GB suffixes, wrapping at 32 bits.
TEST(SizeValue, ReadsNumberAndSuffix)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"16KB", 16384},    {"16k", 16},      {"16K", 16},
        {"64MB", 64 << 20}, {"1GB", 1 << 30}, {"2GB", static_cast<int>(0x80000000u)},
        {" +12", 12},       {"-5KB", 0},      {"abc", 0},
        {"0", 0},           {"3B", 3},        {nullptr, 0},
    };
    // Only the two-letter KB/MB/GB suffixes multiply, so "16k" and "16K" stay 16. "2GB" is 2^31,
    // which wraps to a negative int. A negative number gives 0, leading space and '+' are
    // accepted, and a null pointer gives 0.
    for (const auto& c : cases) EXPECT_EQ(trace_internal::ParseSizeValue(c.text), c.expected) << (c.text ? c.text : "");
}

// The options of the config element: bufsize fixes the buffer, indentation reads "\t".
TEST_F(ConfigTest, BufsizeWithKbSuffixGivesAFixedBuffer)
{
    // The C++ literal puts a backslash before 't' and before 'x'. The expected indentation turns
    // only "\t" into a tab and keeps "\x" as written. The nbmaxfile value with spaces around it
    // still reads as 7, and filesize takes the full 32-bit maximum.
    WriteConfig("<log4c><config type=\"a\\tb\\x\"><bufsize>16KB</bufsize><debug level=\"3\"/><reread>1</reread>"
                "<nbmaxfile> 7 </nbmaxfile><filesize>4294967295</filesize></config></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    const trace_internal::TraceState& state = trace_internal::State();
    EXPECT_EQ(state.options.bufsize, 16384);
    // An explicit bufsize fixes the buffer at that size instead of letting it grow.
    EXPECT_FALSE(state.buffer_grows);
    EXPECT_EQ(state.buffer_size, 16384u);
    EXPECT_EQ(state.options.debug, 3);
    EXPECT_EQ(state.options.reread, 1);
    EXPECT_EQ(state.nbmaxfile, 7u);
    EXPECT_EQ(state.filesize, 4294967295u);
    ASSERT_TRUE(state.indentation.has_value());
    EXPECT_EQ(*state.indentation, "a\tb\\x");
}

// "16k" is 16 bytes; options that a later configuration leaves out keep their value.
TEST_F(ConfigTest, OptionsAreNotResetBetweenLoads)
{
    WriteConfig("<log4c><config><bufsize>16k</bufsize><nbmaxfile>3</nbmaxfile></config></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    EXPECT_EQ(trace_internal::State().buffer_size, 16u);
    log4c_trace_fini();
    // The second configuration sets only filesize. nbmaxfile and the buffer size keep their values
    // from the first load, even across log4c_trace_fini.
    WriteConfig("<log4c><config><filesize>10</filesize></config></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    EXPECT_EQ(trace_internal::State().nbmaxfile, 3u);
    EXPECT_EQ(trace_internal::State().buffer_size, 16u);
}

// Bad elements are reported and skipped; the rest of the document still applies.
TEST_F(ConfigTest, BadElementsAreReportedWithoutStoppingTheLoad)
{
    WriteConfig("<log4c>"
                "<category priority=\"DEBUG\"/>"
                "<appender type=\"stream\"/>"
                "<layout type=\"dated\"/>"
                "<rollingpolicy type=\"sizewin\" maxsize=\"10\" maxnum=\"2\"/>"
                "<category name=\"A\" priority=\"DEBUG\" additivity=\"maybe\" appender=\"" +
                dir_.File("a.log") +
                "\"/>"
                "<unknown name=\"x\"/>"
                "<category name=\"B\" priority=\"DEBUG\" appender=\"%LOCALAPPDATA%/" +
                std::string(300, 'p') +
                "\"/>"
                "<category name=\"C\" priority=\"DEBUG\" appender=\"" +
                dir_.File("c.log") +
                "\"/>"
                "<appender name=\"" +
                dir_.File("c.log") +
                "\" type=\"Stream\"/>"
                "</log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    // The expected errors are four for the category, appender, layout and rollingpolicy without a
    // name, one for additivity "maybe", and two for category B's over-long expanded path. Category
    // A still loads despite its bad additivity.
    EXPECT_EQ(ErrorLog(), "[ERROR] attribute \"name\" is missing\n"
                          "[ERROR] attribute \"name\" is missing\n"
                          "[ERROR] attribute \"name\" is missing\n"
                          "[ERROR] attribute \"name\" is missing\n"
                          "[ERROR] additivity value is invalid : maybe\n"
                          "[ERROR] Erreur de chemin Log4c : 36\n"
                          "[ERROR] category_load : Error returned by log4c_expand_path_variables\n");
    Debug("A", "written");
    // Appender type "Stream" with a capital S is treated as unknown, so category C creates no
    // file.
    Debug("C", "unknown type writes nothing");
    // The priority name is padded so the category name starts in the tenth column.
    EXPECT_EQ(Read("a.log"), "DEBUG    A written\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("c.log")));
}

// An appender named but never defined writes with the defaults, through expanded variables.
TEST_F(ConfigTest, UndefinedAppenderUsesDefaults)
{
    // Sets TRACE_TEST_LOGS for this test only, so the appender's %TRACE_TEST_LOGS% expands to a
    // folder inside the temporary directory.
    testsupport::ScopedEnv logs("TRACE_TEST_LOGS", dir_.File("logs"));
    std::filesystem::create_directories(dir_.File("logs"));
    WriteConfig("<log4c><category name=\"NOLT\" priority=\"INFO\" appender=\"%TRACE_TEST_LOGS%/nolt.log\"/></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    log4c_trace_log("NOLT", LOG4C_PRIORITY_INFO, "line");
    EXPECT_EQ(Read("logs/nolt.log"), "INFO     NOLT line\n");
}

// A document without the log4c root applies nothing.
TEST_F(ConfigTest, MissingRootIsReported)
{
    WriteConfig("<other/>");
    // A missing log4c root makes log4c_trace_init return 1 and report both the missing root and
    // the failed load.
    EXPECT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 1);
    EXPECT_EQ(ErrorLog(), "[ERROR] log4c root node not found\n[ERROR] loading " + ConfigPath() + " failed\n");
}

// set_priority rewrites the attribute and the category in memory; get_priority reads it back.
TEST_F(ConfigTest, SetAndGetPriorityRoundTrip)
{
    WriteConfig("<log4c><category name=\"ZELMOR\" priority=\"INFO\" appender=\"" + dir_.File("z.log") +
                "\"/><category name=\"NOLT\" priority=\"INFO\"/></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    Debug("ZELMOR", "hidden");
    EXPECT_EQ(log4c_trace_set_priority(dir_.path().c_str(), "ZELMOR", "DEBUG"), 0);
    EXPECT_EQ(log4c_trace_get_priority(dir_.path().c_str(), "ZELMOR"), 700);
    EXPECT_EQ(log4c_trace_get_priority(dir_.path().c_str(), "NOLT"), 600);
    // Category names match regardless of case, and the priority is written back as given, "warn",
    // while reading returns 400.
    EXPECT_EQ(log4c_trace_set_priority(dir_.path().c_str(), "nolt", "warn"), 0); // names match without case
    EXPECT_EQ(log4c_trace_get_priority(dir_.path().c_str(), "Nolt"), 400);
    EXPECT_NE(testsupport::ReadFile(ConfigPath()).find("priority=\"warn\""), std::string::npos);
    EXPECT_EQ(log4c_trace_get_priority(dir_.path().c_str(), "ABSENT"), -1);
    Debug("ZELMOR", "shown");
    EXPECT_EQ(Read("z.log"), "DEBUG    ZELMOR shown\n");
    // Setting an unknown category returns -1.
    EXPECT_EQ(log4c_trace_set_priority(dir_.path().c_str(), "ABSENT", "DEBUG"), -1);
    // Without a name every element changes, in the file only.
    EXPECT_EQ(log4c_config_set_priority(ConfigPath().c_str(), nullptr, "ERROR"), 0);
    // A null name sets every category in the file, while the loaded categories keep their
    // priorities.
    EXPECT_EQ(log4c_config_get_priority(ConfigPath().c_str(), "NOLT"), 300);
    EXPECT_EQ(log4c_config_get_priority(ConfigPath().c_str(), "ZELMOR"), 300);
    Debug("ZELMOR", "memory unchanged");
    EXPECT_EQ(Read("z.log"), "DEBUG    ZELMOR shown\nDEBUG    ZELMOR memory unchanged\n");
    EXPECT_EQ(ErrorLog(), "");
}

// When the configuration has gone, the folder itself is tried: an unreadable file (1100), not a crash.
TEST_F(ConfigTest, PriorityOperationsOnAFolderWithoutConfiguration)
{
    WriteConfig("<log4c><category name=\"ZELMOR\" priority=\"INFO\"/></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    std::remove(ConfigPath().c_str());
    // With the file removed, the folder path itself is tried. get_priority then answers 1100, and
    // set_priority answers -1.
    EXPECT_EQ(log4c_trace_get_priority(dir_.path().c_str(), "ZELMOR"), 1100);
    EXPECT_EQ(log4c_trace_set_priority(dir_.path().c_str(), "ZELMOR", "DEBUG"), -1);
    EXPECT_EQ(log4c_config_get_priority(dir_.path().c_str(), "ZELMOR"), 1100);
    EXPECT_NE(ErrorLog().find("not a readable file"), std::string::npos) << ErrorLog();
}

// An unknown priority name answers -1 and leaves the file byte for byte.
TEST_F(ConfigTest, UnknownPriorityNameLeavesTheFileUntouched)
{
    // The irregular spacing makes a byte-for-byte comparison meaningful. "DEB" is not a priority
    // name, so nothing is rewritten.
    const std::string body = "<log4c>\n  <category name=\"NOLT\"   priority=\"INFO\" />\n</log4c>\n";
    WriteConfig(body);
    const std::string before = testsupport::ReadFile(ConfigPath());
    EXPECT_EQ(log4c_config_set_priority(ConfigPath().c_str(), "NOLT", "DEB"), -1);
    EXPECT_EQ(testsupport::ReadFile(ConfigPath()), before);
}

// get_priority: the last matching element wins; missing attributes stop the scan.
TEST_F(ConfigTest, GetPriorityScanRules)
{
    const struct {
        const char* name;
        std::string body;
        const char* category;
        int expected;
    } cases[] = {
        {"second of two wins", "<category name=\"N\" priority=\"INFO\"/><category name=\"n\" priority=\"ERROR\"/>", "N",
         300},
        {"no name: last element", "<category name=\"A\" priority=\"WARN\"/><category name=\"B\" priority=\"CRIT\"/>",
         nullptr, 200},
        {"no match", "<category name=\"A\" priority=\"WARN\"/>", "B", -1},
        {"no category element", "<appender name=\"x\"/>", "A", -1},
        {"missing priority stops", "<category name=\"A\" priority=\"WARN\"/><category name=\"A\"/>", "A", 400},
        {"missing name before any match", "<category priority=\"WARN\"/><category name=\"A\" priority=\"CRIT\"/>", "A",
         1100},
    };
    for (const auto& c : cases) {
        WriteConfig("<log4c>" + c.body + "</log4c>");
        EXPECT_EQ(log4c_config_get_priority(ConfigPath().c_str(), c.category), c.expected) << c.name;
    }
    // A null path and a missing file both give 1100, each with its own error line.
    EXPECT_EQ(log4c_config_get_priority(nullptr, "A"), 1100);
    EXPECT_EQ(log4c_config_get_priority(dir_.File("absent.xml").c_str(), "A"), 1100);
    const std::string errors = ErrorLog();
    EXPECT_NE(errors.find("[ERROR] attribute \"priority\" is missing\n"), std::string::npos);
    EXPECT_NE(errors.find("[ERROR] impossible to parse a null log4c file path\n"), std::string::npos);
    EXPECT_NE(errors.find("[ERROR] error when loading file " + dir_.File("absent.xml") + " "), std::string::npos);
}

// A save that cannot be written answers -1, is reported, and leaves the original whole.
TEST_F(ConfigTest, FailedSaveIsReportedAndKeepsTheFile)
{
    // The temporary file beside it would need a name longer than a file name may be.
    const std::string original = "<log4c><category name=\"A\" priority=\"INFO\"/></log4c>";
    // 250 characters plus ".xml" make a 254-character name that can still be created in the
    // folder.
    const std::string path = dir_.Write(std::string(250, 'n') + ".xml", original);
    EXPECT_EQ(log4c_config_set_priority(path.c_str(), "A", "DEBUG"), -1);
    EXPECT_EQ(testsupport::ReadFile(path), original);
    // The expected text after the colon is the system's message for an over-long name.
    EXPECT_EQ(ErrorLog(), "[ERROR] error when saving file " + path + ": File name too long\n");
}

// The sample configuration loads and gives each of the seven categories its own file.
TEST_F(ConfigTest, SampleConfigurationLoads)
{
    // The sample configuration is copied in as log4crc.xml, the name the loader reads from the
    // folder.
    dir_.Write("log4crc.xml", testsupport::ReadFile(TRACE_SAMPLE_CONFIG));
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    EXPECT_EQ(ErrorLog(), "");
    const char* categories[] = {"MAIN", "ZELMOR", "ZELMORNS", "NATIVEMESSAGING", "NOLT", "BRIMSEL", "BRIMPCSC"};
    for (const char* category : categories) {
        const char* file = log4c_trace_get_log_file(category);
        ASSERT_NE(file, nullptr) << category;
        // rfind from position 0 checks that each log path starts with the folder's
        // cordalis/zelmor/log/ prefix.
        EXPECT_EQ(std::string(file).rfind(dir_.path() + "/cordalis/zelmor/log/", 0), 0u) << file;
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(log4c_trace_get_priority(dir_.path().c_str(), category), 600) << category;
    }
    // A category missing from the configuration, and a null name, both give no log file.
    EXPECT_EQ(log4c_trace_get_log_file("UNCONFIGURED"), nullptr);
    EXPECT_EQ(log4c_trace_get_log_file(nullptr), nullptr);
}
