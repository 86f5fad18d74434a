#include "platform/settings.h"

#include <mutex>
#include <utility>

#include "platform/environment.h"
#include "platform/ini_file.h"
#include "platform/trusted_file.h"

namespace platform {
namespace {

enum class SettingsRead { Text, Missing, Refused };

// The settings file as this process last read it from a trusted file, and who hears that
// a later read was refused.
struct SettingsMemory {
    std::mutex lock;
    std::string path;
    std::string text;
    bool known = false;
    SettingsWarning warning;
};

SettingsMemory& Memory()
{
    static SettingsMemory memory;
    return memory;
}

// Reads the whole file at `path` when the file open is trusted (ReadTrustedFile). A file
// that cannot be read, or is larger than any settings file, reads as missing, as an ini
// file of that size does.
SettingsRead ReadTrustedText(const std::string& path, std::string& text, std::string& reason)
{
    switch (ReadTrustedFile(path, false, kMaxIniFileSize, text, reason)) {
    case TrustedRead::Text: return SettingsRead::Text;
    case TrustedRead::OpenFailed:
    case TrustedRead::Refused: return SettingsRead::Refused;
    case TrustedRead::Missing:
    case TrustedRead::Unreadable: break;
    }
    return SettingsRead::Missing;
}

} // namespace

void SetSettingsWarning(SettingsWarning warning)
{
    SettingsMemory& memory = Memory();
    const std::lock_guard<std::mutex> guard(memory.lock);
    memory.warning = std::move(warning);
}

void ResetSettingsMemoryForTests()
{
    SettingsMemory& memory = Memory();
    const std::lock_guard<std::mutex> guard(memory.lock);
    memory.path.clear();
    memory.text.clear();
    memory.known = false;
}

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
    const std::string path = SettingsFilePath();
    if (path.empty()) return std::nullopt;
    std::string text;
    std::string reason;
    const SettingsRead read = ReadTrustedText(path, text, reason);
    if (read == SettingsRead::Missing) return std::nullopt;

    SettingsMemory& memory = Memory();
    SettingsWarning warning;
    bool remembered = false;
    {
        const std::lock_guard<std::mutex> guard(memory.lock);
        if (read == SettingsRead::Text) {
            memory.path = path;
            memory.text = text;
            memory.known = true;
        } else {
            // Refused: the file as last read, never the defaults (they would drop what
            // the file restricts, such as the allowed web applications).
            remembered = memory.known && memory.path == path;
            if (remembered) text = memory.text;
            warning = memory.warning;
        }
    }
    if (read == SettingsRead::Refused && warning)
        warning("fichier de parametres non sur : " + reason + " ; [" + std::string(section) + "] " + std::string(key) +
                (remembered ? " : valeur lue auparavant" : " : rien de lu auparavant, valeur par defaut"));
    std::string value;
    if (FindIniValue(text, section, key, value) == IniLookup::Found) return value;
    return std::nullopt;
}

std::string GetSetting(std::string_view section, std::string_view key, std::string_view defaultValue)
{
    return FindSetting(section, key).value_or(std::string(defaultValue));
}

} // namespace platform
