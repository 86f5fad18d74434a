// Loading an outside library that a setting names, checked and loaded as one file.
//
// The path is resolved once (no link left), that file and every folder on its way are
// checked (platform/trusted_file.h), and the resolved path is what is loaded: a link
// that another user flips after the check changes nothing. The library's own $ORIGIN is
// then the folder of the file itself, where a vendor keeps the libraries it needs.
#pragma once

#include <string>

#include "platform/dynamic_library.h"

namespace platform {

enum class LibraryLoad {
    Loaded,  // checked and loaded from `resolved`
    Missing, // no such file: the caller's "none"
    Refused, // another user could have written or swapped it; not loaded
    Failed,  // checked, but the system could not load it
};

struct TrustedLoad {
    LibraryLoad result = LibraryLoad::Missing;
    std::string resolved; // the configured path with no link left (empty when it could not be resolved)
    std::string reason;   // why it is missing, refused or not loaded
};

// Loads the library that `configuredPath` (an absolute path from a setting) names into
// `library`, closing any library held before, when ResolveTrustedPath trusts it.
TrustedLoad LoadTrustedLibrary(const std::string& configuredPath, DynamicLibrary& library);

// Runs `hook` between the check and the load of every LoadTrustedLibrary until it is
// cleared (nullptr), so that tests can change the files at the worst moment.
void SetTrustedLoadHookForTests(void (*hook)(void* data), void* data);

} // namespace platform
