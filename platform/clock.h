// One clock for wall time, monotonic time and sleeping. Tests may install a fake clock
// whose sleep advances fake time, so time-outs and day changes run at once.
//
// Only the clock's own calls follow fake time. The platform's timed waits (SemaphoreWait,
// MailslotRead, ThreadWait, ...) always count real time.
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

// Pauses the calling thread. With the fake clock, the thread that installed it advances
// fake time by ms and returns; any other thread waits until fake time has advanced by ms
// (or the fake clock is removed), so background loops never push fake time on their own.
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
// the installing thread's SleepMs advances it instead of waiting. AdvanceFakeClock wakes
// the other threads' sleeps that have come due; RemoveFakeClock releases them all. Another
// thread's sleep also ends, moving nothing, once its span plus two seconds of real time have
// passed, so a thread joined while fake time stands still cannot hang the test.
void InstallFakeClock(int64_t startNs);
void AdvanceFakeClock(int64_t ns);
void RemoveFakeClock();
bool FakeClockInstalled();
// Moves fake wall time on by ns after every reading of it (NowNs, TimeNow, LocalNow...), so
// time passes between two readings the code under test makes; 0 (the default, and after
// RemoveFakeClock) stops it.
void SetFakeClockStepPerRead(int64_t ns);
// Threads now sleeping on fake time whose wake-up is still ahead (for tests that must know
// a background thread has gone round its loop at the current fake time).
int FakeSleepersWaiting();

}  // namespace plat
