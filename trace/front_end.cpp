// The functions through which every layer traces, and the life of a copy of the library.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "trace/internal.h"

namespace trace_internal {
namespace {

// The starting size of a growing buffer. It grows to fit longer lines and never shrinks.
constexpr std::size_t kGrowingBufferStart = 1000;

void AllocateMessageBuffer(TraceState& state)
{
    std::free(state.buffer);
    // A bufsize of 0 or less selects growing mode; this includes an absent option and a "2GB" that
    // wrapped negative. A positive bufsize is a fixed size, and longer lines are cut to fit it.
    state.buffer_grows = state.options.bufsize <= 0;
    state.buffer_size = state.buffer_grows ? kGrowingBufferStart : static_cast<std::size_t>(state.options.bufsize);
    state.buffer = static_cast<char*>(std::malloc(state.buffer_size));
    // If malloc fails the size is 0, so FormatMessage refuses and lines are dropped.
    if (state.buffer == nullptr) state.buffer_size = 0;
}

// Formats into the message buffer; false when there is none to format into.
bool FormatMessage(TraceState& state, const char* format, va_list args)
{
    if (state.buffer == nullptr || state.buffer_size == 0) return false;
    if (state.buffer_grows) {
        va_list measure;
        // vsnprintf consumes a va_list, so the measuring pass uses a copy and the original stays
        // for the real format below.
        va_copy(measure, args);
        const int needed = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        // For example, a 1500-character line needs 1501 bytes, which is more than 1000, so the
        // buffer grows to 1501.
        if (needed >= 0 && static_cast<std::size_t>(needed) + 1 > state.buffer_size) {
            // On failure the old buffer is kept and the line is cut to it.
            if (char* grown = static_cast<char*>(std::realloc(state.buffer, static_cast<std::size_t>(needed) + 1))) {
                state.buffer = grown;
                state.buffer_size = static_cast<std::size_t>(needed) + 1;
            }
        }
    }
    std::vsnprintf(state.buffer, state.buffer_size, format, args);
    return true;
}

void Print(int priority, int marker, const char* format, va_list args)
{
    TraceState& state = State();
    // Print takes no lock. Callers can bracket calls with log4c_trace_lock and log4c_trace_unlock
    // around the shared buffer and current category.
    if (state.disabled || format == nullptr) return;
    if (!FormatMessage(state, format, args)) return;
    // The line goes to state.current, the category most recently returned by GetCategory.
    Emit(state.current, priority, state.buffer, marker);
}

} // namespace

TraceState& State()
{
    static TraceState* state = new TraceState; // never destroyed: threads may trace at exit
    return *state;
}

void ResetForTests()
{
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    DeleteAllRecords();
    CloseSharedLevel();
    ResetSharedLevelForTests();
    ResetErrorLogForTests();
    std::free(state.buffer);
    state.buffer = nullptr;
    state.buffer_size = 0;
    state.buffer_grows = false;
    state.disabled = false;
    state.init_count = 0;
    state.options = Options{};
    state.nbmaxfile = 0;
    state.filesize = 0;
    state.indentation.reset();
    state.config_path.reset();
}

} // namespace trace_internal

using namespace trace_internal;

