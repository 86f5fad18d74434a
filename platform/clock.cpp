/*
 * Serves wall-clock time and sleeps through two function-local hooks that tests replace; an empty
 * hook falls through to the system clock or std::this_thread::sleep_for. Now, LocalNow and Today
 * all derive from NowMilliseconds, so one clock hook drives all three.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {
namespace {

std::function<std::int64_t()>& ClockOverride()
{
    static std::function<std::int64_t()> hook;
    return hook;
}

std::function<void(unsigned)>& SleepOverride()
{
    static std::function<void(unsigned)> hook;
    return hook;
}

} // namespace

std::int64_t NowMilliseconds()
{
    if (const auto& hook = ClockOverride()) return hook();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::time_t Now()
{
    return static_cast<std::time_t>(NowMilliseconds() / 1000);
}

LocalTime LocalNow()
{
    // The clock is read once, so the milliseconds field comes from the same instant as the
    // converted seconds.
    const std::int64_t now = NowMilliseconds();
    const std::time_t seconds = static_cast<std::time_t>(now / 1000);
    std::tm parts{};
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
    localtime_r(&seconds, &parts);
    return LocalTime{{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday},
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(now % 1000)};
}

LocalDate Today()
{
    return LocalNow().date;
}

void SleepMilliseconds(unsigned milliseconds)
{
    if (const auto& hook = SleepOverride()) return hook(milliseconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetClockForTests(std::function<std::int64_t()> nowMilliseconds)
{
    ClockOverride() = std::move(nowMilliseconds);
}

void SetSleepForTests(std::function<void(unsigned)> sleep)
{
    SleepOverride() = std::move(sleep);
}

} // namespace platform
