// Reading and rewriting a category's priority in "log4crc.xml" (the service's switch
// between DEBUG and INFO).
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "trace/internal.h"

namespace trace_internal {
namespace {

// Used in %s formats, where a null pointer must not be passed.
const char* Shown(const char* path)
{
    return path != nullptr ? path : "(null)";
}

bool LoadDocument(TiXmlDocument& document, const char* path)
{
    // A folder opens like a file but has no length: TinyXML would ask for a huge buffer.
    struct stat status {};
    // A stat failure, such as a missing file, is not refused here; LoadFile then reports it.
    if (path != nullptr && stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
        LogError("error when loading file %s: not a readable file", path);
        return false;
    }
    // For a null path, ErrorId and ErrorDesc describe a document that was never loaded.
    if (path == nullptr || !document.LoadFile(path)) {
        LogError("error when loading file %s %d: %s", Shown(path), document.ErrorId(), document.ErrorDesc());
        return false;
    }
    return true;
}

// Writes the document to a temporary file beside `path` and renames it over the
// original, so that a reader never sees a half-written configuration.
bool SaveDocument(const TiXmlDocument& document, const std::string& path)
{
    // mkostemp replaces the six X characters with a unique suffix and creates the file. Creating
    // it in the same directory keeps the later rename on one file system.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        LogError("error when saving file %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat original {};
    // The existing file's permission bits are copied, so the replacement keeps its mode. If there
    // is no existing file, the mode mkostemp gave is kept.
    if (stat(path.c_str(), &original) == 0) fchmod(fd, original.st_mode & 07777);
    std::FILE* file = fdopen(fd, "w");
    // Each later step runs even after an earlier one fails, so fclose always releases the
    // descriptor. saved stays true only if every step succeeded. fsync comes before the rename, so
    // the content is on disk before the name points to it.
    bool saved = file != nullptr && document.SaveFile(file);
    if (file != nullptr) {
        saved = std::fflush(file) == 0 && saved;
        saved = fsync(fileno(file)) == 0 && saved;
        saved = std::fclose(file) == 0 && saved;
    } else {
        // fdopen failed, so the descriptor is still open here and must be closed directly.
        close(fd);
    }
    // On any failure the temporary file is removed, so no ".XXXXXX" files are left behind.
    if (saved && std::rename(temporary.c_str(), path.c_str()) != 0) saved = false;
    if (!saved) {
        LogError("error when saving file %s: %s", path.c_str(), std::strerror(errno));
        unlink(temporary.c_str());
    }
    return saved;
}

// The file path for the service's operations: the resolved configuration path, else
// the directory itself (which then fails to load).
std::optional<std::string> PathForDirectory(const char* dir)
{
    // A null directory gives no path, and both callers then pass null, which the set and get
    // functions refuse.
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> path;
    if (ResolveConfigPath(dir, path) != 0) {
        LogError("expand_path_variables %s failed (incorrect path format)", dir);
        // The raw directory is then refused by LoadDocument's regular-file check.
        return std::string(dir);
    }
    return path;
}

} // namespace

} // namespace trace_internal

using namespace trace_internal;

extern "C" int log4c_config_set_priority(const char* path, const char* category, const char* priority)
{
    // The priority name is checked before the file is read, so an unknown name leaves the file
    // unchanged.
    const int number = PriorityFromName(priority);
    if (number == kPriorityInvalid) return -1;
    TiXmlDocument document;
    if (!LoadDocument(document, path)) return -1;
    TiXmlElement* root = document.FirstChildElement("log4c");
    if (root == nullptr) {
        LogError("log4c root node not found");
        return -1;
    }
    bool changed = false;
    for (TiXmlElement* element = root->FirstChildElement("category"); element != nullptr;
         element = element->NextSiblingElement("category")) {
        // Every category element reached before the match must have both a name and a priority.
        // Otherwise the call stops with -1, even if a later element would match.
        const char* name = element->Attribute("name");
        if (name == nullptr) {
            LogError("attribute \"name\" is missing");
            return -1;
        }
        if (element->Attribute("priority") == nullptr) {
            LogError("attribute \"priority\" is missing");
            return -1;
        }
        // Names match case-insensitively. A null category rewrites every category element.
        if (category != nullptr && strcasecmp(name, category) != 0) continue;
        element->SetAttribute("priority", priority);
        // The file is saved after each change, so a null category rewrites it once per element. If
        // a save fails, -1 is returned, but saves already made remain.
        if (!SaveDocument(document, path)) return -1;
        changed = true;
        // Only a named category also updates the in-memory category, creating it if absent. A null
        // category changes the file alone.
        if (category != nullptr) {
            CategorySetPriority(GetCategory(category), number);
            break;
        }
    }
    // Returns -1 when no element matched.
    return changed ? 0 : -1;
}

extern "C" int log4c_config_get_priority(const char* path, const char* category)
{
    if (path == nullptr) {
        LogError("impossible to parse a null log4c file path");
        return kPriorityInvalid;
    }
    TiXmlDocument document;
    if (!LoadDocument(document, path)) return kPriorityInvalid;
    const TiXmlElement* root = document.FirstChildElement("log4c");
    if (root == nullptr) {
        LogError("log4c root node not found");
        return kPriorityInvalid;
    }
    // A missing attribute returns kPriorityInvalid, while no match at all returns -1.
    int found = kPriorityInvalid;
    bool matched = false;
    for (const TiXmlElement* element = root->FirstChildElement("category"); element != nullptr;
         element = element->NextSiblingElement("category")) {
        const char* name = element->Attribute("name");
        if (name == nullptr) {
            LogError("attribute \"name\" is missing");
            return found;
        }
        const char* priority = element->Attribute("priority");
        if (priority == nullptr) {
            LogError("attribute \"priority\" is missing");
            return found;
        }
        // With a null category, or duplicate names, the last match wins. For example, A=DEBUG then
        // B=INFO with a null category gives INFO's number.
        if (category == nullptr || strcasecmp(name, category) == 0) {
            found = PriorityFromName(priority);
            matched = true;
        }
    }
    return matched ? found : -1;
}

extern "C" int log4c_trace_set_priority(const char* dir, const char* category, const char* priority)
{
    TraceState& state = State();
    // The mutex is held for the whole file operation, so this waits for tracing and init. A
    // disabled copy returns at once without touching the file.
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.disabled) return kPriorityInvalid;
    const std::optional<std::string> path = PathForDirectory(dir);
    return log4c_config_set_priority(path ? path->c_str() : nullptr, category, priority);
}

extern "C" int log4c_trace_get_priority(const char* dir, const char* category)
{
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.disabled) return kPriorityInvalid;
    const std::optional<std::string> path = PathForDirectory(dir);
    return log4c_config_get_priority(path ? path->c_str() : nullptr, category);
}
