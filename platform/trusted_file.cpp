/*
 * Decides whether a file and the folders leading to it could have been written by anyone but the
 * effective user or root. Judge holds the single rule on a stat result. CheckTrustedFile and
 * ReadTrustedFile apply it to an open descriptor, so the file judged is the one read.
 * ResolveTrustedPath resolves links once, then judges the file and each folder up to / with lstat.
 * Errors meaning absence become Missing; other errors become Refused or OpenFailed, with a reason
 * naming the path.
 */
#include "platform/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

enum class Kind { File, Folder, FolderAbove };

std::string SystemReason(const std::string& path, int error)
{
    return path + " : " + std::strerror(error);
}

FileTrust FromError(const std::string& path, int error, std::string& reason)
{
    reason = SystemReason(path, error);
    // ENOTDIR counts as absent: a component of the path that is a plain file means nothing can
    // exist at the path.
    return error == ENOENT || error == ENOTDIR ? FileTrust::Missing : FileTrust::Refused;
}

// The owner and write rights of `path`, whose status is `status`.
FileTrust Judge(const struct stat& status, const std::string& path, Kind kind, std::string& reason)
{
    const bool folder = kind != Kind::File;
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
        reason = path + (folder ? " n'est pas un dossier" : " n'est pas un fichier");
        return FileTrust::Refused;
    }
    // The owner must be the effective uid or root (uid 0); an entry owned by any other account is
    // refused, whatever its mode.
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        reason = path + " appartient a un autre utilisateur (uid " + std::to_string(status.st_uid) + ")";
        return FileTrust::Refused;
    }
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // The sticky-bit exception holds only for folders above the file's own folder. The file and
    // its own folder are refused when group- or other-writable, sticky or not.
    if (othersWrite && !(kind == Kind::FolderAbove && (status.st_mode & S_ISVTX) != 0)) {
        reason = path + " est modifiable par le groupe ou par les autres utilisateurs";
        return FileTrust::Refused;
    }
    return FileTrust::Trusted;
}

// `path` itself, never what a link there leads to: a link in a resolved path means that
// someone changed it after the resolution.
FileTrust JudgeEntry(const std::string& path, Kind kind, std::string& reason)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return FromError(path, errno, reason);
    return Judge(status, path, kind, reason);
}

// The folder that holds `path`, an absolute path.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "/a/b" gives "/a", while "/a" gives "/" because its slash is at index 0; a path without any
    // slash also gives "/".
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

} // namespace

FileTrust CheckTrustedFile(const std::string& path, std::string& reason)
{
    // Without blocking: a FIFO planted there would hold the open until someone writes.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return FromError(path, errno, reason);
    const FileTrust trust = CheckTrustedDescriptor(descriptor, path, reason);
    ::close(descriptor);
    return trust;
}

FileTrust CheckTrustedDescriptor(int descriptor, const std::string& path, std::string& reason)
{
    struct stat status {};
    // A failing fstat refuses rather than reporting Missing, because the descriptor is open and so
    // the file exists.
    if (::fstat(descriptor, &status) != 0) {
        reason = SystemReason(path, errno);
        return FileTrust::Refused;
    }
    return Judge(status, path, Kind::File, reason);
}

TrustedRead ReadTrustedFile(const std::string& path, bool noFollow, std::size_t maxSize, std::string& text,
                            std::string& reason)
{
    const int descriptor =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
    if (descriptor < 0) {
        const int error = errno;
        reason = SystemReason(path, error);
        return error == ENOENT || error == ENOTDIR ? TrustedRead::Missing : TrustedRead::OpenFailed;
    }
    // The result starts as Refused, becomes Unreadable once the descriptor is trusted, and becomes
    // Text only when read reaches end of file. Any other exit, such as a read error, keeps the
    // weaker answer, and partial text may remain.
    TrustedRead result = TrustedRead::Refused;
    struct stat status {};
    if (CheckTrustedDescriptor(descriptor, path, reason) == FileTrust::Trusted) {
        result = TrustedRead::Unreadable;
        // A file whose size already exceeds maxSize gives Unreadable before any byte is read,
        // leaving `text` untouched.
        if (::fstat(descriptor, &status) == 0 && static_cast<std::size_t>(status.st_size) <= maxSize) {
            text.clear();
            char buffer[8192];
            for (;;) {
                const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0) {
                    if (count == 0) result = TrustedRead::Text;
                    break;
                }
                text.append(buffer, static_cast<std::size_t>(count));
                if (text.size() > maxSize) break; // grew since its size was read
            }
        }
    }
    ::close(descriptor);
    return result;
}

FileTrust ResolveTrustedPath(const std::string& path, std::string& resolved, std::string& reason)
{
    resolved.clear();
    if (path.empty() || path.front() != '/') {
        reason = "\"" + path + "\" n'est pas un chemin absolu";
        return FileTrust::Refused;
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return FromError(path, errno, reason);
    resolved = real;
    std::free(real);

    // Missing can come only from the file itself. A folder failing for any reason gives Refused,
    // because realpath has just walked through it.
    if (const FileTrust file = JudgeEntry(resolved, Kind::File, reason); file != FileTrust::Trusted) return file;
    std::string folder = FolderOf(resolved);
    if (JudgeEntry(folder, Kind::Folder, reason) != FileTrust::Trusted) return FileTrust::Refused;
    // The walk goes upward: for /a/b/c.ini, the file, then /a/b as its own folder, then /a and /
    // as folders above.
    while (folder != "/") {
        folder = FolderOf(folder);
        if (JudgeEntry(folder, Kind::FolderAbove, reason) != FileTrust::Trusted) return FileTrust::Refused;
    }
    return FileTrust::Trusted;
}

} // namespace platform
