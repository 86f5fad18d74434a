// The [zelmor] request_timeout setting: whole seconds from 1 to 60, else the default 5.
#include <gtest/gtest.h>

#include "service/config/zelmor_settings.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(RequestTimeoutSetting, WholeSecondsInRangeElseFive)
{
    testsupport::TempDir dir;
    // The settings file and HOME both point into the temporary folder for as long as these guards
    // live.
    testsupport::ScopedEnv settings("CORDALIS_SETTINGS", dir.File("settings.ini"));
    testsupport::ScopedEnv home("HOME", dir.path());
    const struct {
        const char* line; // nullptr: no key at all
        int expected;
    } cases[] = {
        {nullptr, 5},
        {"request_timeout=1", 1},
        {"request_timeout=60", 60},
        {"request_timeout= 2 ", 2},
        {"request_timeout=0", 5},
        {"request_timeout=61", 5},
        {"request_timeout=-3", 5},
        {"request_timeout=2.5", 5},
        {"request_timeout=", 5},
        {"request_timeout=deux", 5},
    };
    for (const auto& c : cases) {
        // The whole file is rewritten for each case, so no earlier line is left behind; a nullptr
        // line leaves only the section header, which is the absent-key case. Blanks around the
        // number are accepted ("= 2 " gives 2), while "2.5", an empty value or a word fall back to
        // 5.
        dir.Write("settings.ini", std::string("[zelmor]\n") + (c.line != nullptr ? c.line : "") + "\n");
        EXPECT_EQ(zelmor::ReadZelmorSettings().requestTimeout, c.expected) << (c.line ? c.line : "(absent)");
    }
}

} // namespace
