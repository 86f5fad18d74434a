#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Reads the whole file at `path` when the file open is trusted: the check is made on the
// descriptor read, so another user cannot slip a file in between. Without blocking: a
// FIFO there would hold the open until someone writes.
SettingsRead ReadTrustedText(const std::string& path, std::string& text, std::string& reason)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return SettingsRead::Missing;
        reason = path + " : " + std::strerror(error);
        return SettingsRead::Refused;
    }
    SettingsRead result = SettingsRead::Refused;
    struct stat status {};
    if (CheckTrustedDescriptor(descriptor, path, reason) == FileTrust::Trusted && ::fstat(descriptor, &status) == 0) {
        // Larger than any settings file: read as missing, as an ini file of that size is.
        result = SettingsRead::Missing;
        if (static_cast<std::size_t>(status.st_size) <= kMaxIniFileSize) {
            text.clear();
            char buffer[8192];
            ssize_t count = 0;
            while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0 && text.size() <= kMaxIniFileSize)
                text.append(buffer, static_cast<std::size_t>(count));
            if (count == 0 && text.size() <= kMaxIniFileSize) result = SettingsRead::Text;
        }
    }
    ::close(descriptor);
    return result;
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
