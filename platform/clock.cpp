#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace plat {
namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSec = 1000000000;

// Fake clock state. Readers use the atomics without the mutex; install and remove take it.
std::mutex gFakeMutex;
std::atomic<bool> gFakeInstalled{false};
std::atomic<int64_t> gFakeWallNs{0};
std::atomic<int64_t> gFakeMonoNs{0};
// Added to the real monotonic clock so that it never runs backwards after a fake clock
// that was moved ahead is removed.
std::atomic<int64_t> gMonoOffsetNs{0};

int64_t ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

int64_t RealMonoNs() { return ReadClock(CLOCK_MONOTONIC) + gMonoOffsetNs.load(); }

int64_t MonoNs() { return gFakeInstalled.load() ? gFakeMonoNs.load() : RealMonoNs(); }

// Floor division, so instants before 1970 land in the right second.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t NowNs() { return gFakeInstalled.load() ? gFakeWallNs.load() : ReadClock(CLOCK_REALTIME); }

std::time_t TimeNow() { return static_cast<std::time_t>(FloorDiv(NowNs(), kNsPerSec)); }

int64_t MonotonicMs() { return MonoNs() / kNsPerMs; }

void SleepMs(uint32_t ms) {
  if (gFakeInstalled.load()) {
    AdvanceFakeClock(static_cast<int64_t>(ms) * kNsPerMs);
    YieldNow();  // let the threads that wait on fake time run
    return;
  }
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * kNsPerMs};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void YieldNow() { sched_yield(); }

bool LocalTm(std::time_t t, std::tm* out) {
  tzset();  // localtime_r alone may keep a TZ read earlier
  return out && localtime_r(&t, out) != nullptr;
}

bool UtcTm(std::time_t t, std::tm* out) { return out && gmtime_r(&t, out) != nullptr; }

SystemTime ToSystemTime(int64_t ns, bool utc) {
  SystemTime st{};
  const int64_t secs = FloorDiv(ns, kNsPerSec);
  std::tm tm{};
  const bool ok = utc ? UtcTm(static_cast<std::time_t>(secs), &tm)
                      : LocalTm(static_cast<std::time_t>(secs), &tm);
  if (!ok) return st;
  st.year = static_cast<uint16_t>(tm.tm_year + 1900);
  st.month = static_cast<uint16_t>(tm.tm_mon + 1);
  st.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st.day = static_cast<uint16_t>(tm.tm_mday);
  st.hour = static_cast<uint16_t>(tm.tm_hour);
  st.minute = static_cast<uint16_t>(tm.tm_min);
  st.second = static_cast<uint16_t>(tm.tm_sec);
  st.milliseconds = static_cast<uint16_t>((ns - secs * kNsPerSec) / kNsPerMs);
  return st;
}

SystemTime LocalNow() { return ToSystemTime(NowNs(), false); }

SystemTime UtcNow() { return ToSystemTime(NowNs(), true); }

void InstallFakeClock(int64_t startNs) {
  std::lock_guard<std::mutex> lock(gFakeMutex);
  if (!gFakeInstalled.load()) gFakeMonoNs.store(RealMonoNs());
  gFakeWallNs.store(startNs);
  gFakeInstalled.store(true);
}

void AdvanceFakeClock(int64_t ns) {
  gFakeWallNs.fetch_add(ns);
  if (ns > 0) gFakeMonoNs.fetch_add(ns);  // monotonic time never goes back
}

void RemoveFakeClock() {
  std::lock_guard<std::mutex> lock(gFakeMutex);
  if (!gFakeInstalled.load()) return;
  const int64_t ahead = gFakeMonoNs.load() - RealMonoNs();
  if (ahead > 0) gMonoOffsetNs.fetch_add(ahead);
  gFakeInstalled.store(false);
}

bool FakeClockInstalled() { return gFakeInstalled.load(); }

}  // namespace plat
