#include "util/system_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tests/support/temp_dir.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

std::string Expand(const std::string& text, size_t capacity)
{
    std::string buffer(capacity + 8, '\x7F'); // guard bytes after the capacity
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    const size_t length = ExpandEnvVars(buffer.data(), capacity);
    EXPECT_EQ(buffer.substr(capacity, 8), std::string(8, '\x7F')) << "wrote past the capacity";
    EXPECT_EQ(length, std::strlen(buffer.c_str()));
    return buffer.c_str();
}

} // namespace

// ExpandEnvVars replaces each set %NAME% and leaves everything it cannot expand as written.
TEST(ExpandEnvVars, ReplacesKnownNamesAndKeepsTheRest)
{
    ScopedEnv data("LOCALAPPDATA", "/home/u/.local/share");
    ScopedEnv user("USERNAME", "dupont");
    ScopedEnv empty("CORDALIS_EMPTY_VAR", "");
    ScopedEnv unset("CORDALIS_UNSET_VAR", std::nullopt);
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%LOCALAPPDATA%/x", "/home/u/.local/share/x"},
        {"a %USERNAME% b %USERNAME%", "a dupont b dupont"},
        {"%CORDALIS_UNSET_VAR%/x", "%CORDALIS_UNSET_VAR%/x"},
        {"%CORDALIS_EMPTY_VAR%", "%CORDALIS_EMPTY_VAR%"},
        {"50% off", "50% off"},                                             // single percent sign
        {"100%% sure", "100%% sure"},                                       // empty name stays
        {"%CORDALIS_UNSET_VAR%USERNAME%", "%CORDALIS_UNSET_VAR%USERNAME%"}, // scan resumes after the name
        {"%USERNAME%%USERNAME%", "dupontdupont"},
        {"d\xE9marr\xE9 %USERNAME%", "d\xE9marr\xE9 dupont"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Expand(c.text, 261), c.expected) << c.text;
}

// The Windows folder variables expand whatever the case of the name in the path and of
// the one set: "%WINDIR%" of a path and the "windir" of the environment are one folder.
TEST(ExpandEnvVars, FolderVariablesExpandWithoutCase)
{
    ScopedEnv upper("WINDIR", std::nullopt);
    ScopedEnv lower("windir", "/srv/windows");
    ScopedEnv publicUpper("PUBLIC", std::nullopt);
    ScopedEnv publicMixed("Public", "/srv/public");
    EXPECT_EQ(Expand("%WINDIR%/mirdal.ini", 261), "/srv/windows/mirdal.ini");
    EXPECT_EQ(Expand("%windir%/system32", 261), "/srv/windows/system32");
    EXPECT_EQ(Expand("%PUBLIC%/cordalis", 261), "/srv/public/cordalis");
    char value[64];
    ASSERT_EQ(GetEnvVar("WinDir", value, sizeof value), UTIL_OK);
    EXPECT_STREQ(value, "/srv/windows");
}

// A value that would not fit leaves its name in place, and the expansion goes on with the rest.
TEST(ExpandEnvVars, KeepsNamesWhoseValueWouldOverflowTheBuffer)
{
    ScopedEnv longValue("CORDALIS_LONG", std::string(30, 'L'));
    ScopedEnv shortValue("CORDALIS_SHORT", "s");
    // The long value with the rest of the text needs 47 bytes of 40; "s" fits.
    EXPECT_EQ(Expand("%CORDALIS_LONG%-%CORDALIS_SHORT%", 40), "%CORDALIS_LONG%-s");
    // The rest of the text counts too: 30 + 5 characters and the terminator need 36 bytes.
    EXPECT_EQ(Expand("%CORDALIS_LONG%xxxxx", 35), "%CORDALIS_LONG%xxxxx");
    EXPECT_EQ(Expand("%CORDALIS_LONG%xxxxx", 36), std::string(30, 'L') + "xxxxx");
    // Exactly filling the buffer (30 characters and the terminator in 31 bytes) is allowed.
    EXPECT_EQ(Expand("%CORDALIS_LONG%", 31), std::string(30, 'L'));
    EXPECT_EQ(Expand("%CORDALIS_LONG%", 30), "%CORDALIS_LONG%");
}

