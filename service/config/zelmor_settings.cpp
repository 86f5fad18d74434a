/*
 * Reads the [zelmor] section into ZelmorSettings, giving each number or path its default when it
 * is absent or unusable. Numbers must be whole and in range, and path defaults come from a folder
 * under LOCALAPPDATA. allowed_servers, when present, must parse, or reading stops with a
 * SettingsError that carries the parser's reason.
 */
#include "service/config/zelmor_settings.h"

#include <cerrno>
#include <cstdlib>

#include "platform/environment.h"
#include "platform/settings.h"

namespace zelmor {
namespace {

constexpr const char kSection[] = "zelmor";

// A whole decimal number within [low, high], else the default.
int NumberSetting(const char* key, int low, int high, int defaultValue)
{
    const auto text = platform::FindSetting(kSection, key);
    if (!text || text->empty()) return defaultValue;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // Trailing text or an out-of-range value gives the default rather than a clamped value: "5s",
    // or "0" for threads, both give the default. strtol still accepts leading blanks and a sign.
    if (errno != 0 || *end != '\0' || value < low || value > high) return defaultValue;
    return static_cast<int>(value);
}

std::string WithSlash(std::string folder)
{
    // An empty folder becomes "/". The trailing slash lets configDir be joined directly with file
    // names, as error.log is below.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

ZelmorSettings ReadZelmorSettings()
{
    // Without LOCALAPPDATA, the default folder is relative to the working directory.
    const std::string dataHome = platform::GetEnvironment("LOCALAPPDATA").value_or(".");
    const std::string defaultFolder = dataHome + "/cordalis/zelmor/";

    ZelmorSettings settings;
    settings.httpPort = NumberSetting("http_port", 0, 65535, 1922);
    settings.httpsPort = NumberSetting("https_port", 0, 65535, 1943);
    settings.threads = NumberSetting("threads", 1, 64, 5);
    settings.requestTimeout = NumberSetting("request_timeout", 1, 60, 5);
    settings.configDir = WithSlash(platform::GetSetting(kSection, "config_dir", defaultFolder));
    // The certificate's default stays in the default folder even when config_dir points elsewhere.
    settings.certificate = platform::GetSetting(kSection, "certificate", defaultFolder + "zelmorcertifie.pem");
    settings.keyPassphraseFile = platform::GetSetting(kSection, "key_passphrase_file", "");
    // A relative error log would land in the working directory: only absolute paths count.
    settings.errorLog = platform::GetSetting(kSection, "error_log", "");
    if (settings.errorLog.empty() || settings.errorLog.front() != '/')
        settings.errorLog = settings.configDir + "error.log";
    // FindSetting tells an absent key from an empty one. An absent key leaves the field as it was,
    // while an empty one is refused by the parser and so throws.
    if (const auto allowed = platform::FindSetting(kSection, "allowed_servers")) {
        std::string error;
        settings.allowedServers = ParseAllowedServers(*allowed, error);
        if (!settings.allowedServers) throw SettingsError(error);
    }
    return settings;
}

} // namespace zelmor
