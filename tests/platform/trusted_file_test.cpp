// Which files may name or be code the process loads: owned by the process's user or by
// root, writable by nobody else; for a resolved path, every folder on its way too.
#include "platform/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using platform::FileTrust;

constexpr uid_t kOtherUser = 65534; // nobody

std::string Canonical(const std::string& path)
{
    return std::filesystem::canonical(path).string();
}

struct TrustRow {
    const char* name;
    mode_t topMode;    // the temporary folder, which holds the folder above
    mode_t aboveMode;  // the folder above the file's folder
    mode_t folderMode; // the file's own folder
    mode_t fileMode;
    const char* givenAway; // "file" or "above": that one belongs to another user (as root only)
    FileTrust file;        // CheckTrustedFile on the file
    FileTrust resolved;    // ResolveTrustedPath on the file
    const char* reason;    // the refused entry (relative to the temporary folder) and why
};

const TrustRow kRows[] = {
    {"OwnFile", 0700, 0755, 0755, 0644, "", FileTrust::Trusted, FileTrust::Trusted, ""},
    {"OwnerOnly", 0700, 0700, 0700, 0600, "", FileTrust::Trusted, FileTrust::Trusted, ""},
    {"GroupWritableFile", 0700, 0755, 0755, 0664, "", FileTrust::Refused, FileTrust::Refused,
     "/above/lib/libmodule.so est modifiable par le groupe ou par les autres utilisateurs"},
    {"OthersWritableFile", 0700, 0755, 0755, 0646, "", FileTrust::Refused, FileTrust::Refused,
     "/above/lib/libmodule.so est modifiable par le groupe ou par les autres utilisateurs"},
    {"GroupWritableFolder", 0700, 0755, 0775, 0644, "", FileTrust::Trusted, FileTrust::Refused,
     "/above/lib est modifiable par le groupe ou par les autres utilisateurs"},
    // In its own folder even a sticky bit is not enough: others could add a library
    // beside it that the module loads.
    {"StickyOwnFolder", 0700, 0755, 01777, 0644, "", FileTrust::Trusted, FileTrust::Refused,
     "/above/lib est modifiable par le groupe ou par les autres utilisateurs"},
    {"OthersWritableFolderAbove", 0700, 0777, 0755, 0644, "", FileTrust::Trusted, FileTrust::Refused,
     "/above est modifiable par le groupe ou par les autres utilisateurs"},
    {"GroupWritableFolderAbove", 0700, 0775, 0755, 0644, "", FileTrust::Trusted, FileTrust::Refused,
     "/above est modifiable par le groupe ou par les autres utilisateurs"},
    // Every folder up to / counts, not only the nearest ones: the temporary folder itself.
    {"OthersWritableFolderFurtherUp", 0777, 0755, 0755, 0644, "", FileTrust::Trusted, FileTrust::Refused,
     " est modifiable par le groupe ou par les autres utilisateurs"},
    {"StickyFolderAbove", 0700, 01777, 0755, 0644, "", FileTrust::Trusted, FileTrust::Trusted, ""},
    {"AnotherUsersFile", 0700, 0755, 0755, 0644, "file", FileTrust::Refused, FileTrust::Refused,
     "/above/lib/libmodule.so appartient a un autre utilisateur (uid 65534)"},
    {"AnotherUsersFolderAbove", 0700, 0755, 0755, 0644, "above", FileTrust::Trusted, FileTrust::Refused,
     "/above appartient a un autre utilisateur (uid 65534)"},
};

class TrustedFileTest : public ::testing::TestWithParam<TrustRow> {};

