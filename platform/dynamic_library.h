// Loading an outside shared library at run time, by absolute path only.
//
// A bare name would go through the library search path, where a planted library
// would run inside our process; every outside module therefore comes from an
// absolute path taken from a setting.
#pragma once

#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads the library at `absolutePath` (RTLD_NOW | RTLD_LOCAL), closing any library
    // held before. Returns false, with the reason in `error` when given, for a
    // relative or empty path or a library that cannot be loaded.
    bool Open(const std::string& absolutePath, std::string* error = nullptr);

    // Address of the exported symbol `name`, or nullptr when absent or not loaded.
    void* Symbol(const char* name) const;

    // Unloads the library; harmless when nothing is loaded. Returns false when the
    // system refused the unload (the handle is forgotten all the same).
    bool Close();

    bool IsOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

} // namespace platform
