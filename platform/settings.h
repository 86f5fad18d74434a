// Deployment settings: what the Windows product compiled in or found at a fixed
// location, and what Linux needs besides.
//
// One ini file, read with the ini rules of platform/ini_file.h: the path in the
// environment variable CORDALIS_SETTINGS, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/cordalis/settings.ini. One section per
// deliverable or layer ([brimsel], [karvo], [zelmor], ...). A missing file or key
// gives the caller's documented default; the README lists every setting.
//
// The file names the libraries the process loads: each read checks the file it opened
// (platform/trusted_file.h, on the descriptor read). A file refused after a trusted read
// answers every lookup from the file as last read, never the defaults, and each such
// lookup is reported to the SettingsWarning.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Path of the settings file in use (it need not exist); empty when neither
// CORDALIS_SETTINGS, XDG_CONFIG_HOME nor a home folder names one.
std::string SettingsFilePath();

// The setting `key` of `section`, or nullopt when the file or the key is missing.
std::optional<std::string> FindSetting(std::string_view section, std::string_view key);

// The setting `key` of `section`, or `defaultValue` when the file or the key is missing.
std::string GetSetting(std::string_view section, std::string_view key, std::string_view defaultValue);

// Hears one line per lookup that a refused file answered from memory (the layer that
// installs it writes it as a WARN trace line); replaces any earlier one, empty for none.
using SettingsWarning = std::function<void(const std::string& line)>;
void SetSettingsWarning(SettingsWarning warning);

// Forgets the file as last read, as if this process had read none (the warning stays).
void ResetSettingsMemoryForTests();

} // namespace platform
