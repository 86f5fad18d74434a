#include "platform/trusted_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The owner and write rights of `path`, a regular file or (`folder`) a folder.
FileTrust Check(const std::string& path, bool folder, std::string& reason)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        reason = path + " : " + std::strerror(error);
        return error == ENOENT || error == ENOTDIR ? FileTrust::Missing : FileTrust::Refused;
    }
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
        reason = path + (folder ? " n'est pas un dossier" : " n'est pas un fichier");
        return FileTrust::Refused;
    }
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        reason = path + " appartient a un autre utilisateur (uid " + std::to_string(status.st_uid) + ")";
        return FileTrust::Refused;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = path + " est modifiable par le groupe ou par les autres utilisateurs";
        return FileTrust::Refused;
    }
    return FileTrust::Trusted;
}

// The folder that holds `path`, an absolute path.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

} // namespace

FileTrust CheckTrustedFile(const std::string& path, std::string& reason)
{
    return Check(path, false, reason);
}

FileTrust CheckTrustedLibrary(const std::string& path, std::string& reason)
{
    if (path.empty() || path.front() != '/') {
        reason = "\"" + path + "\" n'est pas un chemin absolu";
        return FileTrust::Refused;
    }
    const FileTrust file = Check(path, false, reason);
    if (file != FileTrust::Trusted) return file;
    if (Check(FolderOf(path), true, reason) != FileTrust::Trusted) return FileTrust::Refused;
    // Through a link, the folder of the file that is loaded counts as well.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        reason = path + " : " + std::strerror(errno);
        return FileTrust::Refused;
    }
    const std::string real(resolved);
    std::free(resolved);
    if (FolderOf(real) != FolderOf(path) && Check(FolderOf(real), true, reason) != FileTrust::Trusted)
        return FileTrust::Refused;
    return FileTrust::Trusted;
}

} // namespace platform
