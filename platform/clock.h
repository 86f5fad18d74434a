// Wall clock and sleeps, injectable so that retry loops and date checks are tested
// without waiting. The overrides are meant for tests: set them before any thread
// that reads the clock starts, and reset them (pass an empty function) afterwards.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace platform {

struct LocalDate {
    int year;  // e.g. 2026
    int month; // 1..12
    int day;   // 1..31
};

struct LocalTime {
    LocalDate date;
    int hour, minute, second, millisecond;
};

// Milliseconds since 1970-01-01 UTC.
std::int64_t NowMilliseconds();
// Seconds since 1970-01-01 UTC.
std::time_t Now();
// The local calendar date and time of NowMilliseconds() (thread-safe, localtime_r).
LocalTime LocalNow();
LocalDate Today();

// Suspends the calling thread for `milliseconds`, or calls the injected sleep.
void SleepMilliseconds(unsigned milliseconds);

// Test hooks: an empty function restores the real clock or sleep.
void SetClockForTests(std::function<std::int64_t()> nowMilliseconds);
void SetSleepForTests(std::function<void(unsigned)> sleep);

} // namespace platform
