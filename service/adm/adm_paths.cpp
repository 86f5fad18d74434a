/*
 * Expands %VAR% texts in a fixed buffer and refuses results that are too long or still hold a set
 * variable. It creates directory chains by recursive mkdir and recognizes sibling installation
 * names by their third dot-separated field.
 */
#include "service/adm/adm_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/environment.h"
#include "util/system_utils.h"

namespace adm {
namespace {

// Room for any text the marker files expand: a work directory of at most 1,023
// characters with its variables put in.
constexpr std::size_t kExpansionBuffer = 8192;

// True when `text` still holds a %NAME% whose variable is set and not empty.
bool HoldsSetVariable(const std::string& text)
{
    // Each % is paired with the next one, and setting start to the closing % lets it open the next
    // pair: "%A%B%" checks A and then B, while "%%" names nothing and is skipped.
    std::size_t start = text.find('%');
    while (start != std::string::npos) {
        const std::size_t end = text.find('%', start + 1);
        if (end == std::string::npos) return false;
        if (end > start + 1) {
            const auto value = platform::GetEnvironment(text.substr(start + 1, end - start - 1));
            if (value && !value->empty()) return true;
        }
        start = end;
    }
    return false;
}

bool IsDirectory(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

bool ExpandBoundedPath(const std::string& text, std::string& expanded)
{
    if (text.size() >= kExpansionBuffer) return false;
    std::vector<char> buffer(text.begin(), text.end());
    // Zero padding terminates the copied text and leaves the rest of the buffer for ExpandEnvVars
    // to grow into.
    buffer.resize(kExpansionBuffer, '\0');
    const std::size_t length = ExpandEnvVars(buffer.data(), buffer.size());
    std::string result(buffer.data(), length);
    // Example: a 261-character expansion is refused and a 260-character one passes.
    if (result.size() > kMaxPathLength || HoldsSetVariable(result)) return false;
    expanded = std::move(result);
    return true;
}

bool CreateDirectoryChain(const std::string& path)
{
    std::string directory = path;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory.empty()) return false;
    // The full path is tried first; only ENOENT, a missing parent, leads to creating the parent
    // and retrying.
    if (mkdir(directory.c_str(), 0777) == 0) return true;
    // An existing entry counts only when it is a directory, so a file in the way gives false.
    if (errno == EEXIST) return IsDirectory(directory);
    if (errno != ENOENT) return false;
    const std::size_t slash = directory.rfind('/');
    // A lone relative name or a child of the root has no parent left to create.
    if (slash == std::string::npos || slash == 0) return false;
    if (!CreateDirectoryChain(directory.substr(0, slash))) return false;
    if (mkdir(directory.c_str(), 0777) == 0) return true;
    // EEXIST here covers another process creating the same directory between the two mkdir calls.
    return errno == EEXIST && IsDirectory(directory);
}

bool IsSiblingInstallationName(const std::string& name)
{
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (pos < name.size()) {
        while (pos < name.size() && name[pos] == '.') ++pos;
        if (pos == name.size()) break;
        const std::size_t end = name.find('.', pos);
        fields.push_back(name.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end == std::string::npos ? name.size() : end;
    }
    if (fields.size() < 3) return false;
    long value = 0;
    for (const char c : fields[2]) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Example: "a.b.123" reaches 123 at its third digit and is refused; "x..y.10rc" splits
        // into x, y and 10rc and gives 10.
        if (value > 12) return false; // already past every qualifying value
    }
    return value >= 9 && value <= 12;
}

} // namespace adm
