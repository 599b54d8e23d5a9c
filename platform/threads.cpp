#include "platform/threads.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/lasterror.h"

namespace plat {

struct Thread {
  ThreadEntry entry = nullptr;
  void* arg = nullptr;
  std::atomic<int> refs{2};  // one for the handle, one for the running thread
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;  // guarded by m
  uint32_t code = 0;   // written by the thread itself; read by others once ended
};

struct CriticalSection {
  std::mutex m;
  std::condition_variable cv;
  uint64_t owner = 0;  // thread id; 0 when free. Guarded by m, as is depth.
  uint32_t depth = 0;
};

namespace {

// The state behind a system mutex. Shared so that a thread ending while it holds a mutex
// can still hand it over after the handle was closed elsewhere, without touching freed memory.
struct MutexState {
  std::mutex m;
  std::condition_variable cv;
  uint64_t owner = 0;  // guarded by m, as are depth and abandoned
  uint32_t depth = 0;
  bool abandoned = false;
};

thread_local Thread* tCurrent = nullptr;  // set in threads started by ThreadStart

// Waits on cv until pred holds or ms pass (kInfinite: no limit). True when pred holds.
template <class Pred>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
             Pred pred) {
  if (ms == kInfinite) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                       pred);
}

// The system mutexes the calling thread holds. Only the owning thread touches its list.
class HeldMutexes {
 public:
  ~HeldMutexes() { AbandonAll(); }
  void Add(const std::shared_ptr<MutexState>& s) { list_.push_back(s); }
  void Remove(const MutexState* s) {
    std::erase_if(list_, [s](const std::weak_ptr<MutexState>& w) {
      auto held = w.lock();
      return !held || held.get() == s;
    });
  }
  // Hands every mutex still held over to its next waiter, marked abandoned.
  void AbandonAll() {
    const uint64_t me = CurrentThreadId();
    for (auto& w : list_) {
      auto s = w.lock();
      if (!s) continue;
      std::lock_guard<std::mutex> lock(s->m);
      if (s->owner != me) continue;
      s->owner = 0;
      s->depth = 0;
      s->abandoned = true;
      s->cv.notify_one();
    }
    list_.clear();
  }

 private:
  std::vector<std::weak_ptr<MutexState>> list_;
};

thread_local HeldMutexes tHeld;

void Unref(Thread* t) {
  if (t->refs.fetch_sub(1) == 1) delete t;
}

// Runs when the entry returns and also when the thread ends by ThreadExitCurrent (the
// unwinding of pthread_exit destroys it).
struct ThreadEnd {
  Thread* t;
  ~ThreadEnd() {
    // Before the thread counts as ended, so a waiter already sees the mutexes abandoned.
    tHeld.AbandonAll();
    {
      std::lock_guard<std::mutex> lock(t->m);
      t->ended = true;
      t->cv.notify_all();
    }
    tCurrent = nullptr;
    Unref(t);
  }
};

void* Trampoline(void* p) {
  Thread* t = static_cast<Thread*>(p);
  tCurrent = t;
  ThreadEnd end{t};
  t->code = t->entry(t->arg);
  return nullptr;
}

size_t StackSizeFor(size_t requested) {
  size_t size = std::max(requested, kMinStackSize);
  const long page = sysconf(_SC_PAGESIZE);
  const size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
  return (size + pageSize - 1) / pageSize * pageSize;
}

}  // namespace

struct SysMutex {
  std::shared_ptr<MutexState> state;
};

// A futex on the count itself (no mutex): a release wakes a sleeper only when there is one,
// and the woken thread takes its unit without meeting a lock. Sleepers announce themselves
// before they look at the count, releasers raise the count before they look for sleepers
// (sequentially consistent), so a release is never missed. A thread may close the semaphore
// as soon as its wait returned, while the releaser that woke it is still inside
// SemaphoreRelease: the close waits for `releasing` to drop before the memory goes.
struct Semaphore {
  std::atomic<int32_t> count{0};  // 0 <= count <= maximum
  int32_t maximum = 1;
  std::atomic<uint32_t> sleepers{0};
  std::atomic<uint32_t> releasing{0};
};
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

// ---- threads ----

