// The library's own error log: "[ERROR] " lines under the user's logger folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "trace/internal.h"

namespace trace_internal {
namespace {

constexpr off_t kErrorLogLimit = 1000000;

struct ErrorLogPath {
    std::mutex mutex; // the path is built at the first error, from any thread
    std::optional<std::string> path;
};

ErrorLogPath& Cached()
{
    static ErrorLogPath* cached = new ErrorLogPath;
    return *cached;
}

int OpenErrorLog(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

void LogError(const char* format, ...)
{
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const std::string line = std::string("[ERROR] ") + message + "\n";

    ErrorLogPath& cached = Cached();
    std::lock_guard<std::mutex> guard(cached.mutex);
    if (!cached.path) {
        std::string path = "%LOCALAPPDATA%/cordalis/logger/log4c_errors.log";
        // Quiet: a failure here must not come back into this function.
        if (ExpandPathVariables(path, true)) cached.path = path;
    }
    int fd = -1;
    if (cached.path) {
        fd = OpenErrorLog(*cached.path);
        if (fd < 0 && errno == ENOENT) {
            // An error before the first initialisation created the logger folder.
            const std::size_t slash = cached.path->rfind('/');
            if (slash != std::string::npos && slash > 0) CreateExpandedDirectories(cached.path->substr(0, slash));
            fd = OpenErrorLog(*cached.path);
        }
        struct stat info {};
        if (fd >= 0 && fstat(fd, &info) == 0 && info.st_size > kErrorLogLimit) {
            close(fd);
            unlink(cached.path->c_str());
            fd = OpenErrorLog(*cached.path);
        }
    }
    if (fd < 0) {
        WriteAll(STDERR_FILENO, line.data(), line.size());
        return;
    }
    WriteAll(fd, line.data(), line.size());
    close(fd);
}

void ResetErrorLogForTests()
{
    ErrorLogPath& cached = Cached();
    std::lock_guard<std::mutex> guard(cached.mutex);
    cached.path.reset();
}

} // namespace trace_internal
