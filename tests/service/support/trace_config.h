// A "log4crc.xml" for the service's tests: the seven categories of the system (or the
// ones given), each at `priority`, each with its own log file in `logDir` and the
// "basic" layout, so that a test reads back exactly what was traced.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

extern const std::vector<std::string> kSevenCategories;

// The log file of `category` in `logDir`: logDir/<category>.log
std::string CategoryLog(const std::string& logDir, const std::string& category);

// Writes dir/log4crc.xml; returns its path.
std::string WriteServiceTraceConfig(const std::string& dir, const std::string& logDir, const std::string& priority,
                                    const std::vector<std::string>& categories = kSevenCategories);

} // namespace testsupport
