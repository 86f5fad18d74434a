// Single instance: one exclusive lock on a file of the runtime folder, taken at once or
// not at all, and released by the system when the process ends however it ends.
#pragma once

#include <string>

#include "service/ui/platform_ui.h"

namespace ui {

class InstanceLockFile {
public:
    InstanceLockFile() = default;
    ~InstanceLockFile();
    InstanceLockFile(const InstanceLockFile&) = delete;
    InstanceLockFile& operator=(const InstanceLockFile&) = delete;

    // Takes the lock on `folder`/zelmor.lock (created owner-only, never through a link).
    InstanceLock acquire(const std::string& folder);

private:
    int fd_ = -1;
};

// Chooses the runtime folder (`configured`, else the user's runtime folder) into `folder`
// and takes the lock there; an unusable folder is said on standard error and fails.
InstanceLock AcquireInRuntimeFolder(InstanceLockFile& lock, const std::string& configured, std::string& folder);

} // namespace ui
