/*
 * Checks the platform clock hooks: an injected millisecond source drives Now, LocalNow and Today,
 * an injected sleep records durations, and the real clock advances. TearDown clears both hooks,
 * and the fixture pins TZ to UTC.
 */
#include "platform/clock.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::SetClockForTests({});
        platform::SetSleepForTests({});
    }
    testsupport::ScopedEnv timezone_{"TZ", "UTC"};
};

TEST_F(ClockTest, InjectedClockDrivesNowAndToday)
{
    // Makes the C library read TZ again, so local time is computed as UTC.
    tzset();
    // 2026-12-12 18:30:15.250 UTC
    platform::SetClockForTests([] { return std::int64_t{1797100215250}; });
    // Seconds drop the last three digits of the milliseconds: 1797100215250 gives 1797100215, and
    // the remaining 250 shows up as millisecond.
    EXPECT_EQ(platform::Now(), 1797100215);
    const platform::LocalTime now = platform::LocalNow();
    EXPECT_EQ(now.date.year, 2026);
    EXPECT_EQ(now.date.month, 12);
    EXPECT_EQ(now.date.day, 12);
    EXPECT_EQ(now.hour, 18);
    EXPECT_EQ(now.minute, 30);
    EXPECT_EQ(now.second, 15);
    EXPECT_EQ(now.millisecond, 250);
    EXPECT_EQ(platform::Today().day, 12);
}

TEST_F(ClockTest, InjectedSleepRecordsInsteadOfWaiting)
{
    std::vector<unsigned> slept;
    platform::SetSleepForTests([&](unsigned ms) { slept.push_back(ms); });
    platform::SleepMilliseconds(5000);
    platform::SleepMilliseconds(10);
    EXPECT_EQ(slept, (std::vector<unsigned>{5000, 10}));
}

TEST_F(ClockTest, RealClockMovesForward)
{
    const auto before = platform::NowMilliseconds();
    platform::SleepMilliseconds(2);
    EXPECT_GE(platform::NowMilliseconds() - before, 2);
}
