// Path helpers of the version marker files: bounded expansion of %VAR% texts,
// the directory chain creation and the test that names a sibling installation.
#pragma once

#include <string>

namespace adm {

// Longest path, in characters, that the marker files use (a 261-byte buffer with its
// terminator on the original system). A longer path is never used, not even cut.
inline constexpr std::size_t kMaxPathLength = 260;
// Longest name of a "158.adm" file, in characters (formatted into 260 bytes).
inline constexpr std::size_t kMaxFileNameLength = 259;

// Expands each %NAME% of `text` and checks that the result fits in kMaxPathLength.
// False when it does not fit, or when a variable that is set could not be put in
// (its value too long): such a path would name another place than meant.
// An unset variable stays as written, as the expansion helper leaves it.
bool ExpandBoundedPath(const std::string& text, std::string& expanded);

// Creates `path` and its missing parents (separator "/"; trailing separators
// ignored). True when the directory exists afterwards.
bool CreateDirectoryChain(const std::string& path);

// True when an entry name of the sibling folder names a related installation: split at
// dots like strtok (runs of dots are one separator, dots at either end ignored), its
// third field exists and its leading decimal integer (0 without a leading digit) is
// 9, 10, 11 or 12.
bool IsSiblingInstallationName(const std::string& name);

} // namespace adm
