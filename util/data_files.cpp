/*
 * Finds the library's data directory under LOCALAPPDATA, creating its two levels when they are
 * missing, and reads or appends whole files inside it. Both file functions build their path
 * through DataFilePath, which calls GetBrimselDataDir each time, so every file call also creates
 * any missing directory.
 */
#include "util/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/environment.h"

namespace {

// The cache may hold card holders' data: the directories are owner-only.
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

bool CreateDirectoryIfMissing(const std::string& path)
{
    // mkdir makes one level at a time, and an existing entry counts as success; the mode applies
    // only to a directory made here.
    return mkdir(path.c_str(), kDirectoryMode) == 0 || errno == EEXIST;
}

// Full path of `name` in the data directory, or false when it is unavailable.
bool DataFilePath(const char* name, std::string& path)
{
    char directory[UTIL_MAX_PATH];
    if (name == nullptr || GetBrimselDataDir(directory) != UTIL_OK) return false;
    path = std::string(directory) + name;
    // The full path is held to the same UTIL_MAX_PATH limit as the directory, terminator counted.
    return path.size() < UTIL_MAX_PATH;
}

// Reads up to `size` bytes, going on after short reads and interruptions.
ssize_t ReadFully(int fd, uint8_t* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        // An error after a partial read returns -1 and drops the count.
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

extern "C" {

uint16_t GetBrimselDataDir(char* out)
{
    if (out == nullptr) return UTIL_FAILURE;
    std::memset(out, 0, UTIL_MAX_PATH);
    const auto base = platform::GetEnvironment("LOCALAPPDATA");
    if (!base || base->empty()) return UTIL_FAILURE;
    const std::string company = *base + "/cordalis";
    const std::string library = company + "/brimsel";
    const std::string result = library + "/";
    // The length is checked before anything is created, so a path that is too long leaves no
    // directory behind; company must come before library.
    if (result.size() >= UTIL_MAX_PATH) return UTIL_FAILURE;
    if (!CreateDirectoryIfMissing(company) || !CreateDirectoryIfMissing(library)) return UTIL_FAILURE;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return UTIL_OK;
}

uint16_t ReadDataFile(const char* name, uint8_t* out, size_t* length)
{
    if (length != nullptr) *length = 0;
    if (out == nullptr || length == nullptr) return UTIL_FAILURE;
    std::string path;
    if (!DataFilePath(name, path)) return UTIL_FAILURE;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? UTIL_OK : UTIL_FAILURE;
    const ssize_t got = ReadFully(fd, out, UTIL_DATA_FILE_MAX);
    // One byte beyond the limit means the file is too large: refuse it whole.
    uint8_t beyond = 0;
    // Example: a file of exactly UTIL_DATA_FILE_MAX bytes gives more 0 and is kept; one byte
    // longer gives more 1 and is refused.
    const ssize_t more = got == UTIL_DATA_FILE_MAX ? ReadFully(fd, &beyond, 1) : 0;
    close(fd);
    if (got <= 0 || more != 0) return UTIL_FAILURE;
    *length = static_cast<size_t>(got);
    return UTIL_OK;
}

uint16_t AppendDataFile(const char* name, const uint8_t* bytes, size_t count)
{
    if (bytes == nullptr && count > 0) return UTIL_FAILURE;
    std::string path;
    if (!DataFilePath(name, path)) return UTIL_FAILURE;
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) return UTIL_FAILURE;
    size_t done = 0;
    while (done < count) {
        const ssize_t put = write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        // A write of zero bytes stops the loop; any bytes already appended stay in the file even
        // though the call fails.
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    const bool closed = close(fd) == 0;
    return done == count && closed ? UTIL_OK : UTIL_FAILURE;
}

} // extern "C"
