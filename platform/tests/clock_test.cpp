/*
 * Checks the fake clock and the time conversions. Once installed, the fake clock holds wall and
 * monotonic time still until the installing thread sleeps or advances it. Sleeps on other threads
 * wait for fake time to reach their wake-up, and removing the clock releases them. ToSystemTime is
 * checked against fixed UTC instants, and against TZ for local time.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "tests/support/drive_fixture.h"

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSec = 1000000000;

class ClockTest : public zorev::testing::DriveTest {};

// 20 s of sleep then 1.5 s of advance put the clock 21.5 s past a whole second, hence 500 ms in
// UtcNow.
TEST_F(ClockTest, FakeSleepAdvancesTimeAtOnce) {
  const int64_t start = 1700000000LL * kNsPerSec;
  plat::InstallFakeClock(start);
  ASSERT_TRUE(plat::FakeClockInstalled());
  const int64_t mono0 = plat::MonotonicMs();
  EXPECT_EQ(plat::NowNs(), start);
  EXPECT_EQ(plat::TimeNow(), 1700000000);

  plat::SleepMs(20000);  // would be 20 s for real

  EXPECT_EQ(plat::NowNs(), start + 20 * kNsPerSec);
  EXPECT_EQ(plat::TimeNow(), 1700000020);
  EXPECT_EQ(plat::MonotonicMs() - mono0, 20000);

  plat::AdvanceFakeClock(1500 * kNsPerMs);
  EXPECT_EQ(plat::MonotonicMs() - mono0, 21500);
  EXPECT_EQ(plat::UtcNow().milliseconds, 500);
}

TEST_F(ClockTest, FakeTimeStandsStillWithoutSleep) {
  plat::InstallFakeClock(0);
  const int64_t mono = plat::MonotonicMs();
  plat::YieldNow();
  EXPECT_EQ(plat::NowNs(), 0);
  EXPECT_EQ(plat::MonotonicMs(), mono);
}

// Polls (real time, bounded) until n threads sleep on fake time with their wake-up ahead.
bool SleepersBecome(int n) {
  // Real steady_clock time, since the fake clock the test installed does not move on its own; ten
  // seconds bounds a sleeper that never registers.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (plat::FakeSleepersWaiting() != n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(ClockTest, OtherThreadsSleepWaitsForFakeTimeWithoutMovingIt) {
  const int64_t start = 1700000000LL * kNsPerSec;
  plat::InstallFakeClock(start);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    plat::SleepMs(1000);
    woke = true;
  });
  ASSERT_TRUE(SleepersBecome(1));
  EXPECT_EQ(plat::NowNs(), start);  // the other thread's sleep moved nothing
  // 999 ms leaves the 1000 ms sleeper 1 ms short, so it must still be waiting.
  plat::AdvanceFakeClock(999 * kNsPerMs);
  EXPECT_EQ(plat::FakeSleepersWaiting(), 1);  // not due yet
  EXPECT_FALSE(woke);
  plat::SleepMs(1);  // the owner's sleep moves time and wakes it
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(plat::NowNs(), start + 1000 * kNsPerMs);
  EXPECT_EQ(plat::FakeSleepersWaiting(), 0);
}

TEST_F(ClockTest, RemovingTheFakeClockReleasesSleepers) {
  plat::InstallFakeClock(0);
  std::thread sleeper([] { plat::SleepMs(3600 * 1000); });
  ASSERT_TRUE(SleepersBecome(1));
  plat::RemoveFakeClock();
  sleeper.join();  // returns without an hour of real time
  EXPECT_EQ(plat::FakeSleepersWaiting(), 0);
}

TEST_F(ClockTest, MonotonicNeverGoesBack) {
  const int64_t before = plat::MonotonicMs();
  plat::InstallFakeClock(1000 * kNsPerSec);
  EXPECT_GE(plat::MonotonicMs(), before);
  // From 1000 s back to 500 s: wall time goes back, monotonic time must not.
  plat::AdvanceFakeClock(-500 * kNsPerSec);  // wall time set back
  EXPECT_EQ(plat::TimeNow(), 500);
  EXPECT_GE(plat::MonotonicMs(), before);
  plat::SleepMs(3600 * 1000);
  const int64_t faked = plat::MonotonicMs();
  EXPECT_GE(faked - before, 3600 * 1000);
  plat::RemoveFakeClock();
  EXPECT_FALSE(plat::FakeClockInstalled());
  EXPECT_GE(plat::MonotonicMs(), faked);  // removing the fake clock does not rewind it
}

struct UtcCase {
  int64_t ns;
  plat::SystemTime want;
};

TEST(Clock, ToSystemTimeUtc) {
  // dayOfWeek counts from Sunday as 0 (1970-01-01, a Thursday, is 4). The 999 ns in the first case
  // are cut, not rounded, leaving 123 ms. A negative instant floors to the earlier second, so -0.5
  // s is 23:59:59.500 on a Wednesday.
  const UtcCase cases[] = {
      // 2024-02-29 23:59:58.123, a Thursday.
      {1709251198LL * kNsPerSec + 123 * kNsPerMs + 999, {2024, 2, 4, 29, 23, 59, 58, 123}},
      {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
      // Half a second before 1970: the second before, not after.
      {-kNsPerSec / 2, {1969, 12, 3, 31, 23, 59, 59, 500}},
      // 2000-01-02 00:00:00.999, a Sunday.
      {946771200LL * kNsPerSec + 999 * kNsPerMs, {2000, 1, 0, 2, 0, 0, 0, 999}},
  };
  for (const UtcCase& c : cases) {
    const plat::SystemTime st = plat::ToSystemTime(c.ns, true);
    // Names the instant in every failure message of this round.
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(st.year, c.want.year);
    EXPECT_EQ(st.month, c.want.month);
    EXPECT_EQ(st.dayOfWeek, c.want.dayOfWeek);
    EXPECT_EQ(st.day, c.want.day);
    EXPECT_EQ(st.hour, c.want.hour);
    EXPECT_EQ(st.minute, c.want.minute);
    EXPECT_EQ(st.second, c.want.second);
    EXPECT_EQ(st.milliseconds, c.want.milliseconds);
  }
}

TEST(Clock, LocalTimeHonoursTz) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // UTC0 and BRT3 are POSIX TZ strings: no offset, and three hours west of UTC, so 23:59:58 UTC
  // becomes 20:59:58 on the same day.
  setenv("TZ", "UTC0", 1);
  const plat::SystemTime utc = plat::ToSystemTime(1709251198LL * kNsPerSec, false);
  setenv("TZ", "BRT3", 1);  // three hours behind, no summer time
  const plat::SystemTime behind = plat::ToSystemTime(1709251198LL * kNsPerSec, false);
  std::tm tm{};
  ASSERT_TRUE(plat::LocalTm(1709251198, &tm));
  // TZ is put back before the checks run, so a failed expectation leaves it as later tests expect.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  EXPECT_EQ(utc.hour, 23);
  EXPECT_EQ(behind.hour, 20);
  EXPECT_EQ(behind.day, 29);
  EXPECT_EQ(tm.tm_hour, 20);
}

}  // namespace
