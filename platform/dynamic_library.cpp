/*
 * Owns at most one handle from dlopen and releases it when the library is closed, replaced, moved
 * over or destroyed. A move leaves the source empty, so the handle is closed once.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

DynamicLibrary::~DynamicLibrary()
{
    Close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        // Closing first releases this object's own library before it takes the other's.
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

bool DynamicLibrary::Open(const std::string& absolutePath, std::string* error)
{
    Close();
    if (absolutePath.empty() || absolutePath.front() != '/') {
        if (error) *error = "refused: not an absolute path: \"" + absolutePath + "\"";
        return false;
    }
    handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        if (error) {
            // dlerror gives the loader's reason for the failed dlopen; the fixed message covers a
            // null one.
            const char* reason = dlerror();
            *error = reason ? reason : "cannot load " + absolutePath;
        }
        return false;
    }
    return true;
}

void* DynamicLibrary::Symbol(const char* name) const
{
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return dlsym(handle_, name);
}

bool DynamicLibrary::Close()
{
    // The handle is cleared before dlclose runs, so a failed unload is never retried.
    return handle_ == nullptr || dlclose(std::exchange(handle_, nullptr)) == 0;
}

} // namespace platform
