/*
 * Exercises the platform threading layer through its public calls: threads started with
 * ThreadStart and observed through ThreadWait, ThreadExitCode and ThreadClose, recursive critical
 * sections and system mutexes with owner checks, counting semaphores, futex-based signals, and
 * FatalExit. Most tests pair a platform object with a short-lived std::thread, so that a second
 * thread can probe ownership or wake a sleeper. Each helper is joined before the test reads what
 * it wrote, so plain locals are enough. Error codes are read with GetLastError in the same thread
 * that made the failing call.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "platform/lasterror.h"
#include "platform/process.h"

namespace {

// Runs fn on a platform thread and returns its result once it has ended.
uint32_t RunOnThread(std::function<uint32_t()> fn) {
  // The lambda captures nothing, so it converts to a plain ThreadEntry. The std::function reaches
  // it through the void* argument and stays valid because this function waits for the thread to
  // end before returning.
  plat::Thread* t = plat::ThreadStart(
      0, [](void* p) -> uint32_t { return (*static_cast<std::function<uint32_t()>*>(p))(); }, &fn);
  EXPECT_NE(t, nullptr);
  // When the start fails, this returns a code that no test expects, so a caller's check on the
  // result fails too.
  if (!t) return 0xDEAD;
  EXPECT_EQ(plat::ThreadWait(t, plat::kInfinite), plat::kWaitSignalled);
  uint32_t code = 0;
  EXPECT_TRUE(plat::ThreadExitCode(t, &code));
  // Drops the handle's reference. refs starts at 2, and whichever of ThreadClose and the thread's
  // own end comes last deletes the Thread.
  EXPECT_TRUE(plat::ThreadClose(t));
  return code;
}

TEST(Threads, StartWaitAndExitCode) {
  // With a count of 0 the thread blocks until the test releases it, so it is surely still running
  // during the zero-timeout checks.
  plat::Semaphore* go = plat::SemaphoreCreate(0, 1);
  ASSERT_NE(go, nullptr);
  plat::Thread* t = plat::ThreadStart(
      0,
      [](void* p) -> uint32_t {
        plat::SemaphoreWait(static_cast<plat::Semaphore*>(p), plat::kInfinite);
        return 42;
      },
      go);
  ASSERT_NE(t, nullptr);
  uint32_t code = 0;
  // A 0 ms wait only polls: it returns kWaitTimeout at once while ended is false.
  EXPECT_EQ(plat::ThreadWait(t, 0), plat::kWaitTimeout);
  EXPECT_TRUE(plat::ThreadExitCode(t, &code));
  EXPECT_EQ(code, plat::kStillActive);

  ASSERT_TRUE(plat::SemaphoreRelease(go, 1));
  EXPECT_EQ(plat::ThreadWait(t, plat::kInfinite), plat::kWaitSignalled);
  // ended never goes back to false, so every later wait returns at once.
  EXPECT_EQ(plat::ThreadWait(t, 0), plat::kWaitSignalled);  // stays signalled
  EXPECT_TRUE(plat::ThreadExitCode(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(plat::ThreadClose(t));
  EXPECT_TRUE(plat::SemaphoreClose(go));
}

// ThreadExitCurrent stores the code and calls pthread_exit. Its unwinding runs the destructors of
// locals such as Mark, and also the trampoline's ThreadEnd, which marks the thread ended.
TEST(Threads, ExitCurrentRecordsTheCodeAndUnwinds) {
  // Static so that the local struct's destructor can reach it without a capture.
  static std::atomic<bool> unwound{false};
  struct Mark {
    ~Mark() { unwound = true; }
  };
  // The lambda has no return statement, so the 7 can only have been recorded by ThreadExitCurrent.
  const uint32_t code = RunOnThread([]() -> uint32_t {
    Mark mark;
    plat::ThreadExitCurrent(7);
  });
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(unwound.load());
}

TEST(Threads, ClosedHandleLetsTheThreadRunOn) {
  plat::Semaphore* go = plat::SemaphoreCreate(0, 1);
  plat::Semaphore* done = plat::SemaphoreCreate(0, 1);
  struct Args {
    plat::Semaphore* go;
    plat::Semaphore* done;
  } args{go, done};
  plat::Thread* t = plat::ThreadStart(
      0,
      [](void* p) -> uint32_t {
        auto* a = static_cast<Args*>(p);
        plat::SemaphoreWait(a->go, plat::kInfinite);
        plat::SemaphoreRelease(a->done, 1);
        return 0;
      },
      &args);
  ASSERT_NE(t, nullptr);
  // Closing first leaves only the running thread's reference, so the thread frees the Thread
  // itself in ThreadEnd. done proves the thread still ran to its end after the close.
  EXPECT_TRUE(plat::ThreadClose(t));  // before the thread ends
  ASSERT_TRUE(plat::SemaphoreRelease(go, 1));
  EXPECT_EQ(plat::SemaphoreWait(done, plat::kInfinite), plat::kWaitSignalled);
  plat::SemaphoreClose(go);
  plat::SemaphoreClose(done);
}

TEST(Threads, RequestedStackSizeIsAFloor) {
  // StackSizeFor takes max(request, kMinStackSize) and rounds it up to a whole page, so 4 *
  // kMinStackSize + 1 grows to the next page multiple. The check only asks for at least the max.
  const size_t requests[] = {0, 64 * 1024, plat::kMinStackSize, 4 * plat::kMinStackSize + 1};
  for (size_t request : requests) {
    size_t got = 0;
    plat::Thread* t = plat::ThreadStart(
        request,
        [](void* p) -> uint32_t {
          pthread_attr_t attr;
          // pthread_getattr_np reports the running thread's actual stack size. On failure got
          // stays 0.
          if (pthread_getattr_np(pthread_self(), &attr) != 0) return 1;
          pthread_attr_getstacksize(&attr, static_cast<size_t*>(p));
          pthread_attr_destroy(&attr);
          return 0;
        },
        &got);
    ASSERT_NE(t, nullptr);
    plat::ThreadWait(t, plat::kInfinite);
    plat::ThreadClose(t);
    EXPECT_GE(got, std::max(request, plat::kMinStackSize)) << "requested " << request;
  }
}

TEST(Threads, NullHandlesFail) {
  // A null entry is a bad parameter rather than a bad handle, so the error differs from the calls
  // below.
  EXPECT_EQ(plat::ThreadStart(0, nullptr, nullptr), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidParameter);
  EXPECT_EQ(plat::ThreadWait(nullptr, 0), plat::kWaitFailed);
  EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidHandle);
  EXPECT_FALSE(plat::ThreadClose(nullptr));
  EXPECT_FALSE(plat::SysMutexRelease(nullptr));
  EXPECT_EQ(plat::SemaphoreWait(nullptr, 0), plat::kWaitFailed);
}

TEST(Threads, CurrentThreadIdDiffersBetweenThreads) {
  // CurrentThreadId caches gettid in a thread_local. Kernel thread ids are nonzero, which lets
  // owner 0 mean free.
  const uint64_t mine = plat::CurrentThreadId();
  EXPECT_EQ(plat::CurrentThreadId(), mine);
  uint64_t other = 0;
  std::thread([&] { other = plat::CurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

TEST(CriticalSection, RecursiveForTheOwnerOnly) {
  plat::CriticalSection* cs = plat::CriticalSectionCreate();
  ASSERT_NE(cs, nullptr);
  // Runs on a fresh std::thread, so its id never matches the owner's.
  auto otherCanEnter = [cs] {
    bool entered = false;
    std::thread([&] {
      entered = plat::CriticalSectionTryEnter(cs);
      if (entered) plat::CriticalSectionLeave(cs);
    }).join();
    return entered;
  };

  plat::CriticalSectionEnter(cs);
  // The owner re-entering only raises depth: 1 becomes 2.
  EXPECT_TRUE(plat::CriticalSectionTryEnter(cs));
  EXPECT_FALSE(otherCanEnter());

  // A thread that does not hold it cannot leave it for the owner.
  bool leftByOther = true;
  uint32_t otherError = 0;
  std::thread([&] {
    leftByOther = plat::CriticalSectionLeave(cs);
    otherError = plat::GetLastError();
  }).join();
  EXPECT_FALSE(leftByOther);
  EXPECT_EQ(otherError, plat::kErrNotOwner);

  // depth drops from 2 to 1 and the owner is kept.
  EXPECT_TRUE(plat::CriticalSectionLeave(cs));
  EXPECT_FALSE(otherCanEnter());  // still held once
  // depth reaches 0, so owner is cleared and one blocked Enter is notified.
  EXPECT_TRUE(plat::CriticalSectionLeave(cs));
  EXPECT_TRUE(otherCanEnter());

  // owner is now 0, which matches no thread id, so the owner check fails.
  EXPECT_FALSE(plat::CriticalSectionLeave(cs));  // not held at all
  EXPECT_EQ(plat::GetLastError(), plat::kErrNotOwner);
  plat::CriticalSectionDelete(cs);
}

TEST(CriticalSection, EnterWaitsForTheOwner) {
  plat::CriticalSection* cs = plat::CriticalSectionCreate();
  int counter = 0;
  auto work = [&] {
    // counter is a plain int, so reaching 20000 shows each increment ran with the other thread
    // shut out. A blocked Enter waits on cv rather than failing.
    for (int i = 0; i < 10000; ++i) {
      plat::CriticalSectionEnter(cs);
      plat::CriticalSectionEnter(cs);
      ++counter;
      plat::CriticalSectionLeave(cs);
      plat::CriticalSectionLeave(cs);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
  plat::CriticalSectionDelete(cs);
}

// What another thread gets from one wait on the mutex (releasing it again if it got it).
plat::WaitResult WaitFromOtherThread(plat::SysMutex* m, uint32_t ms) {
  plat::WaitResult r = plat::kWaitFailed;
  std::thread([&] {
    r = plat::SysMutexWait(m, ms);
    // Both results make the helper the owner. Without the release, the helper would end holding
    // the mutex, its held list would hand the mutex over abandoned, and that would change what the
    // next wait reports.
    if (r == plat::kWaitSignalled || r == plat::kWaitAbandoned) plat::SysMutexRelease(m);
  }).join();
  return r;
}

TEST(SysMutex, RecursiveOwnerAndTryWait) {
  plat::SysMutex* m = plat::SysMutexCreate();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(plat::SysMutexWait(m, 0), plat::kWaitSignalled);
  // owner == me here, so even an infinite wait only raises depth to 2.
  EXPECT_EQ(plat::SysMutexWait(m, plat::kInfinite), plat::kWaitSignalled);
  EXPECT_EQ(WaitFromOtherThread(m, 0), plat::kWaitTimeout);
  // A bounded wait times out because the owner does not release during it.
  EXPECT_EQ(WaitFromOtherThread(m, 50), plat::kWaitTimeout);

  bool released = true;
  uint32_t err = 0;
  std::thread([&] {
    released = plat::SysMutexRelease(m);
    err = plat::GetLastError();
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(err, plat::kErrNotOwner);

  EXPECT_TRUE(plat::SysMutexRelease(m));
  EXPECT_EQ(WaitFromOtherThread(m, 0), plat::kWaitTimeout);  // still held once
  EXPECT_TRUE(plat::SysMutexRelease(m));
  EXPECT_EQ(WaitFromOtherThread(m, 0), plat::kWaitSignalled);
  // depth is already 0 and owner is 0, so this release is refused.
  EXPECT_FALSE(plat::SysMutexRelease(m));
  EXPECT_EQ(plat::GetLastError(), plat::kErrNotOwner);
  EXPECT_TRUE(plat::SysMutexClose(m));
}

uint32_t TakeAndReturn(void* p) {
  plat::SysMutex* m = static_cast<plat::SysMutex*>(p);
  plat::SysMutexWait(m, plat::kInfinite);
  plat::SysMutexWait(m, plat::kInfinite);  // held twice when the thread ends
  return 0;
}

// Ends through pthread_exit while holding the mutex once. Nothing after ThreadExitCurrent runs.
uint32_t TakeAndExit(void* p) {
  plat::SysMutexWait(static_cast<plat::SysMutex*>(p), plat::kInfinite);
  plat::ThreadExitCurrent(1);
}

// ThreadEnd calls AbandonAll before setting ended, so by the time ThreadWait returns the mutex is
// already free and marked abandoned. Depth is reset to 0 whatever it was, so the twice-taken case
// needs only one release here.
TEST(SysMutex, OwnerEndingHandsItOverAbandoned) {
  const plat::ThreadEntry entries[] = {TakeAndReturn, TakeAndExit};
  for (plat::ThreadEntry entry : entries) {
    plat::SysMutex* m = plat::SysMutexCreate();
    plat::Thread* t = plat::ThreadStart(0, entry, m);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(plat::ThreadWait(t, plat::kInfinite), plat::kWaitSignalled);
    plat::ThreadClose(t);

    // The wait that reports kWaitAbandoned clears the flag and makes this thread the owner at
    // depth 1.
    EXPECT_EQ(plat::SysMutexWait(m, 0), plat::kWaitAbandoned);
    EXPECT_EQ(WaitFromOtherThread(m, 0), plat::kWaitTimeout);  // the taker owns it now
    EXPECT_TRUE(plat::SysMutexRelease(m));
    EXPECT_EQ(WaitFromOtherThread(m, 0), plat::kWaitSignalled);  // reported once only
    plat::SysMutexClose(m);
  }
}

TEST(SysMutex, BlockedWaiterGetsTheAbandonedMutex) {
  plat::SysMutex* m = plat::SysMutexCreate();
  plat::Semaphore* taken = plat::SemaphoreCreate(0, 1);
  plat::Semaphore* end = plat::SemaphoreCreate(0, 1);
  std::thread owner([&] {  // not a platform thread: its end is seen all the same
    plat::SysMutexWait(m, plat::kInfinite);
    plat::SemaphoreRelease(taken, 1);
    plat::SemaphoreWait(end, plat::kInfinite);
  });
  ASSERT_EQ(plat::SemaphoreWait(taken, plat::kInfinite), plat::kWaitSignalled);
  plat::WaitResult r = plat::kWaitFailed;
  // If the waiter blocks before the owner ends, notify_one wakes it. If it arrives after, it finds
  // owner 0 with the flag set. Either way r is kWaitAbandoned.
  std::thread waiter([&] {
    r = plat::SysMutexWait(m, plat::kInfinite);
    if (r == plat::kWaitAbandoned) plat::SysMutexRelease(m);
  });
  plat::SemaphoreRelease(end, 1);
  owner.join();
  waiter.join();
  EXPECT_EQ(r, plat::kWaitAbandoned);
  plat::SysMutexClose(m);
  plat::SemaphoreClose(taken);
  plat::SemaphoreClose(end);
}

// A thread closes a mutex it still holds, then ends holding another one: it ends normally
// and the other mutex is still handed over, abandoned, to the next waiter (the closed one's
// stale entry does not stop the hand-over; the sanitizer build sees no freed memory touched).
TEST(SysMutex, ClosingWhileHeldIsSafe) {
  struct Mutexes {
    plat::SysMutex* fechado;
    plat::SysMutex* mantido;
  } m{plat::SysMutexCreate(), plat::SysMutexCreate()};
  ASSERT_NE(m.fechado, nullptr);
  ASSERT_NE(m.mantido, nullptr);
  // Close destroys the SysMutex holding the only shared_ptr, while the thread's held list keeps
  // just a weak_ptr. AbandonAll therefore finds fechado's entry expired and skips it, and still
  // reaches mantido.
  plat::Thread* t = plat::ThreadStart(0, [](void* p) -> uint32_t {
    auto* mm = static_cast<Mutexes*>(p);
    // Distinct return codes show which step failed.
    if (plat::SysMutexWait(mm->fechado, plat::kInfinite) != plat::kWaitSignalled) return 1;
    if (plat::SysMutexWait(mm->mantido, plat::kInfinite) != plat::kWaitSignalled) return 2;
    if (!plat::SysMutexClose(mm->fechado)) return 3;
    return 7;  // ends holding mantido
  }, &m);
  ASSERT_NE(t, nullptr);
  // The 10000 ms bound turns a hang at thread end into a failure instead of a stuck test.
  ASSERT_EQ(plat::ThreadWait(t, 10000), plat::kWaitSignalled);
  uint32_t code = 0;
  ASSERT_TRUE(plat::ThreadExitCode(t, &code));
  EXPECT_EQ(code, 7u);
  plat::ThreadClose(t);
  EXPECT_EQ(plat::SysMutexWait(m.mantido, 0), plat::kWaitAbandoned);
  EXPECT_TRUE(plat::SysMutexRelease(m.mantido));
  plat::SysMutexClose(m.mantido);
}

TEST(Semaphore, RejectsBadCounts) {
  const struct {
    int32_t initial, maximum;
  } bad[] = {{2, 1}, {-1, 1}, {0, 0}, {0, -5}};
  for (const auto& c : bad) {
    // Clearing the error first keeps a stale value from passing the check.
    plat::SetLastError(0);
    EXPECT_EQ(plat::SemaphoreCreate(c.initial, c.maximum), nullptr) << c.initial << "/" << c.maximum;
    EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidParameter);
  }
}

TEST(Semaphore, CountsUpToTheMaximum) {
  plat::Semaphore* s = plat::SemaphoreCreate(1, 2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(plat::SemaphoreWait(s, 0), plat::kWaitSignalled);
  EXPECT_EQ(plat::SemaphoreWait(s, 0), plat::kWaitTimeout);
  EXPECT_EQ(plat::SemaphoreWait(s, 50), plat::kWaitTimeout);

  // Count 0 + 2 equals the maximum of 2, so the release is allowed.
  EXPECT_TRUE(plat::SemaphoreRelease(s, 2));
  EXPECT_FALSE(plat::SemaphoreRelease(s, 1));
  EXPECT_EQ(plat::GetLastError(), plat::kErrTooManyPosts);
  EXPECT_FALSE(plat::SemaphoreRelease(s, 0));
  EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidParameter);

  // The refused release added nothing.
  EXPECT_EQ(plat::SemaphoreWait(s, 0), plat::kWaitSignalled);
  EXPECT_EQ(plat::SemaphoreWait(s, 0), plat::kWaitSignalled);
  EXPECT_EQ(plat::SemaphoreWait(s, 0), plat::kWaitTimeout);

  // A release past the maximum by a huge count does not overflow into success.
  EXPECT_FALSE(plat::SemaphoreRelease(s, INT32_MAX));
  EXPECT_EQ(plat::GetLastError(), plat::kErrTooManyPosts);
  EXPECT_TRUE(plat::SemaphoreClose(s));
}

TEST(Semaphore, ReleaseWakesBlockedWaiters) {
  plat::Semaphore* s = plat::SemaphoreCreate(0, 5);
  std::atomic<int> woken{0};
  std::thread a([&] { woken += plat::SemaphoreWait(s, plat::kInfinite) == plat::kWaitSignalled; });
  std::thread b([&] { woken += plat::SemaphoreWait(s, plat::kInfinite) == plat::kWaitSignalled; });
  // The count rises to 2 before sleepers is checked, so a waiter that announced itself is woken.
  // Each waiter then takes one unit by compare-exchange.
  EXPECT_TRUE(plat::SemaphoreRelease(s, 2));
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
  // Both units were taken, so nothing is left.
  EXPECT_EQ(plat::SemaphoreWait(s, 0), plat::kWaitTimeout);
  plat::SemaphoreClose(s);
}

// A ping-pong of many rounds between two threads: every post is seen, none is lost between
// a waiter's look at the count and its sleep, and a wait on a count that moved returns at once.
TEST(Signal, HandsOverWithoutLosingAPost) {
  plat::Signal ida;
  plat::Signal volta;
  std::atomic<int> bola{0};
  constexpr int kRodadas = 20000;
  std::thread outro([&] {
    for (int i = 0; i < kRodadas; ++i) {
      for (;;) {
        // visto is read before bola is checked. A post landing after the check moves the count
        // away from visto, so SignalWait returns at once instead of sleeping through it.
        const uint32_t visto = plat::SignalSeen(ida);
        if (bola.load() == 2 * i + 1) break;
        plat::SignalWait(ida, visto);
      }
      bola.store(2 * i + 2);
      plat::SignalPost(volta);
    }
  });
  for (int i = 0; i < kRodadas; ++i) {
    // An odd bola hands the turn to outro; outro answers with the next even value.
    bola.store(2 * i + 1);
    plat::SignalPost(ida);
    for (;;) {
      const uint32_t visto = plat::SignalSeen(volta);
      if (bola.load() == 2 * i + 2) break;
      plat::SignalWait(volta, visto);
    }
  }
  outro.join();
  EXPECT_EQ(bola.load(), 2 * kRodadas);
  const uint32_t antes = plat::SignalSeen(ida);
  plat::SignalPost(ida);
  plat::SignalWait(ida, antes);  // moved already: no sleep
  // Exactly one post has happened since antes.
  EXPECT_EQ(plat::SignalSeen(ida), antes + 1);
  EXPECT_FALSE(plat::SignalWaitFor(ida, antes + 1, 20));  // nothing posted: the time runs out
  EXPECT_FALSE(plat::SignalWaitFor(ida, antes + 1, 0));
  // The count already differs from antes, so this returns true without sleeping, even with 0 ms.
  EXPECT_TRUE(plat::SignalWaitFor(ida, antes, 0));
}

TEST(Process, FatalExitFlushesAndEndsWhileThreadsRun) {
  // The threadsafe style re-executes the test binary for the child, so the child starts its
  // threads from a clean process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With full buffering, "last words" reaches stderr only if FatalExit flushes stdio. The detached
  // thread, which never ends, checks that FatalExit ends the process with code 3 without waiting
  // for other threads.
  EXPECT_EXIT(
      {
        std::setvbuf(stderr, nullptr, _IOFBF, 4096);  // held in the buffer until flushed
        std::fputs("last words", stderr);
        std::thread([] {
          for (;;) plat::SleepMs(1000);
        }).detach();
        plat::FatalExit(3);
      },
      ::testing::ExitedWithCode(3), "last words");
}

}  // namespace
