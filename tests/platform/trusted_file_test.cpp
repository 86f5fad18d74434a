// Which files may name or be code the process loads: owned by the process's user or by
// root, writable by nobody else; for a library, its folder too.
#include "platform/trusted_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using platform::FileTrust;

constexpr uid_t kOtherUser = 65534; // nobody

struct TrustRow {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
    bool otherOwner;   // the file belongs to another user (as root only)
    FileTrust file;    // CheckTrustedFile on the file
    FileTrust library; // CheckTrustedLibrary on the file
    const char* reason;
};

const TrustRow kRows[] = {
    {"OwnFile", 0755, 0644, false, FileTrust::Trusted, FileTrust::Trusted, ""},
    {"OwnerOnly", 0700, 0600, false, FileTrust::Trusted, FileTrust::Trusted, ""},
    {"GroupWritableFile", 0755, 0664, false, FileTrust::Refused, FileTrust::Refused, "modifiable par le groupe"},
    {"OthersWritableFile", 0755, 0646, false, FileTrust::Refused, FileTrust::Refused, "modifiable par le groupe"},
    {"GroupWritableFolder", 0775, 0644, false, FileTrust::Trusted, FileTrust::Refused, "modifiable par le groupe"},
    {"OthersWritableFolder", 01777, 0644, false, FileTrust::Trusted, FileTrust::Refused, "modifiable par le groupe"},
    {"AnotherUsersFile", 0755, 0644, true, FileTrust::Refused, FileTrust::Refused, "appartient a un autre utilisateur"},
};

class TrustedFileTest : public ::testing::TestWithParam<TrustRow> {};

TEST_P(TrustedFileTest, OwnerAndWriteRightsDecide)
{
    const TrustRow& row = GetParam();
    if (row.otherOwner && ::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    testsupport::TempDir dir;
    const std::string folder = dir.File("lib");
    std::filesystem::create_directory(folder);
    const std::string file = dir.Write("lib/libmodule.so", "not really a library");
    ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
    if (row.otherOwner) {
        ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);

    std::string reason;
    EXPECT_EQ(platform::CheckTrustedFile(file, reason), row.file) << reason;
    reason.clear();
    EXPECT_EQ(platform::CheckTrustedLibrary(file, reason), row.library) << reason;
    if (row.library == FileTrust::Refused) {
        EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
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

// A library named through a link: the folder of the file it leads to counts too.
TEST(TrustedFile, LinkedLibraryIsJudgedWhereItLeads)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.File("named"));
    std::filesystem::create_directory(dir.File("real"));
    const std::string real = dir.Write("real/libmodule.so.1", "not really a library");
    const std::string named = dir.File("named/libmodule.so");
    std::filesystem::create_symlink(real, named);
    std::string reason;
    EXPECT_EQ(platform::CheckTrustedLibrary(named, reason), FileTrust::Trusted) << reason;
    ASSERT_EQ(::chmod(dir.File("real").c_str(), 0777), 0);
    EXPECT_EQ(platform::CheckTrustedLibrary(named, reason), FileTrust::Refused);
    EXPECT_EQ(reason, dir.File("real") + " est modifiable par le groupe ou par les autres utilisateurs");
}

// A missing file is "none", not a refusal; a folder or a relative path is refused.
TEST(TrustedFile, MissingFolderAndRelativePaths)
{
    testsupport::TempDir dir;
    std::string reason;
    EXPECT_EQ(platform::CheckTrustedFile(dir.File("absent.ini"), reason), FileTrust::Missing);
    EXPECT_EQ(platform::CheckTrustedLibrary(dir.File("absent/libx.so"), reason), FileTrust::Missing);
    EXPECT_EQ(platform::CheckTrustedFile(dir.path(), reason), FileTrust::Refused);
    EXPECT_NE(reason.find("n'est pas un fichier"), std::string::npos) << reason;
    EXPECT_EQ(platform::CheckTrustedLibrary("libx.so", reason), FileTrust::Refused);
    EXPECT_NE(reason.find("n'est pas un chemin absolu"), std::string::npos) << reason;
}

} // namespace
