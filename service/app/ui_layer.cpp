/*
 * Picks and builds the user-interface layer from the settings. CreerInterface tries the desktop
 * layer for "auto" and "desktop", giving it the box timeout read here, and otherwise falls back to
 * the headless layer with a note on why.
 */
#include "service/app/ui_layer.h"

#include <cstdlib>

#include "platform/settings.h"
#include "service/ui/headless_ui.h"
#ifdef ZELMOR_DESKTOP_UI
#include "service/ui_gtk/gtk_ui.h"
#endif

namespace zelmor {
namespace {

constexpr int kBoxTimeoutDefault = 60;
constexpr int kBoxTimeoutMax = 3600;

} // namespace

UiChoice UiChoiceFromSettings()
{
    const std::string word = platform::GetSetting("zelmor", "ui", "auto");
    // Words are compared exactly, so "Desktop" or a blank value counts as "auto".
    if (word == "desktop") return UiChoice::Desktop;
    if (word == "headless") return UiChoice::Headless;
    return UiChoice::Auto;
}

int BoxTimeoutSecondsFromSettings()
{
    const std::string text = platform::GetSetting("zelmor", "box_timeout", "");
    // Six digits at most keep atoi within int. "0" and "7200" pass this test but give 60 below
    // rather than a clamped value.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return kBoxTimeoutDefault;
    const int seconds = std::atoi(text.c_str());
    return seconds >= 1 && seconds <= kBoxTimeoutMax ? seconds : kBoxTimeoutDefault;
}

bool DesktopLayerBuilt()
{
#ifdef ZELMOR_DESKTOP_UI
    return true;
#else
    return false;
#endif
}

UiLayer CreerInterface(UiChoice choice)
{
    UiLayer layer;
    if (choice != UiChoice::Headless) {
#ifdef ZELMOR_DESKTOP_UI
        ui::GtkUi::Options options;
        options.boxTimeout = std::chrono::seconds(BoxTimeoutSecondsFromSettings());
        std::string error;
        if (auto desktop = ui::GtkUi::Create(options, error)) {
            layer.ui = std::move(desktop);
            layer.desktop = true;
            return layer;
        }
        // On success the desktop layer returns at once. On failure its error goes into the note
        // and the headless layer follows.
        layer.note = "Interface de bureau indisponible : " + error;
#else
        layer.note = "Interface de bureau absente de cette construction";
#endif
    }
    ui::HeadlessUi::Options options;
    options.policy = ui::ChoicePolicyFromSettings();
    layer.ui = std::make_unique<ui::HeadlessUi>(options);
    return layer;
}

} // namespace zelmor
