// Captures the card access library's trace lines: a trace configuration in a temporary
// folder sends "BRIMSEL" and "BRIMPCSC" at DEBUG to one file with the "basic" layout,
// and the library is told to start tracing from that folder.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace catest {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // The lines written so far, without their line feed.
    std::vector<std::string> Lines() const;
    // The messages of one category (the "basic" prefix removed, the marker kept).
    std::vector<std::string> Messages(const std::string& category) const;
    // Forgets the lines written so far.
    void Clear();

    const std::string& Directory() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
    testsupport::ScopedEnv localAppData_;
    std::string logFile_;
};

// The "basic" line of a message: "%-8s %s %s%s".
std::string BasicLine(const std::string& priority, const std::string& category, const std::string& message,
                      const std::string& marker = "");

// Library trace text with its reader column: "\t%2d\t" + text.
std::string ReaderColumn(int num, const std::string& text);

// True when `lines` holds `expected` as a contiguous run, in order.
bool ContainsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

} // namespace catest