Thread* ThreadStart(size_t stackSize, ThreadEntry entry, void* arg) {
  if (!entry) {
    Fail(kErrInvalidParameter);
    return nullptr;
  }
  Thread* t = new (std::nothrow) Thread;
  if (!t) {
    Fail(kErrNotEnoughMemory);
    return nullptr;
  }
  t->entry = entry;
  t->arg = arg;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, StackSizeFor(stackSize));
  if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  if (rc == 0) rc = pthread_create(&id, &attr, Trampoline, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    // Out of threads or memory is what the caller can act on; EAGAIN would read as a lock.
    Fail(rc == EAGAIN || rc == ENOMEM ? kErrNotEnoughMemory : WinErrorFromErrno(rc));
    return nullptr;
  }
  return t;
}

WaitResult ThreadWait(Thread* t, uint32_t ms) {
  if (!t) {
    Fail(kErrInvalidHandle);
    return kWaitFailed;
  }
  std::unique_lock<std::mutex> lock(t->m);
  return WaitFor(lock, t->cv, ms, [t] { return t->ended; }) ? kWaitSignalled : kWaitTimeout;
}

bool ThreadExitCode(Thread* t, uint32_t* code) {
  if (!t || !code) return Fail(!t ? kErrInvalidHandle : kErrInvalidParameter);
  std::lock_guard<std::mutex> lock(t->m);
  *code = t->ended ? t->code : kStillActive;
  return true;
}

bool ThreadClose(Thread* t) {
  if (!t) return Fail(kErrInvalidHandle);
  Unref(t);
  return true;
}

void ThreadExitCurrent(uint32_t code) {
  if (tCurrent) tCurrent->code = code;
  pthread_exit(nullptr);
}

uint64_t CurrentThreadId() {
  thread_local const uint64_t id = static_cast<uint64_t>(gettid());
  return id;
}

// ---- critical sections ----

CriticalSection* CriticalSectionCreate() {
  CriticalSection* cs = new (std::nothrow) CriticalSection;
  if (!cs) Fail(kErrNotEnoughMemory);
  return cs;
}

void CriticalSectionEnter(CriticalSection* cs) {
  const uint64_t me = CurrentThreadId();
  std::unique_lock<std::mutex> lock(cs->m);
  cs->cv.wait(lock, [cs, me] { return cs->owner == 0 || cs->owner == me; });
  cs->owner = me;
  ++cs->depth;
}

bool CriticalSectionTryEnter(CriticalSection* cs) {
  const uint64_t me = CurrentThreadId();
  std::lock_guard<std::mutex> lock(cs->m);
  if (cs->owner != 0 && cs->owner != me) return false;
  cs->owner = me;
  ++cs->depth;
  return true;
}

bool CriticalSectionLeave(CriticalSection* cs) {
  std::lock_guard<std::mutex> lock(cs->m);
  if (cs->owner != CurrentThreadId()) return Fail(kErrNotOwner);
  if (--cs->depth == 0) {
    cs->owner = 0;
    cs->cv.notify_one();
  }
  return true;
}

void CriticalSectionDelete(CriticalSection* cs) { delete cs; }

// ---- system mutexes ----

SysMutex* SysMutexCreate() {
  SysMutex* m = new (std::nothrow) SysMutex;
  if (m) m->state = std::shared_ptr<MutexState>(new (std::nothrow) MutexState);
  if (!m || !m->state) {
    delete m;
    Fail(kErrNotEnoughMemory);
    return nullptr;
  }
  return m;
}

WaitResult SysMutexWait(SysMutex* m, uint32_t ms) {
  if (!m) {
    Fail(kErrInvalidHandle);
    return kWaitFailed;
  }
  MutexState& s = *m->state;
  const uint64_t me = CurrentThreadId();
  std::unique_lock<std::mutex> lock(s.m);
  if (s.owner == me) {
    ++s.depth;
    return kWaitSignalled;
  }
  if (!WaitFor(lock, s.cv, ms, [&s] { return s.owner == 0; })) return kWaitTimeout;
  s.owner = me;
  s.depth = 1;
  const bool abandoned = s.abandoned;
  s.abandoned = false;
  lock.unlock();
  tHeld.Add(m->state);
  return abandoned ? kWaitAbandoned : kWaitSignalled;
}

bool SysMutexRelease(SysMutex* m) {
  if (!m) return Fail(kErrInvalidHandle);
  MutexState& s = *m->state;
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (s.owner != CurrentThreadId()) return Fail(kErrNotOwner);
    if (--s.depth > 0) return true;
    s.owner = 0;
    s.cv.notify_one();
  }
  tHeld.Remove(&s);
  return true;
}

