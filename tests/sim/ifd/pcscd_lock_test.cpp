// The test harness's hold on the machine's simulated pcscd: it waits for another holder
// only so long and then names it, writes its own PID once it holds the lock, holds it
// once per process (and one file only), and uses no file planted in its place.
#include "tests/sim/ifd/pcscd_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using sim::ifd::HoldPcscdLock;
using sim::ifd::ReleasePcscdLock;
using testsupport::ReadFile;
using testsupport::TempDir;

// Another holder: its own open file, locked, with its PID written.
class OtherHolder {
public:
    OtherHolder(const std::string& path, const std::string& pid) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644))
    {
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(::pwrite(fd_, pid.data(), pid.size(), 0), static_cast<ssize_t>(pid.size()));
    }
    ~OtherHolder() { ::close(fd_); }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;

private:
    int fd_;
};

bool LockedElsewhere(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

// Each case starts with this process holding no lock, whatever ran before it.
class PcscdLock : public ::testing::Test {
protected:
    void SetUp() override { ReleasePcscdLock(); }
    void TearDown() override { ReleasePcscdLock(); }
};

TEST_F(PcscdLock, AHeldLockIsWaitedForOnlySoLongThenItsHolderIsNamed)
{
    const TempDir dir;
    const std::string path = dir.File("pcscd.lock");
    const OtherHolder other(path, "4242\n");
    try {
        HoldPcscdLock(std::chrono::seconds(1), path);
        FAIL() << "the lock was taken while another held it";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the machine's simulated pcscd is held by process 4242 (" + path + ") after 1 s of waiting");
    }
    EXPECT_EQ(ReadFile(path), "4242\n");
}

TEST_F(PcscdLock, AReleasedLockIsTakenWithThisProcesssPidAndKept)
{
    const TempDir dir;
    const std::string path = dir.File("pcscd.lock");
    {
        const OtherHolder other(path, "4242\n");
    }
    HoldPcscdLock(std::chrono::seconds(1), path);
    EXPECT_EQ(ReadFile(path), std::to_string(::getpid()) + "\n");
    EXPECT_TRUE(LockedElsewhere(path));
    // A second hold on the same file does not wait for itself.
    const auto start = std::chrono::steady_clock::now();
    HoldPcscdLock(std::chrono::seconds(5), path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(LockedElsewhere(path));
}

TEST_F(PcscdLock, AHoldOnAnotherFileIsRefusedAndTheFirstKept)
{
    const TempDir dir;
    const std::string first = dir.File("first.lock");
    const std::string second = dir.File("second.lock");
    HoldPcscdLock(std::chrono::seconds(1), first);
    try {
        HoldPcscdLock(std::chrono::seconds(1), second);
        FAIL() << "a second file was taken as held";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "this process holds the simulated pcscd's lock " + first + ", not " + second);
    }
    EXPECT_TRUE(LockedElsewhere(first));
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(PcscdLock, ALinkInThePlaceOfTheFileIsRefusedAndLeftAlone)
{
    const TempDir dir;
    const std::string target = dir.Write("target", "keep me\n");
    const std::string path = dir.File("pcscd.lock");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_THROW(HoldPcscdLock(std::chrono::seconds(1), path), std::runtime_error);
    EXPECT_EQ(ReadFile(target), "keep me\n");
    EXPECT_FALSE(LockedElsewhere(target));
}

} // namespace
