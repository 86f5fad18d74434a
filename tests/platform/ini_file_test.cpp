/*
 * Checks ReadIniValue against one INI text, one table row per rule. The text mixes CRLF and LF
 * endings, comments, duplicate keys, a repeated section and malformed lines. Each lookup answers
 * Found, KeyMissing or FileMissing. The value is written only on Found, which the untouched
 * sentinel proves. The second test shows that a missing file, a directory and a file larger than
 * kMaxIniFileSize all count as FileMissing.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

using platform::IniLookup;

namespace {

// The [general] block repeats General in another case: Late is found only there, while its Path
// loses to the earlier one.
const std::string kIni = "; comment line\r\n"
                         "[General]\r\n"
                         "Path = C:\\data \r\n"
                         "Empty=\r\n"
                         "Quoted = \"  spaced value  \"\r\n"
                         "Single='single'\r\n"
                         "Mismatched=\"half\r\n"
                         "Name=first\r\n"
                         "name=second\r\n"
                         "Latin=d\xE9marr\xE9\r\n"
                         "no equals sign here\r\n"
                         "[ other ]\n"
                         "Path=/other\n"
                         "[general]\n"
                         "Late=from the second block\n"
                         "Path=not this one\n";

struct Case {
    const char* section;
    const char* key;
    IniLookup expected;
    const char* value;
};

} // namespace

// The Windows profile rules, one row per rule.
TEST(IniFile, FollowsTheWindowsProfileRules)
{
    const Case cases[] = {
        {"General", "Path", IniLookup::Found, "C:\\data"},           // blanks trimmed, backslash kept
        {"GENERAL", "PATH", IniLookup::Found, "C:\\data"},           // case-insensitive names
        {"General", "Empty", IniLookup::Found, ""},                  // empty value is not absent
        {"General", "Missing", IniLookup::KeyMissing, ""},           // absent key
        {"General", "Quoted", IniLookup::Found, "  spaced value  "}, // one pair of quotes stripped
        {"General", "Single", IniLookup::Found, "single"},
        {"General", "Mismatched", IniLookup::Found, "\"half"},   // unmatched quote kept
        {"General", "Name", IniLookup::Found, "first"},          // first match wins
        {"General", "Latin", IniLookup::Found, "d\xE9marr\xE9"}, // Latin-1 bytes untouched
        {"other", "Path", IniLookup::Found, "/other"},           // blanks inside brackets
        {"General", "Late", IniLookup::Found, "from the second block"},
        {"Nowhere", "Path", IniLookup::KeyMissing, ""},
        {"General", "no equals sign here", IniLookup::KeyMissing, ""},
    };
    testsupport::TempDir dir;
    const std::string path = dir.Write("test.ini", kIni);
    for (const auto& c : cases) {
        // A sentinel no row expects, so a lookup that writes value when it should not is caught.
        std::string value = "untouched";
        EXPECT_EQ(platform::ReadIniValue(path, c.section, c.key, value), c.expected) << c.section << "/" << c.key;
        if (c.expected == IniLookup::Found)
            EXPECT_EQ(value, c.value) << c.section << "/" << c.key;
        else
            EXPECT_EQ(value, "untouched") << c.section << "/" << c.key;
    }
}

TEST(IniFile, MissingDirectoryOrOversizedFileIsUnreadable)
{
    testsupport::TempDir dir;
    std::string value;
    EXPECT_EQ(platform::ReadIniValue(dir.File("absent.ini"), "a", "b", value), IniLookup::FileMissing);
    // A directory path answers FileMissing too.
    EXPECT_EQ(platform::ReadIniValue(dir.path(), "a", "b", value), IniLookup::FileMissing);
    // The eight bytes of "[a]\nb=1\n" push the file past kMaxIniFileSize, so even its readable
    // entry is refused.
    const std::string big = dir.Write("big.ini", "[a]\nb=1\n" + std::string(platform::kMaxIniFileSize, ';'));
    EXPECT_EQ(platform::ReadIniValue(big, "a", "b", value), IniLookup::FileMissing);
}
