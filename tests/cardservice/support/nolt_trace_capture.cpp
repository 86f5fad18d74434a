/*
 * Captures the trace output of the card service library in a file of its own. The constructor
 * points LOCALAPPDATA at a temporary folder and writes a log4crc.xml there that sends three
 * categories at debug to one file. It then restarts log4c on that folder and gives the card access
 * library the same folder. Lines reads the file back, Messages keeps one category's messages, and
 * Clear empties the file. The free functions search the lists that these return.
 */
#include "tests/cardservice/support/nolt_trace_capture.h"

#include <algorithm>
#include <fstream>

#include "cardaccess/api/brimsel.h"
#include "trace/category.h"

namespace cstest {

// localAppData_ is declared after dir_, so dir_.path() is ready when the variable is set.
NoltTraceCapture::NoltTraceCapture() : localAppData_("LOCALAPPDATA", dir_.path())
{
    logFile_ = dir_.File("nolt-test.log");
    std::string categories;
    for (const char* category : {"NOLT", "BRIMSEL", "BRIMPCSC"})
        categories +=
            std::string("  <category name=\"") + category + "\" priority=\"debug\" appender=\"" + logFile_ + "\"/>\n";
    dir_.Write("log4crc.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                              "<log4c>\n" +
                                  categories + "  <appender name=\"" + logFile_ +
                                  "\" type=\"stream\" layout=\"basic\"/>\n"
                                  "</log4c>\n");
    // The trace library is stopped first so that init reads the new configuration, and the card
    // access library gets the folder before tracing starts.
    log4c_trace_fini();
    ConfigTraceBrimsel(dir_.path().c_str());
    log4c_trace_init(dir_.path().c_str(), nullptr);
}

NoltTraceCapture::~NoltTraceCapture()
{
    // The card access library is detached from the folder before tracing stops; dir_ is removed
    // only after this body, once the members are destroyed.
    ConfigTraceBrimsel(nullptr);
    log4c_trace_fini();
}

std::vector<std::string> NoltTraceCapture::Lines() const
{
    std::vector<std::string> lines;
    // If the file is missing, the stream fails and an empty list comes back.
    std::ifstream in(logFile_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> NoltTraceCapture::Messages(const std::string& category) const
{
    std::vector<std::string> messages;
    for (const std::string& line : Lines()) {
        // The first nine characters are taken as the layout's prefix. A line of exactly nine
        // characters leaves an empty rest, which then fails the compare.
        if (line.size() < 9) continue;
        const std::string rest = line.substr(9);
        // The category must be followed by a space. For "NOLT", "NOLT open" gives "open", while
        // "NOLTX open" is skipped.
        if (rest.compare(0, category.size() + 1, category + " ") == 0)
            messages.push_back(rest.substr(category.size() + 1));
    }
    return messages;
}

void NoltTraceCapture::Clear()
{
    // The temporary stream opens with trunc and closes at the end of the statement, which leaves
    // the file empty.
    std::ofstream(logFile_, std::ios::binary | std::ios::trunc);
}

bool ContainsRun(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    // This check is needed because std::search with an empty needle returns lines.begin(). For an
    // empty `lines`, that equals end() and would report false.
    if (expected.empty()) return true;
    return std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end();
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool ContainsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    auto at = lines.begin();
    for (const std::string& line : expected) {
        // Each search starts past the previous match, so a repeated expected line needs its own
        // occurrence: {"a","a"} is not found in {"a"}.
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) return false;
        ++at;
    }
    return true;
}

} // namespace cstest
