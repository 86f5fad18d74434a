// The card-management layer on the real card access library, with both reader kinds
// doubled: the fake PC/SC hosting card simulators, and the reader-access manager double
// loaded through the [torvex] LibraryDir setting. The card access library and the
// layer's state are reset before and after each test; "NOLT" traces are captured and
// the retry sleeps are recorded in the manager double's call log.
#pragma once

#include <string>

#include "tests/cardservice/support/nolt_trace_capture.h"
#include "tests/sim/pcsc/fake_pcsc_fixture.h"
#include "tests/sim/torvex/torvex_fake.h"
#include "tests/support/temp_dir.h"

namespace cstest {

class NoltLibraryTest : public FakePcscInstalledTest {
protected:
    // `extraSettings` is appended to the settings file (e.g. a [nolt] section).
    explicit NoltLibraryTest(const std::string& extraSettings = "");
    void SetUp() override;
    void TearDown() override;

    // Writes the settings file again with `extraSettings` after the [torvex] section.
    void WriteSettings(const std::string& extraSettings);

    // The "NOLT" messages captured so far.
    std::vector<std::string> Nolt() const { return traces_.Messages("NOLT"); }

    testsupport::TempDir settingsDir_;
    std::string settings_;
    testsupport::ScopedEnv settingsEnv_;
    NoltTraceCapture traces_;
};

} // namespace cstest
