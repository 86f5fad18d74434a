// The choice of the user-interface layer and its settings.
#include "service/app/ui_layer.h"

#include <string>

#include <gtest/gtest.h>

#include "service/ui/headless_ui.h"
#include "tests/support/temp_dir.h"

namespace {

class UiLayerTest : public ::testing::Test {
protected:
    void Settings(const std::string& lines)
    {
        settings_ = dir_.Write("settings.ini", "[zelmor]\n" + lines + "\n");
        env_.emplace("CORDALIS_SETTINGS", settings_);
    }
    testsupport::TempDir dir_;
    std::string settings_;
    std::optional<testsupport::ScopedEnv> env_;
};

struct ChoiceCase {
    const char* line;
    zelmor::UiChoice choice;
};

// [zelmor] ui: the three words, anything else and no key mean "auto".
TEST_F(UiLayerTest, UiSetting)
{
    for (const ChoiceCase& c :
         {ChoiceCase{"ui = desktop", zelmor::UiChoice::Desktop},
          ChoiceCase{"ui = headless", zelmor::UiChoice::Headless}, ChoiceCase{"ui = auto", zelmor::UiChoice::Auto},
          ChoiceCase{"ui = gtk", zelmor::UiChoice::Auto}, ChoiceCase{"", zelmor::UiChoice::Auto}}) {
        Settings(c.line);
        EXPECT_EQ(zelmor::UiChoiceFromSettings(), c.choice) << c.line;
    }
}

struct TimeoutCase {
    const char* line;
    int seconds;
};

// [zelmor] box_timeout: seconds from 1 to 3600; anything else gives 60.
TEST_F(UiLayerTest, BoxTimeoutSetting)
{
    for (const TimeoutCase& c :
         {TimeoutCase{"", 60}, TimeoutCase{"box_timeout = 5", 5}, TimeoutCase{"box_timeout = 3600", 3600},
          TimeoutCase{"box_timeout = 3601", 60}, TimeoutCase{"box_timeout = 0", 60},
          TimeoutCase{"box_timeout = -5", 60}, TimeoutCase{"box_timeout = 10s", 60},
          TimeoutCase{"box_timeout = 99999999999999999999", 60}}) {
        Settings(c.line);
        EXPECT_EQ(zelmor::BoxTimeoutSecondsFromSettings(), c.seconds) << c.line;
    }
}

// Without a display, "auto" and "desktop" fall back on the headless layer and say why;
// "headless" takes it without a note.
TEST_F(UiLayerTest, NoDisplayGivesTheHeadlessLayer)
{
    testsupport::ScopedEnv display("DISPLAY", std::nullopt);
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    for (const auto choice : {zelmor::UiChoice::Auto, zelmor::UiChoice::Desktop}) {
        const zelmor::UiLayer layer = zelmor::CreerInterface(choice);
        ASSERT_NE(layer.ui, nullptr);
        EXPECT_FALSE(layer.desktop);
        EXPECT_NE(dynamic_cast<ui::HeadlessUi*>(layer.ui.get()), nullptr);
        EXPECT_FALSE(layer.note.empty());
    }
    const zelmor::UiLayer layer = zelmor::CreerInterface(zelmor::UiChoice::Headless);
    EXPECT_NE(dynamic_cast<ui::HeadlessUi*>(layer.ui.get()), nullptr);
    EXPECT_TRUE(layer.note.empty());
}

} // namespace
