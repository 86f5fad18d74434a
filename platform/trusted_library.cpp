/*
 * Resolves a configured library path through ResolveTrustedPath and opens only that resolved path,
 * with an optional test hook run between the check and the open.
 */
#include "platform/trusted_library.h"

#include "platform/trusted_file.h"

namespace platform {
namespace {

void (*g_hook)(void*) = nullptr;
void* g_hookData = nullptr;

} // namespace

TrustedLoad LoadTrustedLibrary(const std::string& configuredPath, DynamicLibrary& library)
{
    // Closed first, so every outcome except Loaded leaves the library closed.
    library.Close();
    TrustedLoad load;
    switch (ResolveTrustedPath(configuredPath, load.resolved, load.reason)) {
    case FileTrust::Missing: load.result = LibraryLoad::Missing; return load;
    case FileTrust::Refused: load.result = LibraryLoad::Refused; return load;
    case FileTrust::Trusted: break;
    }
    // Null by default; only a hook set for tests runs here.
    if (g_hook) g_hook(g_hookData);
    load.result = library.Open(load.resolved, &load.reason) ? LibraryLoad::Loaded : LibraryLoad::Failed;
    return load;
}

void SetTrustedLoadHookForTests(void (*hook)(void* data), void* data)
{
    g_hook = hook;
    g_hookData = data;
}

} // namespace platform
