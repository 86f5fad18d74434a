#include "trace/rotation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "trace/internal.h"

namespace trace_internal {
namespace {

bool Exists(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void MoveAndGrant(const std::string& from, const std::string& to)
{
    if (std::rename(from.c_str(), to.c_str()) == 0) GrantAccess(to);
}

} // namespace

std::string BackupName(const std::string& path, unsigned index)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // Only a "." of the file name counts: folders such as ~/.local are common.
    if (dot == std::string::npos || dot < nameStart) return path + ".back";
    return path.substr(0, dot) + std::to_string(index) + ".bak";
}

void RotateLogFile(const std::string& path, std::uint32_t maxBackups)
{
    if (maxBackups == 0) return;
    // Without numbered names every backup is the same file: nothing to shift.
    const bool numbered = BackupName(path, 1) != BackupName(path, 2);
    for (std::uint32_t n = maxBackups; numbered && n >= 2; --n) {
        const std::string newer = BackupName(path, n);
        const std::string older = BackupName(path, n - 1);
        const bool newerExists = Exists(newer);
        const bool olderExists = Exists(older);
        if (newerExists && !olderExists) break; // a gap in the numbering ends the shift
        if (olderExists) {
            if (newerExists) unlink(newer.c_str());
            MoveAndGrant(older, newer);
        }
    }
    const std::string first = BackupName(path, 1);
    if (Exists(first)) unlink(first.c_str());
    MoveAndGrant(path, first);
}

} // namespace trace_internal

extern "C" void log4c_rotate_to_backup(const char* path) noexcept
{
    if (path == nullptr || *path == '\0') return;
    try {
        trace_internal::RotateLogFile(path, 1);
    } catch (...) {
        // No memory for the names: the file stays where it is.
    }
}
