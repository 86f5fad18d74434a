// Whether a file that decides what code the process runs can be trusted: the settings
// file (it names the libraries to load), the libraries it names and the card scheme's
// root keys.
//
// Trusted, as ssh trusts its configuration: owned by the process's own user or by root,
// and writable by nobody else (neither group nor others).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class FileTrust {
    Trusted, // a regular file of ours (or root's) that nobody else may write
    Missing, // no such file: the caller's "none" (no settings, no module)
    Refused, // there, but another user could have written it; the reason says why
};

// `path` must be a regular file owned by the effective user or by root that neither its
// group nor others may write. Links are followed: what counts is the file that is read.
FileTrust CheckTrustedFile(const std::string& path, std::string& reason);

// The same rule for the file open on `descriptor` (named `path` in the reason), so that
// the file checked is the very one read.
FileTrust CheckTrustedDescriptor(int descriptor, const std::string& path, std::string& reason);

// What ReadTrustedFile found.
enum class TrustedRead {
    Text,       // the file passed the rule above and was read whole
    Missing,    // no such file
    OpenFailed, // it could not be opened (the reason says why; a link, with noFollow)
    Refused,    // the file opened fails the rule above (the reason says why)
    Unreadable, // a read failed, or the file is larger than allowed
};

// Opens `path` without blocking (a FIFO planted there is not waited on) and, with
// `noFollow`, without following a link; judges the file opened on its descriptor by the
// rule above, so that the file checked is the file read; then reads it whole into `text`
// when it holds at most `maxSize` bytes.
TrustedRead ReadTrustedFile(const std::string& path, bool noFollow, std::size_t maxSize, std::string& text,
                            std::string& reason);

// Resolves `path`, an absolute path (else Refused), once into `resolved`, a path with no
// link left, and checks what a later open of `resolved` reaches: the file by the rule
// above, its own folder by the same rule (nobody else may add, swap or rename an entry
// there), and every folder above it up to "/", owned by the effective user or by root and
// writable by nobody else unless sticky (as /tmp is, where nobody can move another's
// entry). Nobody else can then change what `resolved` names: open or load `resolved`,
// never `path` again, whose links another user may flip.
FileTrust ResolveTrustedPath(const std::string& path, std::string& resolved, std::string& reason);

} // namespace platform
