// Captures the trace lines of the card service library: a trace configuration in a
// temporary folder sends "NOLT", "BRIMSEL" and "BRIMPCSC" at DEBUG to one file with the
// "basic" layout. The card access library is given the same folder, so its restarts of
// the trace library keep writing there.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace cstest {

class NoltTraceCapture {
public:
    NoltTraceCapture();
    ~NoltTraceCapture();
    NoltTraceCapture(const NoltTraceCapture&) = delete;
    NoltTraceCapture& operator=(const NoltTraceCapture&) = delete;

    // The lines written so far, without their line feed.
    std::vector<std::string> Lines() const;
    // The messages of one category ("basic" prefix removed; " => IN"/" <= OUT" kept).
    std::vector<std::string> Messages(const std::string& category = "NOLT") const;
    // Forgets the lines written so far.
    void Clear();

    const std::string& Directory() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
    testsupport::ScopedEnv localAppData_;
    std::string logFile_;
};

// True when `lines` holds `expected` as a contiguous run, in order.
bool ContainsRun(const std::vector<std::string>& lines, const std::vector<std::string>& expected);
// True when `lines` holds `line`.
bool Contains(const std::vector<std::string>& lines, const std::string& line);
// True when `lines` holds every line of `expected` in that order (others may lie between).
bool ContainsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

} // namespace cstest
