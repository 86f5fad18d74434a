// Which user-interface layer the service shows itself through: the desktop one (tray
// icon, menu, dialogs) when the build has it and a display is there, else the headless
// one. The setting [zelmor] ui ("auto", "desktop", "headless") overrides.
#pragma once

#include <memory>
#include <string>

#include "service/ui/platform_ui.h"

namespace zelmor {

enum class UiChoice { Auto, Desktop, Headless };

// [zelmor] ui; an unknown word counts as "auto".
UiChoice UiChoiceFromSettings();
// [zelmor] box_timeout: how long, in seconds, a worker waits for a message box
// (default 60, from 1 to 3600).
int BoxTimeoutSecondsFromSettings();

// True when this build has the desktop layer.
bool DesktopLayerBuilt();

struct UiLayer {
    std::unique_ptr<ui::PlatformUi> ui;
    bool desktop = false;
    std::string note; // why the desktop layer was not taken, when it was not
};

// The layer for `choice`: "desktop" and "auto" try the desktop layer, and fall back to
// the headless one (with a note) when the build lacks it or no display opens.
UiLayer CreerInterface(UiChoice choice);

} // namespace zelmor
