// The desktop layer's windows: the reader-choice dialog, the message box and the tray
// menu, built from the layer's plain descriptions. Loop thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "service/ui/platform_ui.h"

namespace ui {

// The choice dialog, shown: the caption, the text above the list, a drop-down list of
// `choice.lines` (shown as UTF-8 when they are, else as Latin-1) with
// `choice.preselected` selected (none when it is outside the list)
// and an "Ok" button. Only "Ok" (or Return, as the default button) answers: `onOk`
// gets the list's selection, -1 when none. Escape and the window's close do nothing.
// It stays above other windows. The caller destroys it.
GtkWidget* ShowChoiceDialog(const ListChoice& choice, std::function<void(int selected)> onOk);

// A message box with an "Ok" button, shown; `onClose` runs once when it is answered
// (Ok, Return, Escape or the window's close). The caller destroys it.
GtkWidget* ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon,
                          std::function<void()> onClose);

// The tray menu's items, in their order; command 0 is a separator.
struct MenuEntry {
    int command;
    const char* label; // Latin-1, "&" before the access key
    bool check;
};
const std::vector<MenuEntry>& TrayMenuEntries();

// The tray menu: one item per entry, each running `onCommand` with its command when the
// user activates it (not when ApplyMenuState changes it).
GtkWidget* NewTrayMenu(std::function<void(int command)> onCommand);
// Sets the check and grey states on a menu made by NewTrayMenu.
void ApplyMenuState(GtkWidget* menu, const MenuState& state);
// The item of `command` in a menu made by NewTrayMenu, or null.
GtkWidget* MenuItemOf(GtkWidget* menu, int command);

} // namespace ui
