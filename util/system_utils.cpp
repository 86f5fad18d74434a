#include "util/system_utils.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/environment.h"
#include "platform/ini_file.h"

namespace {

// Longest variable name and value that ExpandEnvVars substitutes; its lookup
// buffer holds UTIL_MAX_PATH bytes.
constexpr size_t kMaxVariableName = UTIL_MAX_PATH - 1;

// Copies `text` with its terminator into `out` of `size` bytes when it fits.
bool CopyTerminated(const std::string& text, char* out, size_t size)
{
    if (text.size() + 1 > size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Absolute path of the file that holds `address`, or of the main program for null.
bool ModuleFilePath(const void* address, std::string& path)
{
    if (address != nullptr) {
        Dl_info info{};
        if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
        // The loader names the main program by argv[0], possibly relative or
        // empty; shared objects by the absolute path they were loaded from.
        if (info.dli_fname[0] == '/') {
            path = info.dli_fname;
            return true;
        }
    }
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return false;
    path.assign(buffer, static_cast<size_t>(length));
    return true;
}

bool OpensAsRegularFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
    close(fd);
    return regular;
}

} // namespace

extern "C" {

uint16_t GetEnvVar(const char* name, char* buffer, size_t size)
{
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (name == nullptr || buffer == nullptr) return UTIL_FAILURE;
    const auto value = platform::GetEnvironment(name);
    if (!value || value->empty()) return UTIL_FAILURE;
    if (!CopyTerminated(*value, buffer, size)) return UTIL_FAILURE;
    return UTIL_OK;
}

size_t ExpandEnvVars(char* text, size_t capacity)
{
    if (text == nullptr || capacity == 0) return 0;
    const size_t length = strnlen(text, capacity);
    if (length == capacity) return length; // no terminator inside the buffer
    const std::string original(text, length);

    std::string result;
    size_t pos = 0;
    while (pos < length) {
        if (original[pos] != '%') {
            result += original[pos++];
            continue;
        }
        const size_t close = original.find('%', pos + 1);
        if (close == std::string::npos) {
            result.append(original, pos, std::string::npos);
            break;
        }
        const std::string name = original.substr(pos + 1, close - pos - 1);
        const size_t after = close + 1;
        char value[UTIL_MAX_PATH];
        // The whole text must still fit once this name is replaced; the rest of
        // the text can only shrink, so later names are judged the same way.
        if (!name.empty() && name.size() <= kMaxVariableName &&
            GetEnvVar(name.c_str(), value, sizeof value) == UTIL_OK &&
            result.size() + std::strlen(value) + (length - after) < capacity) {
            result += value;
        } else {
            result.append(original, pos, after - pos);
        }
        pos = after;
    }
    std::memcpy(text, result.c_str(), result.size() + 1);
    return result.size();
}

uint16_t ReadIniString(const char* path, const char* section, const char* key, const char* defaultValue, size_t outSize,
                       char* out)
{
    if (out == nullptr || outSize == 0) return UTIL_ERR_INI_VALUE;
    out[0] = '\0';
    if (path == nullptr || section == nullptr || key == nullptr) return UTIL_ERR_INI_VALUE;
    std::string value;
    if (platform::ReadIniValue(path, section, key, value) != platform::IniLookup::Found)
        value = defaultValue != nullptr ? defaultValue : "";
    const size_t copied = value.size() < outSize ? value.size() : outSize - 1;
    std::memcpy(out, value.data(), copied);
    out[copied] = '\0';
    return copied > 0 ? UTIL_OK : UTIL_ERR_INI_VALUE;
}

uint16_t GetFileBesideModule(const char* dir, const char* name, const void* module, char* out, size_t outSize)
{
    if (name == nullptr || out == nullptr || outSize == 0) return UTIL_FAILURE;
    out[0] = '\0';
    std::string base;
    if (dir != nullptr && dir[0] != '\0') {
        if (strnlen(dir, UTIL_MAX_PATH + 1) > UTIL_MAX_PATH) return UTIL_ERR_FILE_NOT_FOUND;
        base = dir;
    } else if (!ModuleFilePath(module, base)) {
        return UTIL_ERR_MODULE_PATH;
    }
    // Keep the directory part: everything up to and including the last "/".
    const size_t slash = base.rfind('/');
    base.erase(slash == std::string::npos ? 0 : slash + 1);
    const std::string full = base + name;
    if (full.size() > UTIL_MAX_PATH || !CopyTerminated(full, out, outSize)) return UTIL_ERR_FILE_NOT_FOUND;
    return OpensAsRegularFile(full) ? UTIL_OK : UTIL_ERR_FILE_NOT_FOUND;
}

} // extern "C"
