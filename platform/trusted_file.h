// Whether a file that decides what code the process runs can be trusted: the settings
// file (it names the libraries to load) and the libraries it names.
//
// Trusted, as ssh trusts its configuration: owned by the process's own user or by root,
// and writable by nobody else (neither group nor others). Links are followed: what
// counts is the file that is read or loaded.
#pragma once

#include <string>

namespace platform {

enum class FileTrust {
    Trusted, // a regular file of ours (or root's) that nobody else may write
    Missing, // no such file: the caller's "none" (no settings, no module)
    Refused, // there, but another user could have written it; the reason says why
};

// `path` must be a regular file owned by the effective user or by root that neither its
// group nor others may write.
FileTrust CheckTrustedFile(const std::string& path, std::string& reason);

// CheckTrustedFile for `path`, an absolute path (else Refused), then the same rule for
// the folder that holds it, where the library could otherwise be swapped, and, when
// `path` leads through a link elsewhere, for the folder of the file it leads to; the
// folders above are not looked at.
FileTrust CheckTrustedLibrary(const std::string& path, std::string& reason);

} // namespace platform
