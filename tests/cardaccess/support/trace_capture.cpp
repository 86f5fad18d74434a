/*
 * Routes the card access library's trace output into a file that tests can read back. The
 * constructor writes a log4c configuration into a temporary folder, sending both categories to one
 * file. It sets LOCALAPPDATA to that folder, then restarts the library's tracing from it. The
 * destructor clears that folder setting and ends tracing. Lines, Messages and Clear read or empty
 * the file, and the free helpers build the text that tests compare against its lines.
 */
#include "tests/cardaccess/support/trace_capture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/core/library_trace.h"
#include "trace/category.h"

namespace catest {

TraceCapture::TraceCapture() : localAppData_("LOCALAPPDATA", dir_.path())
{
    logFile_ = dir_.File("brimsel.log");
    dir_.Write("log4crc.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                              "<log4c>\n"
                              "  <category name=\"BRIMSEL\" priority=\"debug\" appender=\"" +
                                  logFile_ +
                                  "\"/>\n"
                                  "  <category name=\"BRIMPCSC\" priority=\"debug\" appender=\"" +
                                  logFile_ +
                                  "\"/>\n"
                                  "  <appender name=\"" +
                                  logFile_ +
                                  "\" type=\"stream\" layout=\"basic\"/>\n"
                                  "</log4c>\n");
    // Tracing is ended before the folder is set, so that DemarrageTraces starts again from this
    // configuration.
    log4c_trace_fini();
    ConfigTraceBrimsel(dir_.path().c_str());
    DemarrageTraces();
}

TraceCapture::~TraceCapture()
{
    ConfigTraceBrimsel(nullptr);
    log4c_trace_fini();
}

std::vector<std::string> TraceCapture::Lines() const
{
    std::vector<std::string> lines;
    std::ifstream in(logFile_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> TraceCapture::Messages(const std::string& category) const
{
    std::vector<std::string> messages;
    for (const std::string& line : Lines()) {
        // The "basic" prefix is the priority padded to 8 characters plus a space, 9 in all. For
        // example, "DEBUG    BRIMSEL text" gives rest "BRIMSEL text" and the message "text".
        if (line.size() < 9) continue;
        const std::string rest = line.substr(9);
        if (rest.compare(0, category.size() + 1, category + " ") == 0)
            messages.push_back(rest.substr(category.size() + 1));
    }
    return messages;
}

void TraceCapture::Clear()
{
    // Opening with trunc and destroying the unnamed stream at once leaves the file empty.
    std::ofstream(logFile_, std::ios::binary | std::ios::trunc);
}

std::string BasicLine(const std::string& priority, const std::string& category, const std::string& message,
                      const std::string& marker)
{
    char prefix[64];
    // "%-8s" left-justifies the priority into 8 characters, so "DEBUG" becomes "DEBUG   ".
    // snprintf cuts the prefix at 63 characters.
    std::snprintf(prefix, sizeof prefix, "%-8s %s", priority.c_str(), category.c_str());
    return std::string(prefix) + " " + message + marker;
}

std::string ReaderColumn(int num, const std::string& text)
{
    char column[16];
    // For num 3 this gives "\t 3\t".
    std::snprintf(column, sizeof column, "\t%2d\t", num);
    return column + text;
}

bool ContainsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    // Without this check, std::search on an empty expected range returns lines.begin(), which
    // equals lines.end() when lines is empty.
    if (expected.empty()) return true;
    return std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end();
}

} // namespace catest
