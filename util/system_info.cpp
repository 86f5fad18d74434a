/*
 * Reports the running kernel's version, parsed from uname's release text, with a workstation flag
 * taken from a setting instead of from the system. IsServerSystem is built on GetKernelVersion and
 * treats any failure as a server.
 */
#include "util/system_info.h"

#include <strings.h>
#include <sys/utsname.h>

#include <cctype>
#include <string>

#include "platform/settings.h"

namespace {

enum class SystemKind { Workstation, Server, Unreadable };

SystemKind ConfiguredSystemKind()
{
    // Only "server" and "unreadable" change the kind; any other value, like the default, means
    // workstation.
    const std::string kind = platform::GetSetting("util", "SystemKind", "workstation");
    if (strcasecmp(kind.c_str(), "server") == 0) return SystemKind::Server;
    if (strcasecmp(kind.c_str(), "unreadable") == 0) return SystemKind::Unreadable;
    return SystemKind::Workstation;
}

// Reads a decimal number at `text`, advancing it; false when no digit is there
// or the number does not fit 32 bits.
bool ReadNumber(const char*& text, uint32_t& value)
{
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    uint64_t number = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        number = number * 10 + static_cast<uint64_t>(*text++ - '0');
        // The 64-bit sum is checked after each digit, so "4294967296" fails at its last digit
        // instead of wrapping.
        if (number > UINT32_MAX) return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

} // namespace

namespace util {

bool ParseKernelRelease(const char* release, uint32_t& major, uint32_t& minor, uint32_t& build)
{
    if (release == nullptr) return false;
    const char* text = release;
    uint32_t first = 0, second = 0, third = 0;
    if (!ReadNumber(text, first) || *text++ != '.' || !ReadNumber(text, second)) return false;
    if (*text == '.') {
        ++text;
        // A third part without digits gives build 0, and text after the number is ignored:
        // "6.1.0-18-amd64" gives 6, 1 and 0.
        if (!ReadNumber(text, third)) third = 0;
    }
    major = first;
    minor = second;
    build = third;
    return true;
}

} // namespace util

extern "C" {

uint8_t GetKernelVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint8_t* workstation, uint8_t* ntPlatform)
{
    if (major == nullptr || minor == nullptr || build == nullptr || workstation == nullptr || ntPlatform == nullptr)
        return UTIL_FAILURE;
    const SystemKind kind = ConfiguredSystemKind();
    // The setting is read first, so "unreadable" fails without calling uname.
    if (kind == SystemKind::Unreadable) return UTIL_FAILURE;
    struct utsname names {};
    uint32_t first = 0, second = 0, third = 0;
    // The outputs are written only after uname and the parse both succeed.
    if (uname(&names) != 0 || !util::ParseKernelRelease(names.release, first, second, third)) return UTIL_FAILURE;
    *major = first;
    *minor = second;
    *build = third;
    *workstation = kind == SystemKind::Workstation ? 1 : 0;
    *ntPlatform = 1;
    return UTIL_OK;
}

uint8_t IsServerSystem(void)
{
    uint32_t major = 0, minor = 0, build = 0;
    uint8_t workstation = 0, ntPlatform = 0;
    if (GetKernelVersion(&major, &minor, &build, &workstation, &ntPlatform) != UTIL_OK) return 1;
    return workstation == 0 ? 1 : 0;
}

} // extern "C"
