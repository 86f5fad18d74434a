/*
 * Looks up one key in ini text. ReadIniValue accepts only a regular file within kMaxIniFileSize,
 * reads it whole and hands the text to FindIniValue, which walks it line by line. A section header
 * decides whether the keys after it count, until the next header. The first matching key returns
 * Found; reaching the end returns KeyMissing.
 */
#include "platform/ini_file.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace platform {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string_view Unquote(std::string_view value)
{
    // Quotes are stripped only as a pair of the same character: "x' or a lone " stays as written,
    // while "" gives an empty value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

IniLookup FindIniValue(std::string_view text, std::string_view section, std::string_view key, std::string& value)
{
    const std::string_view wantedSection = Trim(section);
    const std::string_view wantedKey = Trim(key);
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // Consumes the line and its LF; a last line without LF empties the text and ends the loop.
        // A CR before the LF is removed by Trim.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' matches no section, so its keys are skipped until the next
            // valid header names the wanted section.
            inSection =
                close != std::string_view::npos && EqualsIgnoringCase(Trim(line.substr(1, close - 1)), wantedSection);
            continue;
        }
        if (!inSection) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (!EqualsIgnoringCase(Trim(line.substr(0, equals)), wantedKey)) continue;
        value.assign(Unquote(Trim(line.substr(equals + 1))));
        return IniLookup::Found;
    }
    return IniLookup::KeyMissing;
}

IniLookup ReadIniValue(const std::string& path, std::string_view section, std::string_view key, std::string& value)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kMaxIniFileSize)
        return IniLookup::FileMissing;
    std::ifstream file(path, std::ios::binary);
    if (!file) return IniLookup::FileMissing;
    std::ostringstream contents;
    contents << file.rdbuf();
    const std::string text = contents.str();
    // The size is checked again after reading because the file may have grown since stat; a larger
    // file reads as missing rather than in part.
    if (text.size() > kMaxIniFileSize) return IniLookup::FileMissing;
    return FindIniValue(text, section, key, value);
}

} // namespace platform
