#include "platform/environment.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>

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
    if (auto value = RawEnvironment(key)) return value;
    for (const auto& folder : kFolderDefaults) {
        if (strcasecmp(folder.name, key.c_str()) == 0) return folder.value();
    }
    return std::nullopt;
}

} // namespace platform
