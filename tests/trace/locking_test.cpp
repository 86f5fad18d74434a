#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "platform/dynamic_library.h"
#include "platform/file_lock.h"
#include "tests/trace/trace_fixture.h"

namespace {

const std::vector<unsigned> kFullSchedule = {5, 10, 20, 40, 80, 160, 320, 640, 1280};

class LockingTest : public TraceTest {
protected:
    void Start()
    {
        WriteConfig("<log4c><category name=\"MAIN\" priority=\"DEBUG\" appender=\"" + dir_.File("shared.log") +
                    "\"/></log4c>");
        ASSERT_EQ(log4c_trace_init(dir_.path().c_str(), nullptr), 0);
    }
    // Another descriptor on `path` holding the whole-file lock.
    int HoldLock(const std::string& path)
    {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(platform::TryLockWholeFile(fd), 0);
        return fd;
    }
    // Counts the lines; every one must be a whole line of the expected form.
    // A whole line: "DEBUG    MAIN ", one of the writers' names, a blank, a number, the filler.
    static bool IsWholeLine(const std::string& text, const std::vector<std::string>& writers, const std::string& filler)
    {
        const std::string head = "DEBUG    MAIN ";
        if (text.rfind(head, 0) != 0) return false;
        for (const std::string& writer : writers) {
            const std::string start = head + writer + " ";
            if (text.rfind(start, 0) != 0) continue;
            std::size_t i = start.size();
            const std::size_t digits = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            if (i > digits && text.compare(i, std::string::npos, filler) == 0) return true;
        }
        return false;
    }
    static std::size_t CountWholeLines(const std::string& contents, const std::vector<std::string>& writers,
                                       const std::string& filler)
    {
        std::istringstream in(contents);
        std::string text;
        std::size_t count = 0;
        while (std::getline(in, text)) {
            EXPECT_TRUE(IsWholeLine(text, writers, filler)) << text;
            ++count;
        }
        EXPECT_TRUE(contents.empty() || contents.back() == '\n');
        return count;
    }
};

} // namespace

// A lock held by another descriptor of this process makes the line wait 5, 10, 20 ms ... until it is free.
TEST_F(LockingTest, AppendWaitsForALockHeldByAnotherDescriptor)
{
    Start();
    const int holder = HoldLock(dir_.File("shared.log"));
    platform::SetSleepForTests([&](unsigned ms) {
        sleeps_.push_back(ms);
        if (sleeps_.size() == 3) platform::UnlockWholeFile(holder);
    });
    Debug("MAIN", "after the wait");
    close(holder);
    EXPECT_EQ(sleeps_, (std::vector<unsigned>{5, 10, 20}));
    EXPECT_EQ(Read("shared.log"), "DEBUG    MAIN after the wait\n");
}

// After the last of nine waits (2555 ms in all) the line is written without the lock.
TEST_F(LockingTest, AppendWritesUnlockedAfterTheLastWait)
{
    Start();
    const int holder = HoldLock(dir_.File("shared.log"));
    Debug("MAIN", "written anyway");
    close(holder);
    EXPECT_EQ(sleeps_, kFullSchedule);
    EXPECT_EQ(Read("shared.log"), "DEBUG    MAIN written anyway\n");
}

// The configuration path is recorded under the same lock and schedule.
TEST_F(LockingTest, PathRecordWaitsForTheLockToo)
{
    Start();
    const int holder = HoldLock(LoggerFile("trace_paths.conf"));
    dir_.Write("cordalis/logger/trace_level.conf", "7");
    Debug("MAIN", "x");
    close(holder);
    EXPECT_EQ(sleeps_, kFullSchedule);
    EXPECT_EQ(testsupport::ReadFile(LoggerFile("trace_paths.conf")), ConfigPath() + "\n");
}

