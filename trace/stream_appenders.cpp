// The appender types: "stream" (every log file of the system: opened, locked, written,
// unlocked and closed for each line, rotated when too large) and "stream2" (the file
// rewritten from the start at each line).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_lock.h"
#include "trace/internal.h"
#include "trace/rotation.h"

namespace trace_internal {
namespace {

constexpr int kLockFailure = 3;

// The file's size as the rotation compares it; an unreadable size counts as larger.
std::uint32_t SizeForRotation(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < 0 || info.st_size > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(info.st_size);
}

int StreamOpen(log4c_appender* appender)
{
    const TraceState& state = State();
    bool fresh = true; // created or moved by us: restrict it
    const int reader = open(appender->name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (reader >= 0) {
        const std::uint32_t size = SizeForRotation(reader);
        close(reader);
        fresh = false;
        if (size > state.filesize && state.filesize != 0 && state.nbmaxfile != 0) {
            RotateLogFile(appender->name, state.nbmaxfile);
            fresh = true;
        }
    }
    appender->fd = OpenForAppend(appender->name, fresh);
    if (appender->fd < 0)
        LogError("echec ouverture fichier %s, erreur : %s", appender->name.c_str(), std::strerror(errno));
    return 0;
}

int StreamAppend(log4c_appender* appender, const Event* event)
{
    if (appender->fd < 0) return 1;
    if (event->marker == kMarkerIn)
        ++appender->nb_indentation;
    else if (event->marker == kMarkerOut && appender->nb_indentation > 0)
        --appender->nb_indentation;
    const int locked = LockWholeFileWithRetries(appender->fd);
    if (locked != 0 && locked != EWOULDBLOCK) return kLockFailure;
    const bool written = WriteAll(appender->fd, event->rendered, std::strlen(event->rendered));
    if (platform::UnlockWholeFile(appender->fd) != 0) return kLockFailure;
    return written ? 0 : 1;
}

int StreamClose(log4c_appender* appender)
{
    if (appender->fd < 0) return 1;
    const int result = platform::UnlockWholeFile(appender->fd) == 0 ? 0 : kLockFailure;
    close(appender->fd);
    appender->fd = -1;
    return result;
}

struct Stream2State {
    std::FILE* file = nullptr;
    int flags = 0;           // bit 0 would ask for an unbuffered stream; nothing sets it
    bool openedHere = false; // false: the standard error stream
};

int Stream2Open(log4c_appender* appender)
{
    if (appender->udata == nullptr) appender->udata = new Stream2State;
    auto* state = static_cast<Stream2State*>(appender->udata);
    if (state->file == nullptr) {
        const int fd = open(appender->name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        state->file = fd >= 0 ? fdopen(fd, "w+") : nullptr;
        if (state->file == nullptr && fd >= 0) close(fd);
        state->openedHere = state->file != nullptr;
        if (state->file == nullptr) state->file = stderr;
        if ((state->flags & 1) != 0) std::setvbuf(state->file, nullptr, _IONBF, 0);
    }
    return 0;
}

int Stream2Append(log4c_appender* appender, const Event* event)
{
    auto* state = static_cast<Stream2State*>(appender->udata);
    if (state == nullptr || state->file == nullptr) return -1;
    return std::fprintf(state->file, "%s", event->rendered) < 0 ? -1 : 0;
}

int Stream2Close(log4c_appender* appender)
{
    auto* state = static_cast<Stream2State*>(appender->udata);
    if (state == nullptr) return -1;
    if (state->openedHere && state->file != nullptr) std::fclose(state->file);
    delete state;
    appender->udata = nullptr;
    return 0;
}

} // namespace

const AppenderType kStreamAppender{"stream", StreamOpen, StreamAppend, StreamClose};
const AppenderType kStream2Appender{"stream2", Stream2Open, Stream2Append, Stream2Close};

} // namespace trace_internal
