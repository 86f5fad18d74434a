// Starting a desktop helper (the folder or web-page opener) without a shell and without
// a search path, and without waiting for it.
#pragma once

#include <string>
#include <vector>

namespace ui {

// The desktop's opener for folders and web pages, by absolute path.
inline constexpr const char* kOpenerProgram = "/usr/bin/xdg-open";

// Starts the absolute `program` with `args` (argv[0] is the program itself). The child
// gets none of our descriptors but 0 to 2; it is reaped in the background.
// False when the program is not an absolute path or could not be started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args);

} // namespace ui
