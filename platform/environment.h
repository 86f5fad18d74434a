// Environment lookup for the paths that the Windows product writes as %VAR%.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Value of the environment variable `name`. When it is unset and `name` is one of
// the Windows folder variables (compared without regard to case), a Linux default:
//   LOCALAPPDATA             $XDG_DATA_HOME, else $HOME/.local/share
//   USERPROFILE              $HOME
//   ALLUSERSPROFILE, ProgramData, PUBLIC   /var/lib
//   windir, WINDIR           /usr/lib
// $HOME falls back to the password database. Any other unset variable: nullopt.
std::optional<std::string> GetEnvironment(std::string_view name);

} // namespace platform
