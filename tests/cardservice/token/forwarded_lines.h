// A context whose trace call-back records every forwarded line, for the token tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cardservice/library/context/libkarvo_context.h"

struct ForwardedLine {
    int priority;
    std::string source;
    std::string line;
    bool operator==(const ForwardedLine&) const = default;
};

inline std::vector<ForwardedLine>& ForwardedLines()
{
    static std::vector<ForwardedLine> lines;
    return lines;
}

inline int RecordLine(int priority, const char* source, const char* line)
{
    ForwardedLines().push_back({priority, source, line});
    return 0;
}

// A cleared context (as the library makes it) that records its lines; the record is cleared too.
inline std::unique_ptr<LibKarvoContext> RecordingContext()
{
    auto context = std::make_unique<LibKarvoContext>();
    context->relaisTrace = RecordLine;
    ForwardedLines().clear();
    return context;
}
