// The shared trace level: one digit in "trace_level.conf" that raises the threshold of
// every category of every process of the user, read afresh at every priority check.
//
// The byte is read with pread rather than through a mapping: another process may
// truncate the file ("echo 7 > trace_level.conf" does), and a mapping past the end of
// a file dies with SIGBUS.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "trace/internal.h"

namespace trace_internal {
namespace {

constexpr int kUnreadableLevel = 1000;

struct SharedLevel {
    int fd = -1;
    std::optional<std::string> configPath;
    int lastLevel = 6; // any digit from "1" counts as a rise at the first check
};

SharedLevel& Level()
{
    static SharedLevel* level = new SharedLevel;
    return *level;
}

bool ReadFirstByte(int fd, char* byte)
{
    ssize_t got;
    do got = pread(fd, byte, 1, 0);
    while (got < 0 && errno == EINTR);
    return got == 1;
}

// Records the configuration path once per rise; false when the record is not certain
// (so that the next check tries again).
bool AppendConfigPath(const std::string& configPath)
{
    static const char kPathsFile[] = "%LOCALAPPDATA%/cordalis/logger/trace_paths.conf";
    std::string path = kPathsFile;
    if (!ExpandPathVariables(path)) {
        LogError("expand_path_variables %s failed (incorrect path format)", kPathsFile);
        return false;
    }
    const int fd = OpenForAppend(path, false);
    if (fd < 0) return false;
    const int locked = LockWholeFileWithRetries(fd);
    if (locked != 0 && locked != EWOULDBLOCK) {
        close(fd);
        return false;
    }
    const std::string line = configPath + "\n";
    WriteAll(fd, line.data(), line.size());
    const bool unlocked = platform::UnlockWholeFile(fd) == 0;
    close(fd);
    return unlocked;
}

} // namespace

void OpenSharedLevel(const std::optional<std::string>& configPath)
{
    SharedLevel& level = Level();
    if (level.fd < 0) {
        static const char kLevelFile[] = "%LOCALAPPDATA%/cordalis/logger/trace_level.conf";
        std::string path = kLevelFile;
        if (!ExpandPathVariables(path)) {
            LogError("expand_path_variables %s failed (incorrect path format)", kLevelFile);
            return;
        }
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) CreateDirectories(path.substr(0, slash));
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            GrantAccess(fd);
            char byte;
            if (!ReadFirstByte(fd, &byte)) {
                ssize_t put;
                do put = pwrite(fd, "0", 1, 0);
                while (put < 0 && errno == EINTR);
            }
            level.fd = fd;
        }
    }
    if (configPath) level.configPath = configPath;
}

int ReadSharedLevel()
{
    SharedLevel& level = Level();
    char byte;
    if (level.fd < 0 || !level.configPath || !ReadFirstByte(level.fd, &byte)) return kUnreadableLevel;
    const int value = (static_cast<signed char>(byte) - '0') * 100;
    if (value < level.lastLevel) {
        level.lastLevel = value;
    } else if (value > level.lastLevel) {
        if (AppendConfigPath(*level.configPath)) level.lastLevel = value;
    }
    return value;
}

void CloseSharedLevel()
{
    SharedLevel& level = Level();
    if (level.fd >= 0) close(level.fd);
    level.fd = -1;
    level.configPath.reset();
}

void ResetSharedLevelForTests()
{
    CloseSharedLevel();
    Level().lastLevel = 6;
}

} // namespace trace_internal
