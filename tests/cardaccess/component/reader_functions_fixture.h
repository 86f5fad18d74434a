// The card access library with both reader kinds doubled: the fake PC/SC, and the
// reader-access manager double loaded from its folder through the [torvex] LibraryDir
// setting. The library is ended before and after each test, traces are captured, and
// the retry sleeps are recorded in the manager double's call log.
#pragma once

#include <string>
#include <vector>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/torvex/torvex_libraries.h"
#include "platform/clock.h"
#include "tests/cardaccess/support/trace_capture.h"
#include "tests/sim/pcsc/fake_pcsc_fixture.h"
#include "tests/sim/torvex/torvex_fake.h"
#include "tests/support/temp_dir.h"

class ReaderFunctionsTest : public FakePcscInstalledTest {
protected:
    explicit ReaderFunctionsTest(const std::string& libraryDir = TORVEX_DOUBLE_DIR)
        : settings_(settingsDir_.Write("settings.ini", "[torvex]\nLibraryDir=" + libraryDir + "\n")),
          settingsEnv_("CORDALIS_SETTINGS", settings_)
    {}

    void SetUp() override
    {
        FinBrimsel();
        sim::torvex::Reset();
        AnnuleMasquesTorvexPourTests();
        fakepcsc::ClearCalls();
        platform::SetSleepForTests(sim::torvex::SleepRecorder());
        traces_.Clear();
    }
    void TearDown() override
    {
        FinBrimsel();
        AnnuleMasquesTorvexPourTests();
        platform::SetSleepForTests({});
        sim::torvex::Reset();
        FakePcscInstalledTest::TearDown();
    }

    // Registers `name` through L_Init and returns its number (0 on failure, reported).
    uint16_t Init(const std::string& name, uint16_t coupler = 0, uint16_t tempo = 100, uint16_t repetitions = 10)
    {
        uint16_t num = 0;
        EXPECT_EQ(L_Init(name.c_str(), coupler, tempo, repetitions, &num), 0) << name;
        return num;
    }

    // The sleeps the library asked for, in order.
    static std::vector<std::string> Sleeps()
    {
        std::vector<std::string> sleeps;
        for (const sim::torvex::CallRecord& call : sim::torvex::Calls())
            if (call.entry == "sleep") sleeps.push_back(call.arguments);
        return sleeps;
    }

    // The BRIMSEL messages without the function-entry and -exit markers' prefixes.
    std::vector<std::string> Brimsel() const { return traces_.Messages("BRIMSEL"); }

    testsupport::TempDir settingsDir_;
    std::string settings_;
    testsupport::ScopedEnv settingsEnv_;
    catest::TraceCapture traces_;
};