extern "C" {

int log4c_trace_init(const char* dir, const char* default_appender)
{
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.disabled = false;
    int result = 0;
    // An initialised copy skips loading, so a repeated init only re-enables tracing and
    // reallocates the buffer.
    if (state.init_count != 1) {
        state.init_count = 1;
        RegisterBuiltinTypes();
        // If resolution fails, init_count returns to 0 so that the next init retries.
        // OpenSharedLevel still gets whatever path was set.
        result = ResolveConfigPath(dir, state.config_path);
        if (result != 0) state.init_count = 0;
        OpenSharedLevel(state.config_path);
        if (result == 0 && LoadConfiguration(*state.config_path) != 0) {
            LogError("loading %s failed", state.config_path->c_str());
            state.init_count = 0;
            result = -1;
        }
        // A default appender name of two or more characters becomes root's appender even after a
        // failure, and the result stays -1 with tracing active. Without one, a failure becomes 1
        // and disables tracing. For example, a missing file with "x" returns 1.
        if (default_appender != nullptr && std::strlen(default_appender) >= 2)
            CategorySetAppender(GetCategory("root"), GetAppender(default_appender));
        else if (result == -1)
            result = 1;
    }
    if (result == 1) {
        state.disabled = true;
        return 1;
    }
    // Frees the previous buffer and uses the current bufsize on every call that does not disable
    // tracing.
    AllocateMessageBuffer(state);
    return result;
}

int log4c_trace_fini(void)
{
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.indentation.reset();
    state.config_path.reset();
    // With nocleanup set, the records and the shared level survive fini; the two paths are cleared
    // in either case.
    if (state.options.nocleanup != 0 || state.init_count == 0) return 0;
    CloseSharedLevel();
    state.init_count = 0;
    DeleteAllRecords();
    return 0;
}

int log4c_trace_is_active(void)
{
    return State().disabled ? 0 : 1;
}

void log4c_trace_lock(void)
{
    State().mutex.lock();
}

void log4c_trace_unlock(void)
{
    State().mutex.unlock();
}

// Takes no lock. GetCategory creates the category and makes it current, and returns null only for
// a null name.
int log4c_trace_is_enabled(const char* category, int priority)
{
    // Priorities at or above 800 are never enabled.
    if (priority >= kNeverWritten) return 0;
    const log4c_category* found = GetCategory(category);
    if (found == nullptr) return 600 >= priority ? 1 : 0;
    return EffectivePriority(found, ReadSharedLevel()) >= priority ? 1 : 0;
}

void log4c_trace_log(const char* category, int priority, const char* text)
{
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.disabled) return;
    log4c_category* found = GetCategory(category);
    if (found == nullptr || text == nullptr) return;
    const int sharedLevel = ReadSharedLevel();
    // The shared level raises the bar for the line as well. With shared level 600 and a line at
    // 500, needed is 600, and the raised threshold is at least 600.
    const int needed = sharedLevel > priority ? sharedLevel : priority;
    if (needed < kNeverWritten && EffectivePriority(found, sharedLevel) >= needed)
        Emit(found, priority, text, kMarkerNone);
}

const char* log4c_trace_version(void)
{
    return "3.01.03";
}

// Defines the four printf-style level functions. Each forwards to Print with no marker.
#define LOG4C_PRINT_FUNCTION(function, priority)                                                                       \
    void function(const char* format, ...)                                                                             \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        Print(priority, kMarkerNone, format, args);                                                                    \
        va_end(args);                                                                                                  \
    }

LOG4C_PRINT_FUNCTION(log4c_trace_error, LOG4C_PRIORITY_ERROR)
LOG4C_PRINT_FUNCTION(log4c_trace_warn, LOG4C_PRIORITY_WARN)
LOG4C_PRINT_FUNCTION(log4c_trace_info, LOG4C_PRIORITY_INFO)
LOG4C_PRINT_FUNCTION(log4c_trace_debug, LOG4C_PRIORITY_DEBUG)
#undef LOG4C_PRINT_FUNCTION

void log4c_trace_trace(const char*, ...) {}

// Like the level functions, but with the caller's priority and an "in" marker; the next function
// passes an "out" marker.
void log4c_trace_in(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Print(priority, kMarkerIn, format, args);
    va_end(args);
}

void log4c_trace_out(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Print(priority, kMarkerOut, format, args);
    va_end(args);
}

// The returned pointer is the appender's own name text, which lives until the records are deleted.
const char* log4c_trace_get_log_file(const char* category)
{
    TraceState& state = State();
    // Several service threads ask at once: the factories are shared state.
    std::lock_guard<std::mutex> guard(state.mutex);
    const log4c_category* found = GetCategory(category);
    if (found == nullptr || found->appender == nullptr) return nullptr;
    const log4c_appender* appender = found->appender;
    // Creates the directory and the file, owner-only and refusing a symbolic link, so that the
    // caller finds a file. An open failure is ignored and the name is still returned.
    if (appender->dir) CreateDirectories(*appender->dir);
    const int fd = OpenForAppend(appender->name, true);
    if (fd >= 0) close(fd);
    return appender->name.c_str();
}

unsigned log4c_trace_get_rotation_size(void) noexcept
{
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    // The file size is reported only when nbmaxfile is non-zero. For example, nbmaxfile 0 with
    // filesize 1000 gives 0.
    return state.nbmaxfile != 0 ? state.filesize : 0;
}

} // extern "C"
