/*
 * Writes a log4c configuration in which each category logs at one priority to its own stream
 * appender, named by the log file path. All categories are written first, then one appender per
 * category, so each category's lines land in logDir/<category>.log.
 */
#include "tests/service/support/trace_config.h"

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

const std::vector<std::string> kSevenCategories = {"MAIN", "ZELMOR",  "ZELMORNS", "NATIVEMESSAGING",
                                                   "NOLT", "BRIMSEL", "BRIMPCSC"};

std::string CategoryLog(const std::string& logDir, const std::string& category)
{
    return logDir + "/" + category + ".log";
}

std::string WriteServiceTraceConfig(const std::string& dir, const std::string& logDir, const std::string& priority,
                                    const std::vector<std::string>& categories)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<log4c>\n"
                      "  <config><bufsize>0</bufsize><debug level=\"0\"/><nocleanup>0</nocleanup>"
                      "<reread>1</reread></config>\n";
    for (const auto& category : categories)
        xml += "  <category name=\"" + category + "\" priority=\"" + priority + "\" appender=\"" +
               CategoryLog(logDir, category) + "\"/>\n";
    for (const auto& category : categories)
        xml += "  <appender name=\"" + CategoryLog(logDir, category) + "\" type=\"stream\" layout=\"basic\"/>\n";
    xml += "</log4c>\n";
    const std::string path = dir + "/log4crc.xml";
    // Only the configuration folder is created here, not the log folder. Truncation replaces any
    // earlier file, and a write failure throws rather than leaving a test on an old configuration.
    std::filesystem::create_directories(dir);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << xml;
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

} // namespace testsupport
