#include <filesystem>

#include "tests/trace/trace_fixture.h"

namespace {

class RoutingTest : public TraceTest {
protected:
    std::string Appender(const std::string& file) const { return dir_.File(file); }
    void Error(const char* category, const char* text)
    {
        log4c_trace_lock();
        if (log4c_trace_is_enabled(category, LOG4C_PRIORITY_ERROR)) log4c_trace_error("%s", text);
        log4c_trace_unlock();
    }
};

} // namespace

// Each line goes to the first appender up its chain; a category's own appender hides the others.
TEST_F(RoutingTest, NearestAppenderReceivesTheLineAlone)
{
    WriteConfig("<log4c>"
                "<category name=\"root\" priority=\"DEBUG\" appender=\"" +
                Appender("root.log") +
                "\"/>"
                "<category name=\"x\" appender=\"" +
                Appender("x.log") +
                "\"/>"
                "<category name=\"x.y\" appender=\"" +
                Appender("xy.log") +
                "\"/>"
                "</log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0) << ErrorLog();
    Debug("x.y", "to xy");
    Debug("x.z", "to x");
    Debug("other", "to root");
    EXPECT_EQ(Read("xy.log"), "DEBUG    x.y to xy\n");
    EXPECT_EQ(Read("x.log"), "DEBUG    x.z to x\n");
    EXPECT_EQ(Read("root.log"), "DEBUG    other to root\n");
}

// A category without appender whose additivity is false ends the search: nothing is written.
TEST_F(RoutingTest, AdditivityFalseWithoutAppenderWritesNothing)
{
    WriteConfig("<log4c>"
                "<category name=\"root\" priority=\"DEBUG\" appender=\"" +
                Appender("root.log") +
                "\"/>"
                "<category name=\"x.y\" additivity=\"FALSE\"/>"
                "<category name=\"x.w\" additivity=\"false\" appender=\"" +
                Appender("xw.log") +
                "\"/>"
                "</log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    Debug("x.y", "lost");
    Debug("x.y.z", "lost too");
    Debug("x.w", "own appender");
    Debug("x", "kept");
    EXPECT_EQ(Read("root.log"), "DEBUG    x kept\n");
    EXPECT_EQ(Read("xw.log"), "DEBUG    x.w own appender\n");
}

// Without configuration the default appender serves "root" at its unset threshold 350.
TEST_F(RoutingTest, MissingConfigurationWithDefaultAppender)
{
    EXPECT_EQ(log4c_trace_init(dir_.path().c_str(), Appender("nolt.log").c_str()), -1);
    EXPECT_EQ(log4c_trace_is_active(), 1);
    Debug("NOLT", "not written at 350");
    Error("BRIMSEL", "written");
    log4c_trace_lock();
    EXPECT_EQ(log4c_trace_is_enabled("NOLT", 350), 1);
    EXPECT_EQ(log4c_trace_is_enabled("NOLT", 351), 0);
    log4c_trace_unlock();
    EXPECT_EQ(Read("nolt.log"), "ERROR    BRIMSEL written\n");
    EXPECT_EQ(ErrorLog(), "[ERROR] File " + ConfigPath() + " cannot be read\n");
}

// Without configuration and default appender tracing is disabled: nothing is written.
TEST_F(RoutingTest, MissingConfigurationWithoutAppenderDisables)
{
    EXPECT_EQ(log4c_trace_init(dir_.path().c_str(), "x"), 1);
    EXPECT_EQ(log4c_trace_is_active(), 0);
    log4c_trace_log("NOLT", LOG4C_PRIORITY_ERROR, "nothing");
    EXPECT_EQ(log4c_trace_set_priority(dir_.path().c_str(), "NOLT", "DEBUG"), 1100);
    EXPECT_EQ(log4c_trace_get_priority(dir_.path().c_str(), "NOLT"), 1100);
    // A new initialisation clears the flag.
    WriteConfig("<log4c/>");
    EXPECT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    EXPECT_EQ(log4c_trace_is_active(), 1);
}

// With a null directory the shared level counts as 1000: the print path passes, log4c_trace_log does not.
TEST_F(RoutingTest, NullDirectoryMakesTheSharedLevelUnreadable)
{
    EXPECT_EQ(log4c_trace_init(nullptr, Appender("nolt.log").c_str()), -1);
    Debug("NOLT", "written");
    log4c_trace_log("NOLT", LOG4C_PRIORITY_ERROR, "not written");
    log4c_trace_lock();
    EXPECT_EQ(log4c_trace_is_enabled("NOLT", 799), 1);
    EXPECT_EQ(log4c_trace_is_enabled("NOLT", 800), 0);
    log4c_trace_trace("never %d", 1);
    log4c_trace_unlock();
    EXPECT_EQ(Read("nolt.log"), "DEBUG    NOLT written\n");
}

// log4c_trace_log passes the lines that log4c_trace_is_enabled passes, and writes them as they are.
TEST_F(RoutingTest, ReadyLinesFollowTheCategoryThreshold)
{
    WriteConfig("<log4c><category name=\"MAIN\" priority=\"INFO\" appender=\"" + Appender("main.log") + "\"/></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    log4c_trace_log("MAIN", LOG4C_PRIORITY_DEBUG, "hidden");
    log4c_trace_log("MAIN", LOG4C_PRIORITY_INFO, "100% shown");
    log4c_trace_log("MAIN", LOG4C_PRIORITY_TRACE, "never");
    EXPECT_EQ(Read("main.log"), "INFO     MAIN 100% shown\n");
}

// NOTSET is the threshold 900 and a misspelt name 1100: both let every writable line pass.
TEST_F(RoutingTest, NotsetAndMisspeltPrioritiesPassEverything)
{
    WriteConfig("<log4c>"
                "<category name=\"A\" priority=\"NOTSET\" appender=\"" +
                Appender("a.log") +
                "\"/>"
                "<category name=\"B\" priority=\"DEGUB\" appender=\"" +
                Appender("b.log") +
                "\"/>"
                "<category name=\"C\" priority=\"WARN\" appender=\"" +
                Appender("c.log") +
                "\"/>"
                "</log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    Debug("A", "a");
    Debug("B", "b");
    Debug("C", "c");
    Debug("C.child", "c");
    EXPECT_EQ(Read("a.log"), "DEBUG    A a\n");
    EXPECT_EQ(Read("b.log"), "DEBUG    B b\n");
    EXPECT_FALSE(std::filesystem::exists(Appender("c.log")));
}

// A second initialisation without fini keeps the first configuration.
TEST_F(RoutingTest, SecondInitKeepsTheFirstConfiguration)
{
    WriteConfig("<log4c><category name=\"MAIN\" priority=\"DEBUG\" appender=\"" + Appender("first.log") +
                "\"/></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    WriteConfig("<log4c><category name=\"MAIN\" priority=\"DEBUG\" appender=\"" + Appender("second.log") +
                "\"/></log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    Debug("MAIN", "line");
    EXPECT_EQ(Read("first.log"), "DEBUG    MAIN line\n");
    EXPECT_FALSE(std::filesystem::exists(Appender("second.log")));
}

// After fini nothing is written; with nocleanup the records stay and init does not reload.
TEST_F(RoutingTest, FiniForgetsUnlessNocleanup)
{
    const std::string config = "<category name=\"MAIN\" priority=\"DEBUG\" appender=\"" + Appender("main.log") + "\"/>";
    WriteConfig("<log4c>" + config + "</log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    log4c_trace_fini();
    Debug("MAIN", "after fini");
    EXPECT_FALSE(std::filesystem::exists(Appender("main.log")));

    WriteConfig("<log4c cleanup=\"0\">" + config + "</log4c>");
    ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    log4c_trace_fini();
    std::filesystem::remove(ConfigPath());
    EXPECT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    Debug("MAIN", "kept");
    EXPECT_EQ(Read("main.log"), "DEBUG    MAIN kept\n");
}

// The print functions do nothing before the first initialisation (there is no buffer yet).
TEST_F(RoutingTest, PrintBeforeFirstInitWritesNothing)
{
    log4c_trace_lock();
    EXPECT_EQ(log4c_trace_is_enabled("NOLT", LOG4C_PRIORITY_ERROR), 1);
    log4c_trace_error("%s", "no buffer");
    log4c_trace_in(LOG4C_PRIORITY_ERROR, "%d", 1);
    log4c_trace_unlock();
    EXPECT_EQ(log4c_trace_init(nullptr, Appender("nolt.log").c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(Appender("nolt.log")));
}

// A document that does not parse is reported and leaves tracing on the default appender.
TEST_F(RoutingTest, UnparsableConfigurationFallsBackToDefaultAppender)
{
    WriteConfig("<log4c><category name=\"x\"></log4c>");
    EXPECT_EQ(log4c_trace_init(dir_.path().c_str(), Appender("nolt.log").c_str()), -1);
    const std::string errors = ErrorLog();
    EXPECT_EQ(errors.rfind("[ERROR] error when loading file " + ConfigPath() + " ", 0), 0u) << errors;
    EXPECT_NE(errors.find("\n[ERROR] loading " + ConfigPath() + " failed\n"), std::string::npos) << errors;
    EXPECT_EQ(log4c_trace_version(), std::string("3.01.03"));
}