bool SysMutexClose(SysMutex* m) {
  if (!m) return Fail(kErrInvalidHandle);
  delete m;  // the state lives on while its owner thread still lists it
  return true;
}

namespace {

// A wait of ms milliseconds of real time from now (kInfinite: none).
struct Deadline {
  explicit Deadline(uint32_t ms)
      : infinite(ms == kInfinite), at(std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : ms)) {}
  bool infinite;
  std::chrono::steady_clock::time_point at;
};

// Sleeps while the 32-bit word at `word` holds `value` (the kernel checks it as it puts the
// thread to sleep), until woken or the deadline; a signal or a spurious wake returns early,
// so callers look again. False, without sleeping, when the deadline has passed.
bool FutexWait(const void* word, uint32_t value, const Deadline& d) {
  timespec left{};
  if (!d.infinite) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d.at - std::chrono::steady_clock::now()).count();
    if (ns <= 0) return false;
    left.tv_sec = static_cast<time_t>(ns / 1000000000);
    left.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, d.infinite ? nullptr : &left, nullptr, 0);
  return true;
}

void FutexWake(const void* word, int count) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0); }

}  // namespace

// ---- semaphores ----

Semaphore* SemaphoreCreate(int32_t initial, int32_t maximum) {
  if (maximum <= 0 || initial < 0 || initial > maximum) {
    Fail(kErrInvalidParameter);
    return nullptr;
  }
  Semaphore* s = new (std::nothrow) Semaphore;
  if (!s) {
    Fail(kErrNotEnoughMemory);
    return nullptr;
  }
  s->count = initial;
  s->maximum = maximum;
  return s;
}

WaitResult SemaphoreWait(Semaphore* s, uint32_t ms) {
  if (!s) {
    Fail(kErrInvalidHandle);
    return kWaitFailed;
  }
  const Deadline deadline(ms);
  for (;;) {
    int32_t c = s->count.load();
    while (c > 0) {
      if (s->count.compare_exchange_weak(c, c - 1)) return kWaitSignalled;
    }
    s->sleepers.fetch_add(1);
    const bool inTime = FutexWait(&s->count, 0, deadline);
    s->sleepers.fetch_sub(1);
    if (!inTime) return kWaitTimeout;
  }
}

bool SemaphoreRelease(Semaphore* s, int32_t count) {
  if (!s) return Fail(kErrInvalidHandle);
  if (count <= 0) return Fail(kErrInvalidParameter);
  s->releasing.fetch_add(1);
  int32_t c = s->count.load();
  do {
    if (static_cast<int64_t>(c) + count > s->maximum) {
      s->releasing.fetch_sub(1);
      return Fail(kErrTooManyPosts);
    }
  } while (!s->count.compare_exchange_weak(c, c + count));
  if (s->sleepers.load() > 0) {
    FutexWake(&s->count, count);
  }
  s->releasing.fetch_sub(1);
  return true;
}

bool SemaphoreClose(Semaphore* s) {
  if (!s) return Fail(kErrInvalidHandle);
  // A release that woke a waiter may still be on its way out (a few instructions).
  while (s->releasing.load() != 0) std::this_thread::yield();
  delete s;
  return true;
}

// ---- signals ----
//
// A sleeper announces itself before it checks the count, a poster moves the count before it
// looks for sleepers (both sequentially consistent): either the sleeper sees the new count,
// or the poster sees the sleeper and wakes it. The futex itself sleeps only while the count
// is still `seen`, so a post between the check and the sleep is not lost.

// The futex is the count's own word.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

void SignalWait(Signal& s, uint32_t seen) { SignalWaitFor(s, seen, kInfinite); }

bool SignalWaitFor(Signal& s, uint32_t seen, uint32_t ms) {
  const Deadline deadline(ms);
  s.sleepers.fetch_add(1);
  bool moved = true;
  while (s.count.load() == seen) {
    if (!FutexWait(&s.count, seen, deadline)) {
      moved = false;
      break;
    }
  }
  s.sleepers.fetch_sub(1);
  return moved;
}

void SignalPost(Signal& s) {
  s.count.fetch_add(1);
  if (s.sleepers.load() > 0) {
    FutexWake(&s.count, INT_MAX);
  }
}

}  // namespace plat
