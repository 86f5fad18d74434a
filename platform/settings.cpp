#include "platform/settings.h"

#include "platform/environment.h"
#include "platform/ini_file.h"

namespace platform {

std::string SettingsFilePath()
{
    if (auto explicitPath = GetEnvironment("CORDALIS_SETTINGS"); explicitPath && !explicitPath->empty())
        return *explicitPath;
    std::string base;
    if (auto xdg = GetEnvironment("XDG_CONFIG_HOME"); xdg && !xdg->empty())
        base = *xdg;
    else if (auto home = GetEnvironment("USERPROFILE"))
        base = *home + "/.config";
    else
        return std::string(); // no file: every setting has its default
    return base + "/cordalis/settings.ini";
}

std::optional<std::string> FindSetting(std::string_view section, std::string_view key)
{
    std::string value;
    if (ReadIniValue(SettingsFilePath(), section, key, value) == IniLookup::Found) return value;
    return std::nullopt;
}

std::string GetSetting(std::string_view section, std::string_view key, std::string_view defaultValue)
{
    return FindSetting(section, key).value_or(std::string(defaultValue));
}

} // namespace platform
