// A fresh copy-state for each test: LOCALAPPDATA points at a temporary folder, the
// library forgets every record, option and cached path, and sleeps are recorded
// instead of waited.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/support/temp_dir.h"
#include "trace/category.h"
#include "trace/internal.h"

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trace_internal::ResetForTests();
        platform::SetSleepForTests([this](unsigned ms) { sleeps_.push_back(ms); });
    }
    void TearDown() override
    {
        log4c_trace_fini();
        trace_internal::ResetForTests();
        platform::SetSleepForTests({});
        platform::SetClockForTests({});
    }

    // Writes "log4crc.xml" into the temporary folder and returns the folder.
    std::string WriteConfig(const std::string& body)
    {
        dir_.Write("log4crc.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body);
        return dir_.path();
    }
    std::string ConfigPath() const { return dir_.File("log4crc.xml"); }
    std::string LoggerFile(const std::string& name) const { return dir_.File("cordalis/logger/" + name); }
    std::string ErrorLog() const { return testsupport::ReadFile(LoggerFile("log4c_errors.log")); }
    std::string Read(const std::string& name) const { return testsupport::ReadFile(dir_.File(name)); }

    // One line through the layers' calling pattern.
    static void Debug(const char* category, const char* text)
    {
        log4c_trace_lock();
        if (log4c_trace_is_enabled(category, LOG4C_PRIORITY_DEBUG)) log4c_trace_debug("%s", text);
        log4c_trace_unlock();
    }

    testsupport::TempDir dir_;
    testsupport::ScopedEnv localAppData_{"LOCALAPPDATA", dir_.path()};
    std::vector<unsigned> sleeps_;
};
