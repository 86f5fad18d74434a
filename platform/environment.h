// Environment lookup for the paths that the Windows product writes as %VAR%.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Value of the environment variable `name`. The Windows folder variables below are
// named without regard to case, as on Windows: "WINDIR", "windir" and "WinDir" read the
// same variable, whichever spelling the environment holds (when it holds several, its
// first one). When such a variable is unset, a Linux default:
//   LOCALAPPDATA             $XDG_DATA_HOME, else $HOME/.local/share
//   USERPROFILE              $HOME
//   ALLUSERSPROFILE, ProgramData, PUBLIC   /var/lib
//   windir, WINDIR           /usr/lib
// $HOME falls back to the password database; without a home folder the two that live
// in it are nullopt (never a shared folder such as /tmp, where another local user could
// have planted them). Any other unset variable: nullopt.
std::optional<std::string> GetEnvironment(std::string_view name);

// The user's home folder: $HOME, else the password database's; nullopt when neither
// names one.
std::optional<std::string> HomeFolder();

} // namespace platform
