#include "util/random_digits.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <string>

// Exactly `count` decimal digits are written, nothing before or after.
TEST(RandomDigits, WritesCountDigitsAndNothingElse)
{
    std::string buffer(12, '#');
    RandomDigits(buffer.data() + 1, 5);
    EXPECT_EQ(buffer[0], '#');
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(buffer[i] >= '0' && buffer[i] <= '9') << buffer;
    EXPECT_EQ(buffer.substr(6), std::string(6, '#'));

    RandomDigits(buffer.data(), 0);
    RandomDigits(buffer.data(), -3);
    EXPECT_EQ(buffer[0], '#');
}

// Calls in quick succession differ, and every digit shows up with a roughly even share.
TEST(RandomDigits, DigitsAreUnpredictableAndEven)
{
    std::set<std::string> draws;
    std::array<int, 10> counts{};
    for (int i = 0; i < 200; ++i) {
        std::string digits(10, ' ');
        RandomDigits(digits.data(), 10);
        draws.insert(digits);
        for (char d : digits) ++counts[static_cast<size_t>(d - '0')];
    }
    EXPECT_EQ(draws.size(), 200u); // 10 random digits repeat with odds about 2e-6
    for (int n : counts) {
        EXPECT_GT(n, 120); // expected 200 each out of 2000
        EXPECT_LT(n, 290);
    }
}

// Two processes started together draw different names (no seeding from the clock).
TEST(RandomDigits, ForkedProcessesDrawDifferentDigits)
{
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char digits[12];
        RandomDigits(digits, 12);
        const ssize_t written = write(pipes[1], digits, sizeof digits);
        _exit(written == static_cast<ssize_t>(sizeof digits) ? 0 : 1);
    }
    char mine[12];
    RandomDigits(mine, 12);
    char theirs[12] = {};
    ASSERT_EQ(read(pipes[0], theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    int status = 0;
    waitpid(child, &status, 0);
    close(pipes[0]);
    close(pipes[1]);
    EXPECT_NE(std::string(mine, 12), std::string(theirs, 12));
}
