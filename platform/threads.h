// Threads, critical sections, system mutexes, semaphores. Failures leave the Windows error
// number in GetLastError().
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

enum WaitResult : uint32_t {
  kWaitSignalled = 0,
  kWaitAbandoned = 0x80,
  kWaitTimeout = 0x102,
  kWaitFailed = 0xFFFFFFFF,
};

// A thread. A requested stack size is a floor: threads get at least kMinStackSize.
constexpr size_t kMinStackSize = 1024 * 1024;
struct Thread;
using ThreadEntry = uint32_t (*)(void*);
Thread* ThreadStart(size_t stackSize, ThreadEntry entry, void* arg);  // null on failure
// Waits for the thread to end (kInfinite or a time-out in ms).
WaitResult ThreadWait(Thread* t, uint32_t ms);
// Exit code of an ended thread; kStillActive while it runs.
constexpr uint32_t kStillActive = 259;
bool ThreadExitCode(Thread* t, uint32_t* code);
// Releases the handle; a running thread goes on, detached.
bool ThreadClose(Thread* t);
// Ends the calling thread.
[[noreturn]] void ThreadExitCurrent(uint32_t code);
uint64_t CurrentThreadId();

// Recursive lock for the owning thread.
struct CriticalSection;
CriticalSection* CriticalSectionCreate();
void CriticalSectionEnter(CriticalSection* cs);
bool CriticalSectionTryEnter(CriticalSection* cs);
// Leaving a section the caller does not hold fails with kErrNotOwner.
bool CriticalSectionLeave(CriticalSection* cs);
void CriticalSectionDelete(CriticalSection* cs);

// Unnamed system mutex, initially unowned, recursive for its owner. A mutex whose owner
// thread ended while holding it is handed over with kWaitAbandoned.
struct SysMutex;
SysMutex* SysMutexCreate();
WaitResult SysMutexWait(SysMutex* m, uint32_t ms);
bool SysMutexRelease(SysMutex* m);  // kErrNotOwner when not held by the caller
bool SysMutexClose(SysMutex* m);

// Counting semaphore with a maximum.
struct Semaphore;
Semaphore* SemaphoreCreate(int32_t initial, int32_t maximum);  // kErrInvalidParameter if initial > maximum or < 0
WaitResult SemaphoreWait(Semaphore* s, uint32_t ms);
bool SemaphoreRelease(Semaphore* s, int32_t count);  // passing the maximum fails with kErrTooManyPosts
bool SemaphoreClose(Semaphore* s);

// A count that threads sleep on until it moves: the cheapest hand-over between threads of
// one process. Posting costs a system call only when a thread sleeps on the signal, waiting
// only when nothing was posted since `seen`. No time-out, nothing to create or close.
struct Signal {
  std::atomic<uint32_t> count{0};
  std::atomic<uint32_t> sleepers{0};
};
// The count now: take it before looking at what the poster changes, then wait on it.
inline uint32_t SignalSeen(const Signal& s) { return s.count.load(std::memory_order_acquire); }
// Returns once the count is no longer `seen` (at once when it has moved already).
void SignalWait(Signal& s, uint32_t seen);
// The same for at most ms milliseconds of real time (kInfinite: no limit): false when they
// passed with the count still `seen`.
bool SignalWaitFor(Signal& s, uint32_t seen, uint32_t ms);
// Moves the count and wakes every thread waiting on the signal.
void SignalPost(Signal& s);

}  // namespace plat
