#include "platform/environment.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

std::optional<std::string> RawEnvironment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> LocalAppData()
{
    if (auto xdg = RawEnvironment("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg;
    if (auto home = HomeFolder()) return *home + "/.local/share";
    return std::nullopt;
}

struct FolderDefault {
    const char* name;
    std::optional<std::string> (*value)();
};

// Windows keeps one variable per name whatever its case, so "%WINDIR%" and "windir" name
// one folder there. Here the environment may hold several spellings: the first entry
// whose name matches without case answers every spelling, so that no two readers of the
// same folder variable can reach two different folders.
std::optional<std::string> EnvironmentWithoutCase(const std::string& name)
{
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr || static_cast<std::size_t>(equals - *entry) != name.size()) continue;
        if (strncasecmp(*entry, name.c_str(), name.size()) == 0) return std::string(equals + 1);
    }
    return std::nullopt;
}

const FolderDefault kFolderDefaults[] = {
    {"LOCALAPPDATA", LocalAppData},
    {"USERPROFILE", HomeFolder},
    {"ALLUSERSPROFILE", [] { return std::optional<std::string>("/var/lib"); }},
    {"ProgramData", [] { return std::optional<std::string>("/var/lib"); }},
    {"PUBLIC", [] { return std::optional<std::string>("/var/lib"); }},
    {"windir", [] { return std::optional<std::string>("/usr/lib"); }},
};

} // namespace

std::optional<std::string> HomeFolder()
{
    if (auto home = RawEnvironment("HOME"); home && !home->empty()) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0')
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::optional<std::string> GetEnvironment(std::string_view name)
{
    const std::string key(name);
    for (const auto& folder : kFolderDefaults) {
        if (strcasecmp(folder.name, key.c_str()) != 0) continue;
        if (auto value = EnvironmentWithoutCase(key)) return value;
        return folder.value();
    }
    return RawEnvironment(key);
}

} // namespace platform
