// The "basic" and "dated" line layouts, with the function-entry and exit markers.
#include <unistd.h>

#include <cstdio>

#include "platform/clock.h"
#include "trace/internal.h"

namespace trace_internal {
namespace {

constexpr std::size_t kPrefixSize = 1000;
constexpr std::size_t kLineSize = 10000;

// One pair of buffers per layout type and copy of the library: the line stays valid
// until the next line is formatted, which the trace mutex guarantees.
struct LineBuffers {
    char prefix[kPrefixSize];
    char line[kLineSize];
};

const char* Marker(int marker)
{
    switch (marker) {
    case kMarkerIn: return " => IN";
    case kMarkerOut: return " <= OUT";
    default: return "";
    }
}

const char* FormatBasic(const log4c_layout*, const Event* event)
{
    static LineBuffers buffers;
    std::snprintf(buffers.prefix, kPrefixSize, "%-8s %s", PriorityName(event->priority), event->category);
    std::snprintf(buffers.line, kLineSize, "%s %s%s\n", buffers.prefix, event->message, Marker(event->marker));
    return buffers.line;
}

std::string Indentation(const Event* event)
{
    const std::optional<std::string>& unit = State().indentation;
    std::string text;
    if (!unit) return text;
    unsigned count = event->depth;
    if (event->marker == kMarkerOut && count > 0) --count;
    for (unsigned i = 0; i < count; ++i) text += *unit;
    return text;
}

const char* FormatDated(const log4c_layout*, const Event* event)
{
    static LineBuffers buffers;
    const platform::LocalTime now = platform::LocalNow();
    std::snprintf(buffers.prefix, kPrefixSize, "[%X:%X] %02d/%02d/%04d %02d:%02d:%02d.%03ld %-8s %-10s",
                  static_cast<unsigned>(getpid()), static_cast<unsigned>(gettid()), now.date.day, now.date.month,
                  now.date.year, now.hour, now.minute, now.second, static_cast<long>(now.millisecond),
                  PriorityName(event->priority), event->category);
    const std::string indentation = Indentation(event);
    std::snprintf(buffers.line, kLineSize, "%s %s%s%s\n", buffers.prefix, indentation.c_str(), event->message,
                  Marker(event->marker));
    return buffers.line;
}

} // namespace

const LayoutType kBasicLayout{"basic", FormatBasic};
const LayoutType kDatedLayout{"dated", FormatDated};

} // namespace trace_internal