// Several processes appending to one file leave only whole lines.
TEST_F(LockingTest, ProcessesAppendWholeLines)
{
    Start();
    constexpr int kChildren = 4;
    constexpr int kLines = 150;
    const std::string filler(300, '.');
    std::vector<pid_t> children;
    for (int child = 0; child < kChildren; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int line = 0; line < kLines; ++line)
                Debug("MAIN", ("child" + std::to_string(child) + " " + std::to_string(line) + filler).c_str());
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(CountWholeLines(Read("shared.log"), {"child0", "child1", "child2", "child3"}, filler),
              static_cast<std::size_t>(kChildren * kLines));
}

namespace {

std::atomic<int> secondCopySleeps{0};
void CountSecondCopySleep(unsigned)
{
    ++secondCopySleeps;
}

struct SecondCopy {
    platform::DynamicLibrary library;
    int (*init)(const char*, const char*) = nullptr;
    int (*fini)() = nullptr;
    int (*isActive)() = nullptr;
    void (*debug)(const char*, const char*) = nullptr;
    void (*setSleep)(void (*)(unsigned)) = nullptr;

    bool Load()
    {
        std::string error;
        if (!library.Open(TRACE_SECOND_COPY_PATH, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        init = reinterpret_cast<decltype(init)>(library.Symbol("second_copy_init"));
        fini = reinterpret_cast<decltype(fini)>(library.Symbol("second_copy_fini"));
        isActive = reinterpret_cast<decltype(isActive)>(library.Symbol("second_copy_is_active"));
        debug = reinterpret_cast<decltype(debug)>(library.Symbol("second_copy_debug"));
        setSleep = reinterpret_cast<decltype(setSleep)>(library.Symbol("second_copy_set_sleep"));
        return init && fini && isActive && debug && setSleep;
    }
};

} // namespace

// A second copy of the library in the process has its own state: its init does not see ours.
TEST_F(LockingTest, SecondCopyKeepsItsOwnState)
{
    Start();
    SecondCopy second;
    ASSERT_TRUE(second.Load());
    testsupport::TempDir empty;
    EXPECT_EQ(second.init(empty.path().c_str(), nullptr), 1); // disabled there ...
    EXPECT_EQ(second.isActive(), 0);
    EXPECT_EQ(log4c_trace_is_active(), 1); // ... and still on here
    Debug("MAIN", "from the first copy");
    second.debug("MAIN", "not from the disabled second copy");
    second.fini();
    EXPECT_EQ(Read("shared.log"), "DEBUG    MAIN from the first copy\n");
}

// The second copy waits for a file lock like the first: copies keep apart through the file.
TEST_F(LockingTest, SecondCopyWaitsForTheFileLock)
{
    Start();
    SecondCopy second;
    ASSERT_TRUE(second.Load());
    secondCopySleeps = 0;
    second.setSleep(CountSecondCopySleep);
    ASSERT_EQ(second.init(dir_.path().c_str(), nullptr), 0);
    const int holder = HoldLock(dir_.File("shared.log"));
    second.debug("MAIN", "second copy");
    close(holder);
    EXPECT_EQ(secondCopySleeps.load(), 9);
    EXPECT_TRUE(sleeps_.empty()); // the first copy's clock layer was not involved
    second.setSleep(nullptr);
    second.fini();
    EXPECT_EQ(Read("shared.log"), "DEBUG    MAIN second copy\n");
}

// Both copies writing one file from two threads leave only whole lines, all of them.
TEST_F(LockingTest, TwoCopiesWriteOneFileConcurrently)
{
    Start();
    SecondCopy second;
    ASSERT_TRUE(second.Load());
    ASSERT_EQ(second.init(dir_.path().c_str(), nullptr), 0);
    constexpr int kLines = 300;
    const std::string filler(200, '#');
    std::thread other([&] {
        for (int i = 0; i < kLines; ++i) second.debug("MAIN", ("second " + std::to_string(i) + filler).c_str());
    });
    for (int i = 0; i < kLines; ++i) Debug("MAIN", ("first " + std::to_string(i) + filler).c_str());
    other.join();
    second.fini();
    EXPECT_EQ(CountWholeLines(Read("shared.log"), {"first", "second"}, filler), static_cast<std::size_t>(2 * kLines));
}
