// Paths, directories, access rights and number parsing for the library's files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "trace/internal.h"

namespace trace_internal {
namespace {

// Trace files may hold personal data (card holders at DEBUG): owner only.
constexpr mode_t kFileMode = 0600;
// mkdir narrows this mode by the umask, as open does for kFileMode, so created files get their
// mode set again through GrantAccess.
constexpr mode_t kDirectoryMode = 0700;

// The Windows expansion rules: a name between two percent signs that is a variable is
// replaced; anything else, percent signs included, stays as written.
std::string Expand(const std::string& text)
{
    std::string out;
    std::size_t i = 0;
    // With HOME set to /h, "%HOME%/x" becomes "/h/x". In "%A%B%" with A unset, "%A" is copied as
    // written and the scan restarts at the second sign, so "%B%" can still expand.
    while (i < text.size()) {
        if (text[i] == '%') {
            const std::size_t close = text.find('%', i + 1);
            if (close != std::string::npos) {
                const std::string name = text.substr(i + 1, close - i - 1);
                if (!name.empty()) {
                    if (auto value = platform::GetEnvironment(name)) {
                        out += *value;
                        i = close + 1;
                        continue;
                    }
                }
                // The closing sign may open the next name.
                out.append(text, i, close - i);
                i = close;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

} // namespace

bool ExpandPathVariables(std::string& text, bool quiet)
{
    std::string expanded = Expand(text);
    // The extra byte is the terminator. On failure `text` stays as it was, and `quiet` only
    // silences the log.
    if (expanded.size() + 1 > kPathAreaSize) {
        if (!quiet) LogError("Erreur de chemin Log4c : %lu", static_cast<unsigned long>(ENAMETOOLONG));
        return false;
    }
    text = std::move(expanded);
    return true;
}

int ResolveConfigPath(const char* dir, std::optional<std::string>& path)
{
    path.reset();
    if (dir == nullptr) return -1;
    // An empty directory names log4crc.xml in the current working directory.
    if (*dir == '\0') {
        path = "log4crc.xml";
    } else {
        std::string expanded = dir;
        if (!ExpandPathVariables(expanded)) {
            LogError("expand_path_variables %s failed (incorrect path format)", dir);
            return -1;
        }
        path = expanded + '/' + "log4crc.xml";
    }
    // The file is accepted when it opens and its first read does not hit end of file. The read is
    // retried on EINTR.
    const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LogError("File %s cannot be read", path->c_str());
        return -1;
    }
    char first;
    ssize_t got;
    do got = read(fd, &first, 1);
    while (got < 0 && errno == EINTR);
    close(fd);
    if (got == 0) {
        LogError("file %s empty", path->c_str());
        return -1;
    }
    return 0;
}

void CreateDirectories(const std::string& path)
{
    std::string expanded = path;
    // Expansion happens once, here. The recursion works on the expanded text, so a percent sign
    // inside a value is not expanded again.
    if (!ExpandPathVariables(expanded)) return;
    CreateExpandedDirectories(expanded);
}

void CreateExpandedDirectories(const std::string& path)
{
    if (path.empty()) return;
    // Success, or any error other than ENOENT such as EEXIST, ends the call. A missing parent
    // makes it create the parent first and then retry, so "a/b/c" creates a, then a/b, then a/b/c.
    if (mkdir(path.c_str(), kDirectoryMode) == 0 || errno != ENOENT) return;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    CreateExpandedDirectories(path.substr(0, slash));
    mkdir(path.c_str(), kDirectoryMode);
}

void GrantAccess(int fd)
{
    if (fchmod(fd, kFileMode) != 0) LogError("fchmod failed (%d).", errno);
}

void GrantAccess(const std::string& path)
{
    // O_NOFOLLOW refuses a symbolic link at `path`, and O_NONBLOCK keeps the open from waiting on
    // a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        LogError("fchmod failed (%d).", errno);
        return;
    }
    GrantAccess(fd);
    close(fd);
}

int OpenForAppend(const std::string& path, bool fresh)
{
    // For a fresh file a symbolic link is refused and the mode is applied again with fchmod. open
    // narrows the mode by the umask and ignores it when the file already exists.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (fresh ? O_NOFOLLOW : 0);
    int fd;
    do fd = open(path.c_str(), flags, kFileMode);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 && fresh) GrantAccess(fd);
    return fd;
}

bool ParseUnsigned(const char* text, std::uint32_t* value)
{
    if (text == nullptr || *text == '\0') return false;
    std::string digits = text;
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!digits.empty() && isBlank(digits.back())) digits.pop_back();
    std::size_t start = 0;
    while (start < digits.size() && isBlank(digits[start])) ++start;
    digits.erase(0, start);
    // Blanks are trimmed at both ends, then at most ten decimal digits are accepted. Ten digits
    // are compared as text with the largest 32-bit value, so "4294967295" passes and "4294967296"
    // is refused.
    if (digits.size() > 10) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    if (digits.size() == 10 && digits > "4294967295") return false;
    std::uint32_t result = 0;
    for (char c : digits) result = result * 10 + static_cast<std::uint32_t>(c - '0');
    *value = result;
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    // A short write advances past the bytes written and retries the rest, and EINTR retries. Any
    // other error returns false, and the earlier bytes remain in the file.
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

int LockWholeFileWithRetries(int fd)
{
    int result = platform::TryLockWholeFile(fd);
    if (result != EWOULDBLOCK) return result;
    result = platform::TryLockWholeFile(fd); // one immediate retry
    // The waits are 5, 10, 20 and so on up to 1280 ms: nine sleeps, 2555 ms in all, with a try
    // after each. The last result is returned as it is, EWOULDBLOCK included, and the caller
    // judges it.
    for (unsigned wait = 5; result == EWOULDBLOCK && wait <= 1280; wait *= 2) {
        platform::SleepMilliseconds(wait);
        result = platform::TryLockWholeFile(fd);
    }
    return result;
}

} // namespace trace_internal

extern "C" int log4c_expand_path_variables(char** text)
{
    // *text must come from malloc, since it may be grown with realloc. On any failure 1 is
    // returned and *text keeps its old content.
    if (text == nullptr || *text == nullptr) return 1;
    std::string expanded = *text;
    if (!trace_internal::ExpandPathVariables(expanded)) return 1;
    const std::size_t oldSize = std::strlen(*text) + 1;
    const std::size_t newSize = expanded.size() + 1;
    if (newSize > oldSize) {
        char* grown = static_cast<char*>(std::realloc(*text, newSize));
        if (grown == nullptr) {
            trace_internal::LogError("Erreur de reallocation de memoire de %lu vers %lu.",
                                     static_cast<unsigned long>(oldSize), static_cast<unsigned long>(newSize));
            return 1;
        }
        *text = grown;
    }
    // The terminator is copied too. A shorter result leaves the buffer at its old size.
    std::memcpy(*text, expanded.c_str(), newSize);
    return 0;
}
