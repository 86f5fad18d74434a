#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "tests/trace/trace_fixture.h"

namespace {

class LineFormatTest : public TraceTest {
protected:
    // One category "NOLT" at DEBUG writing to "nolt.log" with the given layout and options.
    void Start(const std::string& layout, const std::string& config = "")
    {
        WriteConfig("<log4c>" + config + "<category name=\"NOLT\" priority=\"DEBUG\" appender=\"" +
                    dir_.File("nolt.log") + "\"/><appender name=\"" + dir_.File("nolt.log") + "\" layout=\"" + layout +
                    "\"/></log4c>");
        ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0) << ErrorLog();
    }
    std::string Log() const { return Read("nolt.log"); }

    // Local time is UTC here: 05/03/2026 14:07:09.042.
    void FixClock()
    {
        setenv("TZ", "UTC", 1);
        tzset();
        std::tm parts{};
        parts.tm_year = 2026 - 1900;
        parts.tm_mon = 2;
        parts.tm_mday = 5;
        parts.tm_hour = 14;
        parts.tm_min = 7;
        parts.tm_sec = 9;
        const std::int64_t ms = static_cast<std::int64_t>(timegm(&parts)) * 1000 + 42;
        platform::SetClockForTests([ms] { return ms; });
    }
    static std::string DatedPrefix(const char* priority, const char* category)
    {
        char prefix[200];
        std::snprintf(prefix, sizeof prefix, "[%X:%X] 05/03/2026 14:07:09.042 %-8s %-10s",
                      static_cast<unsigned>(getpid()), static_cast<unsigned>(gettid()), priority, category);
        return prefix;
    }
    testsupport::ScopedEnv tz_{"TZ", std::nullopt};
};

void In(const char* text)
{
    log4c_trace_lock();
    if (log4c_trace_is_enabled("NOLT", LOG4C_PRIORITY_DEBUG)) log4c_trace_in(LOG4C_PRIORITY_DEBUG, "%s", text);
    log4c_trace_unlock();
}

void Out(const char* text)
{
    log4c_trace_lock();
    if (log4c_trace_is_enabled("NOLT", LOG4C_PRIORITY_DEBUG)) log4c_trace_out(LOG4C_PRIORITY_DEBUG, "%s", text);
    log4c_trace_unlock();
}

} // namespace

// "basic" lines are "%-8s %s" (priority, category), a blank, the message and the marker.
TEST_F(LineFormatTest, BasicLinesHavePriorityCategoryMessageAndMarker)
{
    Start("basic");
    Debug("NOLT", "plain");
    log4c_trace_lock();
    ASSERT_EQ(log4c_trace_is_enabled("NOLT.sub", LOG4C_PRIORITY_ERROR), 1);
    log4c_trace_error("code retour : 0x%hx", static_cast<unsigned short>(0xA015));
    log4c_trace_warn("w");
    log4c_trace_info("i");
    log4c_trace_unlock();
    In("[API = NOLT_Init]");
    Out("[API = NOLT_Init]");
    EXPECT_EQ(Log(), "DEBUG    NOLT plain\n"
                     "ERROR    NOLT.sub code retour : 0xa015\n"
                     "WARN     NOLT.sub w\n"
                     "INFO     NOLT.sub i\n"
                     "DEBUG    NOLT [API = NOLT_Init] => IN\n"
                     "DEBUG    NOLT [API = NOLT_Init] <= OUT\n");
}

// "dated" lines carry process, thread, local date and time, and indent between IN and OUT.
TEST_F(LineFormatTest, DatedLinesIndentBetweenEntryAndExit)
{
    FixClock();
    Start("dated", "<config type=\"\\t-\"/>");
    In("f");
    Debug("NOLT", "inner");
    In("g");
    Debug("NOLT", "deep");
    Out("g");
    Out("f");
    Out("unbalanced");
    Debug("NOLT", "after");
    const std::string p = DatedPrefix("DEBUG", "NOLT") + " ";
    EXPECT_EQ(Log(), p + "f => IN\n" + p + "\t-inner\n" + p + "\t-g => IN\n" + p + "\t-\t-deep\n" + p +
                         "\t-g <= OUT\n" + p + "f <= OUT\n" + p + "unbalanced <= OUT\n" + p + "after\n");
}

// Without an indentation text the depth changes nothing; long category names are not cut.
TEST_F(LineFormatTest, DatedLineWithoutIndentationText)
{
    FixClock();
    Start("dated");
    In("f");
    log4c_trace_lock();
    ASSERT_EQ(log4c_trace_is_enabled("NOLT.LONGER.NAME", LOG4C_PRIORITY_INFO), 1);
    log4c_trace_info("x");
    log4c_trace_unlock();
    EXPECT_EQ(Log(), DatedPrefix("DEBUG", "NOLT") + " f => IN\n" + DatedPrefix("INFO", "NOLT.LONGER.NAME") + " x\n");
}

// Text produced by the arguments is written as it stands, percent signs included.
TEST_F(LineFormatTest, PercentFromArgumentsIsWrittenLiterally)
{
    Start("basic");
    In("50%d");
    EXPECT_EQ(Log(), "DEBUG    NOLT 50%d => IN\n");
}

// A fixed buffer of 100 bytes cuts a 150-character message to 99.
TEST_F(LineFormatTest, FixedBufferCutsTheMessage)
{
    Start("basic", "<config><bufsize>100</bufsize></config>");
    const std::string message(150, 'x');
    Debug("NOLT", message.c_str());
    EXPECT_EQ(Log(), "DEBUG    NOLT " + std::string(99, 'x') + "\n");
}

// The growing buffer takes a long message whole and keeps growing.
TEST_F(LineFormatTest, GrowingBufferTakesLongMessages)
{
    Start("basic");
    const std::string first(1500, 'a');
    const std::string second(4000, 'b');
    Debug("NOLT", first.c_str());
    Debug("NOLT", "short");
    Debug("NOLT", second.c_str());
    EXPECT_EQ(Log(), "DEBUG    NOLT " + first + "\nDEBUG    NOLT short\nDEBUG    NOLT " + second + "\n");
}

// A line longer than 9,999 characters is cut there and has no line end.
TEST_F(LineFormatTest, OverlongLineIsCutWithoutLineEnd)
{
    Start("basic");
    const std::string message(12000, 'z');
    Debug("NOLT", message.c_str());
    const std::string expected = ("DEBUG    NOLT " + message).substr(0, 9999);
    EXPECT_EQ(Log(), expected);
}

// An unknown layout type renders the bare message: no prefix, no line end.
TEST_F(LineFormatTest, UnknownLayoutTypeWritesTheBareMessage)
{
    WriteConfig("<log4c><category name=\"NOLT\" priority=\"DEBUG\" appender=\"" + dir_.File("nolt.log") +
                "\"/><appender name=\"" + dir_.File("nolt.log") +
                "\" layout=\"mine\"/><layout name=\"mine\" type=\"xml\"/></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    Debug("NOLT", "one");
    Debug("NOLT", "two");
    EXPECT_EQ(Log(), "onetwo");
}

// "stream2" rewrites its file at every line: only the last one stays.
TEST_F(LineFormatTest, Stream2KeepsOnlyTheLastLine)
{
    WriteConfig("<log4c><category name=\"NOLT\" priority=\"DEBUG\" appender=\"" + dir_.File("nolt.log") +
                "\"/><appender name=\"" + dir_.File("nolt.log") + "\" type=\"stream2\"/></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    Debug("NOLT", "first");
    Debug("NOLT", "second");
    EXPECT_EQ(Log(), "DEBUG    NOLT second\n");
}
