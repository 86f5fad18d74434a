/*
 * Holds the single-instance lock. InstanceLockFile opens a lock file, keeps its descriptor while
 * the lock is held and closes it on destruction. AcquireInRuntimeFolder first picks the folder,
 * either the configured path or RuntimeFolder's answer, and passes it back to the caller through
 * `folder`.
 */
#include "service/ui/instance_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_lock.h"
#include "service/ui/runtime_folder.h"

namespace ui {

InstanceLockFile::~InstanceLockFile()
{
    if (fd_ >= 0) close(fd_);
}

InstanceLock InstanceLockFile::acquire(const std::string& folder)
{
    // A second call after a success answers Acquired again without reopening the file.
    if (fd_ >= 0) return InstanceLock::Acquired;
    const std::string path = folder + "/zelmor.lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return InstanceLock::Failed;
    const int locked = platform::TryLockWholeFile(fd);
    if (locked != 0) {
        close(fd);
        // Only a would-block answer means another process holds the lock; any other nonzero code
        // counts as a setup failure.
        return locked == EWOULDBLOCK ? InstanceLock::AlreadyRunning : InstanceLock::Failed;
    }
    fd_ = fd;
    return InstanceLock::Acquired;
}

InstanceLock AcquireInRuntimeFolder(InstanceLockFile& lock, const std::string& configured, std::string& folder)
{
    std::string error;
    // `folder` is set before the lock is tried, so the caller keeps the chosen path whatever the
    // lock's outcome.
    folder = configured.empty() ? RuntimeFolder(error) : configured;
    if (folder.empty()) {
        std::fprintf(stderr, "Dossier d'execution inutilisable : %s\n", error.c_str());
        return InstanceLock::Failed;
    }
    return lock.acquire(folder);
}

} // namespace ui