TEST_P(TrustedFileTest, OwnerAndWriteRightsDecide)
{
    const TrustRow& row = GetParam();
    const std::string givenAway = row.givenAway;
    if (!givenAway.empty() && ::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    testsupport::TempDir dir;
    const std::string above = dir.File("above");
    const std::string folder = dir.File("above/lib");
    std::filesystem::create_directories(folder);
    const std::string file = dir.Write("above/lib/libmodule.so", "not really a library");
    ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
    ASSERT_EQ(::chmod(above.c_str(), row.aboveMode), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), row.topMode), 0);
    if (givenAway == "file") {
        ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    }
    if (givenAway == "above") {
        ASSERT_EQ(::chown(above.c_str(), kOtherUser, kOtherUser), 0);
    }

    std::string reason;
    EXPECT_EQ(platform::CheckTrustedFile(file, reason), row.file) << reason;
    reason.clear();
    std::string resolved;
    EXPECT_EQ(platform::ResolveTrustedPath(file, resolved, reason), row.resolved) << reason;
    EXPECT_EQ(resolved, Canonical(file));
    if (row.resolved == FileTrust::Refused) {
        EXPECT_EQ(reason, Canonical(dir.path()) + row.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Rights, TrustedFileTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Root's files are trusted whoever runs: the system's own libraries belong to root.
TEST(TrustedFile, RootsFileIsTrusted)
{
    std::string reason;
    EXPECT_EQ(platform::CheckTrustedFile("/etc/passwd", reason), FileTrust::Trusted) << reason;
}

// The tests' own doubles are loaded from the build tree: its folders must pass, as a
// checkout owned by its user (or root, in CI) and not writable by others does.
TEST(TrustedFile, TheBuildTreesLibrariesAreTrusted)
{
    std::string resolved;
    std::string reason;
    EXPECT_EQ(platform::ResolveTrustedPath(TEST_LIBRARY_PATH, resolved, reason), FileTrust::Trusted)
        << reason << " (a build tree that group or others may write cannot hold the tests' libraries)";
}

// A path through links is resolved once: the file and folders that count are those it
// leads to, and the answer names them; the link's own folder no longer matters.
TEST(TrustedFile, ALinkedPathIsJudgedWhereItLeads)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.File("named"));
    std::filesystem::create_directories(dir.File("vendor/lib"));
    const std::string real = dir.Write("vendor/lib/libmodule.so.1", "not really a library");
    const std::string named = dir.File("named/libmodule.so");
    std::filesystem::create_symlink(real, named);
    std::filesystem::create_directory_symlink(dir.File("vendor"), dir.File("current"));

    std::string resolved;
    std::string reason;
    ASSERT_EQ(::chmod(dir.File("named").c_str(), 0777), 0);
    EXPECT_EQ(platform::ResolveTrustedPath(named, resolved, reason), FileTrust::Trusted) << reason;
    EXPECT_EQ(resolved, Canonical(real));
    EXPECT_EQ(platform::ResolveTrustedPath(dir.File("current/lib/libmodule.so.1"), resolved, reason),
              FileTrust::Trusted)
        << reason;
    EXPECT_EQ(resolved, Canonical(real));

    ASSERT_EQ(::chmod(dir.File("vendor").c_str(), 0777), 0);
    EXPECT_EQ(platform::ResolveTrustedPath(named, resolved, reason), FileTrust::Refused);
    EXPECT_EQ(reason, Canonical(dir.File("vendor")) + " est modifiable par le groupe ou par les autres utilisateurs");
}

// A missing file is "none", not a refusal; a folder, a FIFO or a relative path is refused.
TEST(TrustedFile, MissingFolderFifoAndRelativePaths)
{
    testsupport::TempDir dir;
    std::string reason;
    std::string resolved;
    EXPECT_EQ(platform::CheckTrustedFile(dir.File("absent.ini"), reason), FileTrust::Missing);
    EXPECT_EQ(platform::ResolveTrustedPath(dir.File("absent/libx.so"), resolved, reason), FileTrust::Missing);
    EXPECT_EQ(resolved, "");
    EXPECT_EQ(platform::CheckTrustedFile(dir.path(), reason), FileTrust::Refused);
    EXPECT_NE(reason.find("n'est pas un fichier"), std::string::npos) << reason;
    EXPECT_EQ(platform::ResolveTrustedPath(dir.path(), resolved, reason), FileTrust::Refused);
    EXPECT_NE(reason.find("n'est pas un fichier"), std::string::npos) << reason;
    // Nobody writes into it: the check answers at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    EXPECT_EQ(platform::CheckTrustedFile(dir.File("fifo"), reason), FileTrust::Refused);
    EXPECT_NE(reason.find("n'est pas un fichier"), std::string::npos) << reason;
    EXPECT_EQ(platform::ResolveTrustedPath("libx.so", resolved, reason), FileTrust::Refused);
    EXPECT_NE(reason.find("n'est pas un chemin absolu"), std::string::npos) << reason;
}

// The descriptor's own file is judged, whatever its name leads to afterwards.
TEST(TrustedFile, TheDescriptorIsJudged)
{
    testsupport::TempDir dir;
    const std::string file = dir.Write("settings.ini", "[zelmor]\n");
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::rename(dir.Write("other.ini", "").c_str(), file.c_str()), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    std::string reason;
    EXPECT_EQ(platform::CheckTrustedDescriptor(descriptor, file, reason), FileTrust::Trusted) << reason;
    ASSERT_EQ(::fchmod(descriptor, 0620), 0);
    EXPECT_EQ(platform::CheckTrustedDescriptor(descriptor, file, reason), FileTrust::Refused);
    EXPECT_EQ(reason, file + " est modifiable par le groupe ou par les autres utilisateurs");
    ::close(descriptor);
}

} // namespace
