/*
 * Exercises DynamicLibrary against the library at TEST_LIBRARY_PATH. It covers loading and symbol
 * lookup, refusal of bare, relative and empty paths, and the error text returned when the file is
 * missing.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

TEST(DynamicLibrary, LoadsByAbsolutePathAndFindsASymbol)
{
    platform::DynamicLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(TEST_LIBRARY_PATH, &error)) << error;
    // Symbol returns an untyped address; the cast assumes the export takes no arguments and
    // returns int.
    auto answer = reinterpret_cast<int (*)()>(library.Symbol("platform_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library.Symbol("no_such_symbol"), nullptr);
    EXPECT_TRUE(library.Close());
    EXPECT_FALSE(library.IsOpen());
    // After Close, lookups give null instead of touching the unloaded library, and a second Close
    // still reports success.
    EXPECT_EQ(library.Symbol("platform_test_answer"), nullptr);
    EXPECT_TRUE(library.Close()) << "nothing loaded: nothing refused";
}

// A bare or relative name would go through the search path: it is refused before any load.
TEST(DynamicLibrary, RefusesRelativeAndEmptyPaths)
{
    for (const char* path : {"libplatform_test_library.so", "./libplatform_test_library.so", ""}) {
        platform::DynamicLibrary library;
        std::string error;
        EXPECT_FALSE(library.Open(path, &error)) << path;
        EXPECT_NE(error.find("not an absolute path"), std::string::npos) << error;
        EXPECT_FALSE(library.IsOpen());
    }
}

TEST(DynamicLibrary, MissingFileFailsWithAReason)
{
    platform::DynamicLibrary library;
    std::string error;
    EXPECT_FALSE(library.Open("/nonexistent/libnothing.so", &error));
    EXPECT_FALSE(error.empty());
}
