// An outside library named by a setting is checked and loaded as one file: the path
// resolved once, every folder on its way checked, the resolved path loaded.
#include "platform/trusted_library.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/link_flip.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::LibraryLoad;

std::string Canonical(const std::string& path)
{
    return std::filesystem::canonical(path).string();
}

int Answer(const platform::DynamicLibrary& library, const char* name)
{
    auto answer = reinterpret_cast<int (*)()>(library.Symbol(name));
    return answer ? answer() : -1;
}

TEST(TrustedLibrary, LoadsTheResolvedPathAndNamesIt)
{
    platform::DynamicLibrary library;
    const platform::TrustedLoad load = platform::LoadTrustedLibrary(TEST_LIBRARY_PATH, library);
    ASSERT_EQ(load.result, LibraryLoad::Loaded) << load.reason;
    EXPECT_EQ(load.resolved, Canonical(TEST_LIBRARY_PATH));
    EXPECT_EQ(Answer(library, "platform_test_answer"), 42);
}

// A folder above the library that others may write (and that is not sticky) lets them
// rename the library's folder away and put their own in its place: nothing is loaded.
TEST(TrustedLibrary, AFolderAboveOthersMayWriteRefusesTheLoad)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.File("opt/vendor"));
    const std::string copy = dir.File("opt/vendor/libmodule.so");
    std::filesystem::copy_file(TEST_LIBRARY_PATH, copy);
    ASSERT_EQ(::chmod(dir.File("opt").c_str(), 0777), 0);
    platform::DynamicLibrary library;
    const platform::TrustedLoad load = platform::LoadTrustedLibrary(copy, library);
    EXPECT_EQ(load.result, LibraryLoad::Refused);
    EXPECT_EQ(load.reason, Canonical(dir.File("opt")) + " est modifiable par le groupe ou par les autres utilisateurs");
    EXPECT_FALSE(library.IsOpen());

    // The same folder with the sticky bit, as /tmp: nobody can move another's entry.
    ASSERT_EQ(::chmod(dir.File("opt").c_str(), 01777), 0);
    EXPECT_EQ(platform::LoadTrustedLibrary(copy, library).result, LibraryLoad::Loaded);
    EXPECT_EQ(Answer(library, "platform_test_answer"), 42);
}

// A link flipped between the check and the load changes nothing: the file checked is the
// file loaded.
TEST(TrustedLibrary, ALinkFlippedAfterTheCheckIsNotFollowed)
{
    testsupport::TempDir dir;
    const testsupport::FlippableLink flippable =
        testsupport::MakeFlippableLink(dir.path(), "libmodule.so", TEST_LIBRARY_PATH, TEST_ORIGIN_LIBRARY_PATH);
    const std::string& trusted = flippable.trusted;
    const std::string& link = flippable.link;

    platform::DynamicLibrary library;
    platform::TrustedLoad load;
    {
        testsupport::LinkFlipDuringLoad flip(link, flippable.planted);
        load = platform::LoadTrustedLibrary(link, library);
        EXPECT_TRUE(flip.Flipped());
    }
    ASSERT_EQ(load.result, LibraryLoad::Loaded) << load.reason;
    EXPECT_EQ(load.resolved, Canonical(trusted));
    EXPECT_EQ(Answer(library, "platform_test_answer"), 42);
    EXPECT_EQ(library.Symbol("platform_test_origin_answer"), nullptr);
}

// A vendor's module that finds its own libraries through $ORIGIN, named through a link
// from another folder, still finds them: $ORIGIN is the folder of the file loaded.
TEST(TrustedLibrary, AModuleFindsItsOwnLibrariesThroughOrigin)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.File("vendor"));
    std::filesystem::create_directories(dir.File("named"));
    const std::string module = dir.File("vendor/libvendor.so");
    std::filesystem::copy_file(TEST_ORIGIN_LIBRARY_PATH, module);
    std::filesystem::copy_file(TEST_DEPENDENCY_LIBRARY_PATH,
                               dir.File("vendor/") +
                                   std::filesystem::path(TEST_DEPENDENCY_LIBRARY_PATH).filename().string());
    std::filesystem::create_symlink(module, dir.File("named/libvendor.so"));
    platform::DynamicLibrary library;
    const platform::TrustedLoad load = platform::LoadTrustedLibrary(dir.File("named/libvendor.so"), library);
    ASSERT_EQ(load.result, LibraryLoad::Loaded) << load.reason;
    EXPECT_EQ(Answer(library, "platform_test_origin_answer"), 42);
}

// A missing file is "none"; one the system cannot load is told apart from a refusal.
TEST(TrustedLibrary, MissingAndUnloadableFiles)
{
    testsupport::TempDir dir;
    platform::DynamicLibrary library;
    EXPECT_EQ(platform::LoadTrustedLibrary(dir.File("absent.so"), library).result, LibraryLoad::Missing);
    const platform::TrustedLoad load =
        platform::LoadTrustedLibrary(dir.Write("libtext.so", "not really a library"), library);
    EXPECT_EQ(load.result, LibraryLoad::Failed);
    EXPECT_FALSE(load.reason.empty());
    EXPECT_FALSE(library.IsOpen());
}

} // namespace
