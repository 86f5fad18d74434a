/*
 * Picks the per-user runtime folder. It takes the XDG runtime path from the environment when that
 * path is absolute; otherwise it uses a per-uid folder under /tmp, created with mode 0700. The
 * folder is then accepted only if lstat shows a directory owned by this uid that has no group or
 * other write bit.
 */
#include "service/ui/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

// A directory of ours that no one else can write into.
bool IsPrivateDirectory(const std::string& path, std::string& error)
{
    struct stat status {};
    // lstat, not stat, is used so that a symbolic link is judged as a link and fails the directory
    // test below.
    if (lstat(path.c_str(), &status) != 0) {
        error = path + " : " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != getuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = path + " : dossier non prive";
        return false;
    }
    return true;
}

} // namespace

std::string RuntimeFolder(std::string& error)
{
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        folder = runtime;
    } else {
        folder = "/tmp/cordalis-" + std::to_string(getuid());
        // EEXIST is accepted: a folder that already exists is checked below in the same way as a
        // new one.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = folder + " : " + std::strerror(errno);
            return {};
        }
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!IsPrivateDirectory(folder, error)) return {};
    return folder;
}

} // namespace ui
