// Reading one value of an ini file with the rules of the Windows profile functions.
//
// - section and key names compare without regard to case (ASCII letters);
// - the first matching key in file order wins;
// - blanks around names and values are stripped, then one pair of matching single or
//   double quotes around the value;
// - lines may end in CRLF or LF; bytes are taken as they are (Latin-1 stays Latin-1);
// - lines starting with ';' or '#' are comments; a line without '=' is ignored;
// - a key that is present with an empty value is told apart from an absent key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class IniLookup {
    Found,       // the key is present; its value (possibly empty) is given
    KeyMissing,  // the file was read but has no such key in such a section
    FileMissing, // the file cannot be opened, is not a regular file, or is too large
};

// Files larger than this are refused as unreadable rather than read in part.
inline constexpr std::size_t kMaxIniFileSize = 1024 * 1024;

// Looks `key` up in `section` of the ini file at `path`; on Found, `value` receives it.
IniLookup ReadIniValue(const std::string& path, std::string_view section, std::string_view key, std::string& value);

// The same lookup over ini text already in memory (never FileMissing).
IniLookup FindIniValue(std::string_view text, std::string_view section, std::string_view key, std::string& value);

} // namespace platform
