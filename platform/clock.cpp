#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <set>
#include <thread>

namespace plat {
namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSec = 1000000000;

// Fake clock state. Readers use the atomics without the mutex; install, advance and remove
// change them under it, so a sleeper that checks its deadline under the mutex cannot miss
// the wake-up.
std::mutex gFakeMutex;
std::condition_variable gFakeMoved;  // fake time advanced, or the fake clock was removed
std::atomic<bool> gFakeInstalled{false};
std::atomic<int64_t> gFakeWallNs{0};
std::atomic<int64_t> gFakeMonoNs{0};
std::atomic<int64_t> gFakeStepNs{0};  // added to fake wall time after each reading of it
std::thread::id gFakeOwner;     // guarded by gFakeMutex; the thread whose sleep moves time
uint64_t gFakeGeneration = 0;   // guarded by gFakeMutex; counts removals
std::multiset<int64_t> gFakeDeadlines;  // guarded by gFakeMutex; those of waiting sleepers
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

int64_t NowNs() {
  if (!gFakeInstalled.load()) return ReadClock(CLOCK_REALTIME);
  return gFakeWallNs.fetch_add(gFakeStepNs.load());
}

std::time_t TimeNow() { return static_cast<std::time_t>(FloorDiv(NowNs(), kNsPerSec)); }

int64_t MonotonicMs() { return MonoNs() / kNsPerMs; }

namespace {

// Sleep of a thread other than the fake clock's owner: waits until fake time reaches the
// deadline or the fake clock goes, never moving time itself. False when the fake clock is
// not installed (the caller sleeps for real).
constexpr std::chrono::seconds kGraceReal{2};

bool FakeSleepOfOtherThread(uint32_t ms) {
  std::unique_lock<std::mutex> lock(gFakeMutex);
  if (!gFakeInstalled.load()) return false;
  const int64_t deadline = gFakeMonoNs.load() + static_cast<int64_t>(ms) * kNsPerMs;
  const uint64_t generation = gFakeGeneration;
  const auto entry = gFakeDeadlines.insert(deadline);
  // Bounded in real time too, so a thread joined while nobody moves fake time (a test's
  // tear-down) cannot hang: after its span plus a grace period it goes on, moving nothing.
  gFakeMoved.wait_for(lock, std::chrono::milliseconds(ms) + kGraceReal, [&] {
    return gFakeGeneration != generation || gFakeMonoNs.load() >= deadline;
  });
  gFakeDeadlines.erase(entry);
  return true;
}

}  // namespace

void SleepMs(uint32_t ms) {
  if (gFakeInstalled.load()) {
    bool owner;
    {
      std::lock_guard<std::mutex> lock(gFakeMutex);
      owner = gFakeOwner == std::this_thread::get_id();
    }
    if (owner) {
      AdvanceFakeClock(static_cast<int64_t>(ms) * kNsPerMs);
      YieldNow();  // let the threads that wait on fake time run
      return;
    }
    if (FakeSleepOfOtherThread(ms)) return;
  }
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * kNsPerMs};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void YieldNow() { sched_yield(); }

namespace {

std::mutex gZoneMutex;
bool gZoneLoaded = false;      // guarded by gZoneMutex
std::optional<std::string> gZoneTz;  // guarded by gZoneMutex; TZ when the zone was last loaded

// Loads the time zone once, and again only when TZ changes. Calling tzset on every
// conversion would make the C library check /etc/localtime each time; the zone's rules
// (summer time included) are in what was loaded, so a module running for days loses nothing.
void LoadZoneWhenChanged() {
  std::lock_guard<std::mutex> lock(gZoneMutex);
  const char* tz = std::getenv("TZ");
  const bool same = gZoneLoaded && (tz ? gZoneTz && *gZoneTz == tz : !gZoneTz);
  if (same) return;
  tzset();  // localtime_r alone may keep a TZ read earlier
  gZoneTz = tz ? std::optional<std::string>(tz) : std::nullopt;
  gZoneLoaded = true;
}

}  // namespace

bool LocalTm(std::time_t t, std::tm* out) {
  LoadZoneWhenChanged();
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
  gFakeOwner = std::this_thread::get_id();
  gFakeInstalled.store(true);
}

void AdvanceFakeClock(int64_t ns) {
  {
    std::lock_guard<std::mutex> lock(gFakeMutex);
    gFakeWallNs.fetch_add(ns);
    if (ns > 0) gFakeMonoNs.fetch_add(ns);  // monotonic time never goes back
  }
  gFakeMoved.notify_all();
}

void RemoveFakeClock() {
  {
    std::lock_guard<std::mutex> lock(gFakeMutex);
    if (!gFakeInstalled.load()) return;
    const int64_t ahead = gFakeMonoNs.load() - RealMonoNs();
    if (ahead > 0) gMonoOffsetNs.fetch_add(ahead);
    gFakeInstalled.store(false);
    gFakeStepNs.store(0);
    gFakeOwner = std::thread::id();
    ++gFakeGeneration;  // every sleeper on fake time returns
  }
  gFakeMoved.notify_all();
}

void SetFakeClockStepPerRead(int64_t ns) { gFakeStepNs.store(ns); }

int FakeSleepersWaiting() {
  std::lock_guard<std::mutex> lock(gFakeMutex);
  if (!gFakeInstalled.load()) return 0;
  const int64_t now = gFakeMonoNs.load();
  int n = 0;
  for (auto it = gFakeDeadlines.upper_bound(now); it != gFakeDeadlines.end(); ++it) ++n;
  return n;
}

bool FakeClockInstalled() { return gFakeInstalled.load(); }

}  // namespace plat
