// One clock for wall time, monotonic time and sleeping. Tests may install a fake clock
// whose sleep advances fake time, so time-outs and day changes run at once.
#pragma once
#include <cstdint>
#include <ctime>

namespace plat {

// A broken-down time in the Windows layout (dayOfWeek 0 = Sunday).
struct SystemTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// Wall time in nanoseconds since 1970-01-01 UTC.
int64_t NowNs();
// Wall time in seconds since 1970 (the C library's time value).
std::time_t TimeNow();
// Monotonic milliseconds, for time-outs.
int64_t MonotonicMs();

// Pauses the calling thread (with the fake clock: advances fake time and returns).
void SleepMs(uint32_t ms);
// Gives up the processor once.
void YieldNow();

// Broken-down conversions of a time value into the caller's buffer.
bool LocalTm(std::time_t t, std::tm* out);
bool UtcTm(std::time_t t, std::tm* out);

// Broken-down local or UTC time of a nanosecond time stamp.
SystemTime ToSystemTime(int64_t ns, bool utc);
SystemTime LocalNow();
SystemTime UtcNow();

// Fake clock for tests. While installed, NowNs/TimeNow/MonotonicMs read fake time and
// SleepMs advances it instead of waiting.
void InstallFakeClock(int64_t startNs);
void AdvanceFakeClock(int64_t ns);
void RemoveFakeClock();
bool FakeClockInstalled();

}  // namespace plat
