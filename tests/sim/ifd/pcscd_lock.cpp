/*
 * Keeps one exclusive flock per process on the simulated pcscd's lock file. HoldPcscdLock opens
 * the file without following a link, checks that it is a regular file, and retries a non-blocking
 * flock until it succeeds or the wait runs out. Once locked, it writes this process's PID and
 * keeps the descriptor in file-scope state guarded by g_mutex. Later calls for the same path
 * return at once, and ReleasePcscdLock closes the descriptor so that the next call locks afresh.
 */
#include "tests/sim/ifd/pcscd_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sim::ifd {
namespace {

// Pause between flock attempts, so a 1 s wait makes about ten tries before it names the holder.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

std::mutex g_mutex;
// The descriptor that carries the lock, or -1 while none is held; g_heldPath is the file it was
// opened from.
int g_heldDescriptor = -1;
std::string g_heldPath;

// The PID the holder wrote, or "(unknown)".
std::string Holder(int descriptor)
{
    // Zero-filled, and at most 31 bytes are read, so the text stays inside the buffer. Only digits
    // are kept: "4242\n" gives "4242", and a failed read (-1) keeps nothing.
    char text[32] = {};
    const ssize_t read = ::pread(descriptor, text, sizeof text - 1, 0);
    std::string pid;
    for (ssize_t i = 0; i < read; ++i)
        if (text[i] >= '0' && text[i] <= '9') pid += text[i];
    return pid.empty() ? "(unknown)" : pid;
}

} // namespace

void HoldPcscdLock(std::chrono::seconds wait, const std::string& path)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_heldDescriptor >= 0) {
        // Same path: a second open would create a new open file, whose flock would wait on this
        // process's own lock.
        if (path == g_heldPath) return;
        throw std::runtime_error("this process holds the simulated pcscd's lock " + g_heldPath + ", not " + path);
    }
    // Never through a link planted in /tmp, never truncated before the lock is held.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    struct stat status {};
    // O_NOFOLLOW only refuses a link, so a directory, FIFO or device standing at the path is
    // turned away here.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw std::runtime_error(path + " is not a plain file");
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Non-blocking, so the deadline is checked between tries; EWOULDBLOCK (held elsewhere) and
    // EINTR just lead to another try.
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const std::string reason = std::strerror(errno);
            ::close(descriptor);
            throw std::runtime_error("cannot lock " + path + ": " + reason);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Read before the close, since this descriptor is the only way left to the holder's
            // PID.
            const std::string holder = Holder(descriptor);
            ::close(descriptor);
            throw std::runtime_error("the machine's simulated pcscd is held by process " + holder + " (" + path +
                                     ") after " + std::to_string(wait.count()) + " s of waiting");
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // The file is truncated only once the lock is held, so a waiting process never wipes the
    // holder's PID.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(descriptor, 0) != 0 || ::pwrite(descriptor, pid.data(), pid.size(), 0) < 0) {
        // The lock holds without the PID; a waiting process then names no holder.
    }
    g_heldDescriptor = descriptor; // held until the process ends
    g_heldPath = path;
}

void ReleasePcscdLock()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Closing the descriptor drops the flock, because the lock belongs to that open file.
    if (g_heldDescriptor >= 0) ::close(g_heldDescriptor);
    g_heldDescriptor = -1;
    g_heldPath.clear();
}

} // namespace sim::ifd
