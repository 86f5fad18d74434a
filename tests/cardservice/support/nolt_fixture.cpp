/*
 * Sets up and tears down each test of the card-management layer against doubled readers. The
 * constructor writes a settings file that points the [torvex] LibraryDir at the double's folder,
 * and exports it through CORDALIS_SETTINGS. SetUp and TearDown both end the card access library
 * and put the layer's handles, reader table, globals and card-info context back to their defaults,
 * so no test sees state left by another. SetUp also resets both doubles, routes platform sleeps to
 * the recorder and empties the trace file.
 */
#include "tests/cardservice/support/nolt_fixture.h"

#include <algorithm>
#include <iterator>

#include "cardaccess/api/brimsel.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/context/nolt_contexte_partage.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "platform/clock.h"

namespace cstest {

namespace {
// The [torvex] section always comes first and the extra text follows it directly: with "" the
// result is "[torvex]\nLibraryDir=<dir>\n".
std::string SettingsText(const std::string& extraSettings)
{
    return std::string("[torvex]\nLibraryDir=") + TORVEX_DOUBLE_DIR + "\n" + extraSettings;
}
void ResetLayer()
{
    NoltLibererTousHandles();
    NoltLibererTableLecteurs();
    NoltGlobalesParDefaut();
    std::fill(std::begin(g_noltInfoCarteContexte), std::end(g_noltInfoCarteContexte), 0);
    // This is set after NoltGlobalesParDefaut, so it holds true whatever the defaults set.
    g_noltDetectionAutomatique = true;
}
} // namespace

// The members are built in declaration order: settingsDir_ exists before the file is written, and
// settings_ is filled before settingsEnv_ exports it.
NoltLibraryTest::NoltLibraryTest(const std::string& extraSettings)
    : settings_(settingsDir_.Write("settings.ini", SettingsText(extraSettings))),
      settingsEnv_("CORDALIS_SETTINGS", settings_)
{}

// The same file name is rewritten, so CORDALIS_SETTINGS still names it without being set again.
void NoltLibraryTest::WriteSettings(const std::string& extraSettings)
{
    settingsDir_.Write("settings.ini", SettingsText(extraSettings));
}

void NoltLibraryTest::SetUp()
{
    FinBrimsel();
    ResetLayer();
    NoltConstruireNomApplication();
    sim::torvex::Reset();
    fakepcsc::ClearCalls();
    // Retry sleeps go to the recorder, so they show in the double's call log.
    platform::SetSleepForTests(sim::torvex::SleepRecorder());
    // Only lines written from here on reach Nolt().
    traces_.Clear();
}

void NoltLibraryTest::TearDown()
{
    FinBrimsel();
    ResetLayer();
    platform::SetSleepForTests({});
    sim::torvex::Reset();
    // The base teardown runs last, so the fake PC/SC is still installed while the library and
    // layer are shut down above.
    FakePcscInstalledTest::TearDown();
}

} // namespace cstest
