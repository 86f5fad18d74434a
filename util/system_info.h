/* The kernel's version and the workstation test.
 *
 * Whether this machine counts as a workstation or a server is a setting, since
 * Linux has no such product type: section [util], key SystemKind, in the
 * settings file (platform/settings.h), compared without regard to case:
 *   workstation   (default, also for a missing file, key or any other value)
 *   server        a server system
 *   unreadable    behave as if the system's version could not be read:
 *                 GetKernelVersion fails, so IsServerSystem answers 1
 * The choice decides, for example, where the virtual-card configuration is
 * looked for. Tests point CORDALIS_SETTINGS at their own file to force a kind. */
#ifndef CORDALIS_UTIL_SYSTEM_INFO_H
#define CORDALIS_UTIL_SYSTEM_INFO_H

#include <stdint.h>

#include "util/util_result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the running kernel's version (uname release "major.minor.build...").
 *   major, minor, build  out: the first three numbers of the release (build 0
 *                        when the release has only two)
 *   workstation          out: 1 on a workstation, 0 on a server (setting above)
 *   ntPlatform           out: always 1 (the platform family the callers expect)
 * Returns 0, or 1 with no output written when the version cannot be read (or
 * the setting says "unreadable", or an output pointer is null). */
uint8_t GetKernelVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint8_t* workstation, uint8_t* ntPlatform);

/* Returns 1 when the system is not a workstation, including when its version
 * cannot be read; else 0. */
uint8_t IsServerSystem(void);

#ifdef __cplusplus
}

namespace util {
// Parses a kernel release text such as "6.1.0-18-amd64"; false unless it starts
// with at least "major.minor".
bool ParseKernelRelease(const char* release, uint32_t& major, uint32_t& minor, uint32_t& build);
} // namespace util
#endif

#endif
