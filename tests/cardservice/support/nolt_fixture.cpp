#include "tests/cardservice/support/nolt_fixture.h"

#include "cardaccess/api/brimsel.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "platform/clock.h"

namespace cstest {

namespace {
std::string SettingsText(const std::string& extraSettings)
{
    return std::string("[torvex]\nLibraryDir=") + TORVEX_DOUBLE_DIR + "\n" + extraSettings;
}
} // namespace

NoltLibraryTest::NoltLibraryTest(const std::string& extraSettings)
    : settings_(settingsDir_.Write("settings.ini", SettingsText(extraSettings))),
      settingsEnv_("CORDALIS_SETTINGS", settings_)
{
}

void NoltLibraryTest::WriteSettings(const std::string& extraSettings)
{
    settingsDir_.Write("settings.ini", SettingsText(extraSettings));
}

void NoltLibraryTest::SetUp()
{
    FinBrimsel();
    NoltGlobalesParDefaut();
    sim::torvex::Reset();
    fakepcsc::ClearCalls();
    platform::SetSleepForTests(sim::torvex::SleepRecorder());
    traces_.Clear();
}

void NoltLibraryTest::TearDown()
{
    FinBrimsel();
    NoltGlobalesParDefaut();
    platform::SetSleepForTests({});
    sim::torvex::Reset();
    FakePcscInstalledTest::TearDown();
}

} // namespace cstest
