// The per-user folder that holds the single-instance lock and the command socket.
#pragma once

#include <string>

namespace ui {

// $XDG_RUNTIME_DIR when it is set to an absolute path, else /tmp/cordalis-<uid>,
// created owner-only when missing. The folder must be a real directory (not a link)
// owned by this user and writable by no one else; otherwise the answer is empty and
// `error` says why. The answer ends without "/".
std::string RuntimeFolder(std::string& error);

} // namespace ui
