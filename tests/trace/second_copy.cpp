// A shared object carrying its own copy of the trace library, loaded by the tests with
// dlopen to show that two copies in one process keep separate state and keep apart on
// shared files only through file locks.
#include "platform/clock.h"
#include "trace/category.h"
#include "trace/internal.h"

#define SECOND_COPY_EXPORT extern "C" __attribute__((visibility("default")))

SECOND_COPY_EXPORT int second_copy_init(const char* dir, const char* defaultAppender)
{
    return log4c_trace_init(dir, defaultAppender);
}

SECOND_COPY_EXPORT int second_copy_fini()
{
    const int result = log4c_trace_fini();
    trace_internal::ResetForTests();
    return result;
}

SECOND_COPY_EXPORT int second_copy_is_active()
{
    return log4c_trace_is_active();
}

SECOND_COPY_EXPORT void second_copy_debug(const char* category, const char* text)
{
    log4c_trace_lock();
    if (log4c_trace_is_enabled(category, LOG4C_PRIORITY_DEBUG)) log4c_trace_debug("%s", text);
    log4c_trace_unlock();
}

// This copy has its own clock layer too: the tests count its waits separately.
SECOND_COPY_EXPORT void second_copy_set_sleep(void (*sleep)(unsigned))
{
    if (sleep != nullptr)
        platform::SetSleepForTests(sleep);
    else
        platform::SetSleepForTests({});
}
