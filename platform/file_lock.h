// Whole-file exclusive locks that fail at once, owned by the open descriptor.
//
// flock() is used rather than fcntl()/lockf(): those locks belong to the process, so
// two descriptors of one process would never exclude each other and closing any
// descriptor of the file would drop the lock. Two copies of the trace library in one
// process keep apart through these locks.
#pragma once

namespace platform {

// Takes an exclusive lock on the whole file behind `fd` without waiting.
// Returns 0 when locked, EWOULDBLOCK when another descriptor holds a lock, or the
// errno of the failure. An interrupted call is retried.
int TryLockWholeFile(int fd);

// Releases the lock taken by TryLockWholeFile. Returns 0 or the errno of the failure.
int UnlockWholeFile(int fd);

} // namespace platform
