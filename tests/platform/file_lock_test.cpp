#include "platform/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

// Two descriptors of one process exclude each other, and the lock fails at once.
TEST(FileLock, TwoDescriptorsOfOneProcessExcludeEachOther)
{
    testsupport::TempDir dir;
    const std::string path = dir.Write("shared.log", "");
    const int first = open(path.c_str(), O_RDWR);
    const int second = open(path.c_str(), O_RDWR);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);

    EXPECT_EQ(platform::TryLockWholeFile(first), 0);
    EXPECT_EQ(platform::TryLockWholeFile(second), EWOULDBLOCK);

    EXPECT_EQ(platform::UnlockWholeFile(first), 0);
    EXPECT_EQ(platform::TryLockWholeFile(second), 0);
    EXPECT_EQ(platform::TryLockWholeFile(first), EWOULDBLOCK);

    // Closing the holder releases its lock (a process-owned lock would survive or vanish wrongly).
    close(second);
    EXPECT_EQ(platform::TryLockWholeFile(first), 0);
    close(first);
}

TEST(FileLock, BadDescriptorReportsTheError)
{
    EXPECT_EQ(platform::TryLockWholeFile(-1), EBADF);
    EXPECT_EQ(platform::UnlockWholeFile(-1), EBADF);
}
