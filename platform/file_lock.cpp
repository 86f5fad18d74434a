/*
 * Wraps flock() for a non-blocking exclusive lock and its release, retrying calls cut short by a
 * signal and returning any other failure's errno.
 */
#include "platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace platform {
namespace {

int FlockRetryingOnSignal(int fd, int operation)
{
    for (;;) {
        if (flock(fd, operation) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

} // namespace

int TryLockWholeFile(int fd)
{
    return FlockRetryingOnSignal(fd, LOCK_EX | LOCK_NB);
}

int UnlockWholeFile(int fd)
{
    return FlockRetryingOnSignal(fd, LOCK_UN);
}

} // namespace platform