// Names of 260 characters or more and values of 260 or more are never substituted.
TEST(ExpandEnvVars, LeavesOverlongNamesAndValues)
{
    const std::string longName(260, 'N');
    ScopedEnv named(longName, "v");
    ScopedEnv bigValue("CORDALIS_BIG", std::string(260, 'v'));
    const std::string text = "%" + longName + "%";
    EXPECT_EQ(Expand(text, 1000), text);
    EXPECT_EQ(Expand("%CORDALIS_BIG%", 1000), "%CORDALIS_BIG%");
}

// Null text, zero capacity and a text without a terminator inside the buffer change nothing.
TEST(ExpandEnvVars, IgnoresUnusableBuffers)
{
    EXPECT_EQ(ExpandEnvVars(nullptr, 10), 0u);
    char text[4] = {'%', 'A', '%', 'B'};
    EXPECT_EQ(ExpandEnvVars(text, 0), 0u);
    EXPECT_EQ(ExpandEnvVars(text, sizeof text), sizeof text);
    EXPECT_EQ(std::string(text, 4), "%A%B");
}

// GetEnvVar gives 0 only for a set, non-empty value that fits its buffer.
TEST(GetEnvVar, FoundOnlyForNonEmptyValuesThatFit)
{
    ScopedEnv set("CORDALIS_VAR", "value");
    ScopedEnv empty("CORDALIS_EMPTY_VAR", "");
    ScopedEnv unset("CORDALIS_UNSET_VAR", std::nullopt);
    char buffer[16] = "junk";
    EXPECT_EQ(GetEnvVar("CORDALIS_VAR", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "value");
    EXPECT_EQ(GetEnvVar("CORDALIS_EMPTY_VAR", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetEnvVar("CORDALIS_UNSET_VAR", buffer, sizeof buffer), 1);
    EXPECT_EQ(GetEnvVar(nullptr, buffer, sizeof buffer), 1);
    char small[5];
    EXPECT_EQ(GetEnvVar("CORDALIS_VAR", small, sizeof small), 1); // "value" needs 6 bytes
    EXPECT_STREQ(small, "");
}

// Folder variables that are unset still resolve, to their Linux defaults.
TEST(GetEnvVar, FolderVariablesHaveDefaults)
{
    ScopedEnv unset("LOCALAPPDATA", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
    char buffer[64];
    EXPECT_EQ(GetEnvVar("LOCALAPPDATA", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "/xdg/data");
}

// ReadIniString: 0 whenever at least one character comes back (value or default), else 1541.
TEST(ReadIniString, AnswersValueOrDefaultWithItsCode)
{
    TempDir dir;
    const std::string path = dir.Write("conf.ini", "[COMMUN]\r\n"
                                                   "RepertoireTravail = C:\\travail \r\n"
                                                   "Vide=\r\n"
                                                   "Cite=\"  entre guillemets \"\r\n"
                                                   "[Autre]\n"
                                                   "Cle=autre\n");
    const std::string missingFile = dir.File("absent.ini");
    struct Case {
        const char* name;
        std::string file;
        const char* section;
        const char* key;
        const char* defaultValue;
        uint16_t expectedCode;
        const char* expectedText;
    } cases[] = {
        {"value", path, "COMMUN", "RepertoireTravail", "", 0, "C:\\travail"},
        {"names without case", path, "commun", "REPERTOIRETRAVAIL", "", 0, "C:\\travail"},
        {"quotes stripped", path, "COMMUN", "Cite", "", 0, "  entre guillemets "},
        {"LF lines", path, "autre", "cle", "", 0, "autre"},
        {"empty value, default not used", path, "COMMUN", "Vide", "def", UTIL_ERR_INI_VALUE, ""},
        {"absent key, default", path, "COMMUN", "Absente", "def", 0, "def"},
        {"absent key, empty default", path, "COMMUN", "Absente", "", UTIL_ERR_INI_VALUE, ""},
        {"absent key, null default", path, "COMMUN", "Absente", nullptr, UTIL_ERR_INI_VALUE, ""},
        {"absent section", path, "Nulle", "Cle", "def", 0, "def"},
        {"absent file, default", missingFile, "COMMUN", "RepertoireTravail", "def", 0, "def"},
        {"absent file, empty default", missingFile, "COMMUN", "RepertoireTravail", "", UTIL_ERR_INI_VALUE, ""},
    };
    for (const auto& c : cases) {
        char out[64] = "junk";
        EXPECT_EQ(ReadIniString(c.file.c_str(), c.section, c.key, c.defaultValue, sizeof out, out), c.expectedCode)
            << c.name;
        EXPECT_STREQ(out, c.expectedText) << c.name;
    }
}

// A value longer than the output is cut to size - 1 characters and terminated.
TEST(ReadIniString, CutsToTheOutputSize)
{
    TempDir dir;
    const std::string path = dir.Write("conf.ini", "[S]\nK=abcdefgh\n");
    char out[6];
    EXPECT_EQ(ReadIniString(path.c_str(), "S", "K", "", sizeof out, out), 0);
    EXPECT_STREQ(out, "abcde");
    char one[1] = {'x'};
    EXPECT_EQ(ReadIniString(path.c_str(), "S", "K", "", sizeof one, one), UTIL_ERR_INI_VALUE);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(ReadIniString(path.c_str(), "S", "K", "", 0, one), UTIL_ERR_INI_VALUE);
}

// With a directory, only its part up to the last "/" is used; the path is given back either way.
TEST(GetFileBesideModule, LooksInTheGivenDirectory)
{
    TempDir dir;
    dir.Write("cfg/mirdal.ini", "[COMMUN]\n");
    const std::string cfg = dir.path() + "/cfg/";
    char out[UTIL_MAX_PATH + 1];

    EXPECT_EQ(GetFileBesideModule(cfg.c_str(), "mirdal.ini", nullptr, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), cfg + "mirdal.ini");

    // Without the final "/", the last component is dropped: it looks in the parent.
    const std::string noSlash = dir.path() + "/cfg";
    EXPECT_EQ(GetFileBesideModule(noSlash.c_str(), "mirdal.ini", nullptr, out, sizeof out), UTIL_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(std::string(out), dir.path() + "/mirdal.ini");

    EXPECT_EQ(GetFileBesideModule(cfg.c_str(), "absent.ini", nullptr, out, sizeof out), UTIL_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(std::string(out), cfg + "absent.ini");

    // A directory by that name does not count as the file.
    EXPECT_EQ(GetFileBesideModule((dir.path() + "/").c_str(), "cfg", nullptr, out, sizeof out),
              UTIL_ERR_FILE_NOT_FOUND);
}

// A path that would not fit its buffer or UTIL_MAX_PATH is refused with an empty output.
TEST(GetFileBesideModule, RefusesPathsThatDoNotFit)
{
    char out[UTIL_MAX_PATH + 1];
    const std::string longDir = "/" + std::string(UTIL_MAX_PATH, 'd'); // 261 characters
    EXPECT_EQ(GetFileBesideModule(longDir.c_str(), "f.ini", nullptr, out, sizeof out), UTIL_ERR_FILE_NOT_FOUND);
    EXPECT_STREQ(out, "");
    const std::string dir = "/" + std::string(250, 'd') + "/"; // 252 + 9 = 261 > 260
    EXPECT_EQ(GetFileBesideModule(dir.c_str(), "12345.ini", nullptr, out, sizeof out), UTIL_ERR_FILE_NOT_FOUND);
    EXPECT_STREQ(out, "");
    char small[8];
    EXPECT_EQ(GetFileBesideModule("/etc/", "hostname", nullptr, small, sizeof small), UTIL_ERR_FILE_NOT_FOUND);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(GetFileBesideModule("/etc/", nullptr, nullptr, out, sizeof out), 1);
}

// Without a directory the file is looked for beside the module that holds the given address.
TEST(GetFileBesideModule, LooksBesideTheModule)
{
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::string name = "beside-module-" + std::to_string(getpid()) + ".ini";
    const std::filesystem::path beside = program.parent_path() / name;
    char out[UTIL_MAX_PATH + 1];

    EXPECT_EQ(GetFileBesideModule(nullptr, name.c_str(), reinterpret_cast<const void*>(&GetFileBesideModule), out,
                                  sizeof out),
              UTIL_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(std::string(out), beside.string());

    {
        std::ofstream(beside) << "[S]\n";
    }
    EXPECT_EQ(GetFileBesideModule("", name.c_str(), nullptr, out, sizeof out), 0); // empty dir: main program
    EXPECT_EQ(std::string(out), beside.string());
    std::filesystem::remove(beside);
}

// An address outside every loaded module has no module path.
TEST(GetFileBesideModule, ModulePathUnavailable)
{
    int onTheStack = 0;
    char out[UTIL_MAX_PATH + 1];
    EXPECT_EQ(GetFileBesideModule(nullptr, "x.ini", &onTheStack, out, sizeof out), UTIL_ERR_MODULE_PATH);
}
