/*
 * Implements the library's mutexes, reference-counted threads, counting semaphores, spin lock and
 * run-once on top of the platform layer. Each handle-level call reads the caller's reference
 * through a small accessor, answers KS_EINVAL for a null reference or object, then makes one
 * platform call and maps its failure through UltimoErroPlataforma. A thread control block is
 * shared: KS_ThreadCreate gives it two references, KS_ThreadStart or KS_ThreadExit drops the
 * thread's, and join, detach or the detached-create path drops the creator's. KS_ThreadRelease
 * frees the block on the last drop. One spin word guards reference counts and the default stack
 * size; a separate word serialises KS_Once.
 */
#include "basico/threads.h"

#include <atomic>
#include <new>

#include "basico/memtext.h"
#include "platform/clock.h"
#include "platform/lasterror.h"
#include "platform/process.h"
#include "platform/threads.h"

// Control block shared by creator and thread; it stays alive until refCount reaches 0 in
// KS_ThreadRelease.
struct KS_Thread {
  plat::Thread* handle;
  int32_t refCount;  // under the global spin lock; 2 at creation (creator and thread)
  uint32_t joinable;
  KS_ThreadEntry entry;
  void* argument;
  uint32_t result;  // entry's return value, or the value given to KS_ThreadExit
};

struct KS_Sem {
  plat::Semaphore* handle;
};

namespace {

// Library objects live in KS_Malloc blocks, which are 8-byte aligned.
static_assert(alignof(KS_Mutex) <= 8 && alignof(KS_Thread) <= 8);
static_assert(alignof(KS_ThreadAttr) <= 8 && alignof(KS_Sem) <= 8);

// The two spin words: 0 free, 1 taken.
std::atomic<int32_t> gSpinGlobal{0};
// A separate word from gSpinGlobal, so an init run under KS_Once can still take the global spin
// lock, for instance by creating threads, without spinning on a word its own caller holds.
std::atomic<int32_t> gSpinOnce{0};

// 0 is passed to the platform as "use its default".
size_t gDefaultStackSize = 0;  // under the global spin lock

std::atomic<int32_t> gThreadBlocks{0};  // KS_Thread blocks allocated and not yet freed

// Thread blocks must be freed here and not with KS_Free alone, so that gThreadBlocks stays
// balanced with the increment in KS_ThreadCreate.
void FreeThreadBlock(KS_Thread* block) {
  KS_Free(block);
  gThreadBlocks.fetch_sub(1);
}

// The running thread's control block (null on threads this layer did not start).
thread_local KS_Thread* tSelf = nullptr;

// Moves the word from 0 to 1 with acquire ordering, so writes made by the previous holder are
// visible. A spurious failure of the weak exchange just loops again. It yields between tries so a
// holder sharing the core can finish.
void SpinTake(std::atomic<int32_t>& word) {
  for (;;) {
    int32_t expected = 0;
    if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return;
    plat::YieldNow();
  }
}

// Release ordering publishes everything written under the lock before the word reads 0 again.
void SpinGive(std::atomic<int32_t>& word) { word.exchange(0, std::memory_order_release); }

// An unlock that failed. The table of ConverteErroWin32 has no row for "not owner" and
// would call it generic; an unlock by a thread that does not hold the lock is the C
// library's EPERM, so it is reported as KS_EPERM and anything else goes through the table.
KS_ErrorCode UnlockFailure() {
  if (plat::GetLastError() == plat::kErrNotOwner) return KS_EPERM;
  return UltimoErroPlataforma();
}

// Placement-new with {} value-initialises the object, so every field starts zeroed or null. On
// allocation failure nothing is constructed.
template <typename T>
T* NewObject() {
  void* p = KS_Malloc(sizeof(T));
  return p == nullptr ? nullptr : new (p) T{};
}

bool IsValidKind(const KS_Mutex* m) {
  return m->kind == KS_MUTEX_SECTION || m->kind == KS_MUTEX_SYSTEM;
}

// Folds a null reference into a null object, so callers test a single pointer.
KS_Mutex* MutexOf(KS_Mutex** ref) { return ref == nullptr ? nullptr : *ref; }

// ---- Object-level mutex operations ----

KS_ErrorCode MutexLock(KS_Mutex* m) {
  if (m->kind == KS_MUTEX_SECTION) {
    plat::CriticalSectionEnter(m->section);
    return KS_OK;
  }
  // Signalled, abandoned and timed out all count as taken.
  return plat::SysMutexWait(m->mutexHandle, plat::kInfinite) == plat::kWaitFailed
             ? UltimoErroPlataforma()
             : KS_OK;
}

KS_ErrorCode MutexUnlock(KS_Mutex* m) {
  // Both unlock forms report only success or failure; the reason is recovered by UnlockFailure.
  const bool ok = m->kind == KS_MUTEX_SECTION ? plat::CriticalSectionLeave(m->section)
                                              : plat::SysMutexRelease(m->mutexHandle);
  return ok ? KS_OK : UnlockFailure();
}

KS_ErrorCode MutexTryLock(KS_Mutex* m) {
  if (m->kind == KS_MUTEX_SECTION) {
    return plat::CriticalSectionTryEnter(m->section) ? KS_OK : KS_EBUSY;
  }
  // A zero timeout turns the wait into a poll. Abandoned is accepted as taken, matching MutexLock.
  switch (plat::SysMutexWait(m->mutexHandle, 0)) {
    case plat::kWaitSignalled:
    case plat::kWaitAbandoned:
      return KS_OK;
    case plat::kWaitTimeout:
      return KS_EBUSY;
    default:
      return UltimoErroPlataforma();
  }
}

// If closing fails the object is not freed, so the caller's reference stays valid; KS_MutexDestroy
// clears it only on KS_OK.
KS_ErrorCode MutexDestroy(KS_Mutex* m) {
  if (m->kind == KS_MUTEX_SECTION) {
    plat::CriticalSectionDelete(m->section);
  } else if (!plat::SysMutexClose(m->mutexHandle)) {
    return UltimoErroPlataforma();
  }
  KS_Free(m);
  return KS_OK;
}

KS_Thread* ThreadOf(KS_Thread** ref) { return ref == nullptr ? nullptr : *ref; }
KS_Sem* SemOf(KS_Sem** ref) { return ref == nullptr ? nullptr : *ref; }

// Adapts the platform's void* entry to KS_ThreadStart.
uint32_t ThreadTrampoline(void* block) { return KS_ThreadStart(static_cast<KS_Thread*>(block)); }

// Negative means wait forever. Otherwise the value is widened to 64 bits before multiplying, so
// 5000000 s gives 5000000000 ms without wrapping. It is then clamped to one below kInfinite, so a
// long finite timeout never turns into an infinite one. For example, 5 gives 5000.
constexpr uint32_t SecondsToMs(int32_t seconds) {
  if (seconds < 0) return plat::kInfinite;
  const uint64_t ms = uint64_t{static_cast<uint32_t>(seconds)} * 1000;
  return ms >= plat::kInfinite ? plat::kInfinite - 1 : static_cast<uint32_t>(ms);
}

}  // namespace

// ---- Mutex --------------------------------------------------------------------------------

KS_ErrorCode KS_MutexCreate(KS_Mutex** out, const void* attribute) {
  if (out == nullptr) return KS_EINVAL;
  KS_Mutex* m = NewObject<KS_Mutex>();
  if (m == nullptr) return KS_ENOMEM;
  // If initialisation fails the block is freed here and *out is never written.
  const KS_ErrorCode rc = KS_MutexInit(m, attribute);
  if (rc != KS_OK) {
    KS_Free(m);
    return rc;
  }
  *out = m;
  return KS_OK;
}

KS_ErrorCode KS_MutexInit(KS_Mutex* mutex, const void* attribute) {
  if (mutex == nullptr) return KS_EINVAL;
  plat::CriticalSection* section = plat::CriticalSectionCreate();
  if (section == nullptr) return KS_ENOMEM;
  *mutex = KS_Mutex{section, nullptr, KS_MUTEX_SECTION, attribute};
  return KS_OK;
}

KS_ErrorCode KS_MutexLock(KS_Mutex** mutex) {
  KS_Mutex* m = MutexOf(mutex);
  if (m == nullptr || !IsValidKind(m)) return KS_EINVAL;
  return MutexLock(m);
}

KS_ErrorCode KS_MutexUnlock(KS_Mutex** mutex) {
  KS_Mutex* m = MutexOf(mutex);
  if (m == nullptr || !IsValidKind(m)) return KS_EINVAL;
  return MutexUnlock(m);
}

KS_ErrorCode KS_MutexTryLock(KS_Mutex** mutex) {
  KS_Mutex* m = MutexOf(mutex);
  if (m == nullptr || !IsValidKind(m)) return KS_EINVAL;
  return MutexTryLock(m);
}

KS_ErrorCode KS_MutexDestroy(KS_Mutex** mutex) {
  KS_Mutex* m = MutexOf(mutex);
  if (m == nullptr || !IsValidKind(m)) return KS_EINVAL;
  const KS_ErrorCode rc = MutexDestroy(m);
  if (rc == KS_OK) *mutex = nullptr;  // no dangling reference to the freed object
  return rc;
}

// ---- Spin lock and run-once ---------------------------------------------------------------

void KS_SpinLockGlobal() { SpinTake(gSpinGlobal); }

void KS_SpinUnlockGlobal() { SpinGive(gSpinGlobal); }

// The flag is tested and set under the run-once word, so of concurrent callers exactly one runs
// init. The others spin until it returns and then get KS_FINISHED. Callers with unrelated flags
// also wait while any init runs.
KS_ErrorCode KS_Once(void (*init)(), int32_t* flag) {
  if (init == nullptr || flag == nullptr) return KS_EINVAL;
  SpinTake(gSpinOnce);
  KS_ErrorCode rc = KS_FINISHED;
  if (*flag == 0) {
    init();
    *flag = 1;
    rc = KS_OK;
  }
  SpinGive(gSpinOnce);
  return rc;
}

// ---- Threads ------------------------------------------------------------------------------

KS_ErrorCode KS_ThreadCreate(KS_Thread** out, KS_ThreadEntry entry, void* argument,
                             KS_ThreadAttr** attribute) {
  // Rejected before any allocation, so *out is left unwritten in this case.
  if (entry == nullptr) return KS_EINVAL;
  KS_Thread* block = NewObject<KS_Thread>();
  if (block == nullptr) {
    if (out != nullptr) *out = nullptr;
    return KS_ENOMEM;
  }
  // Counted as soon as it is allocated, so the FreeThreadBlock on the start-failure path balances
  // it.
  gThreadBlocks.fetch_add(1);
  size_t stackSize;
  // An attribute's stack size wins; otherwise the current default is read under the global spin
  // lock.
  if (attribute != nullptr && *attribute != nullptr) {
    stackSize = (*attribute)->stackSize;
  } else {
    KS_SpinLockGlobal();
    stackSize = gDefaultStackSize;
    KS_SpinUnlockGlobal();
  }
  // Both references exist before the thread starts. The new thread may finish and drop its own
  // reference before ThreadStart even returns here.
  block->refCount = 2;
  block->joinable = out != nullptr;
  block->entry = entry;
  block->argument = argument;

  // The creator's reference keeps the block alive while the handle is stored, even if the
  // thread has already finished.
  block->handle = plat::ThreadStart(stackSize, ThreadTrampoline, block);
  // The thread never ran, so no other holder exists; the block is freed directly, with no handle
  // to close.
  if (block->handle == nullptr) {
    const KS_ErrorCode rc = UltimoErroPlataforma();
    FreeThreadBlock(block);
    if (out != nullptr) *out = nullptr;
    return rc;
  }
  // Detached: the creator's reference goes at once, and the block is freed when the thread drops
  // its own.
  if (out == nullptr) return KS_ThreadRelease(block);
  *out = block;
  return KS_OK;
}

uint32_t KS_ThreadStart(KS_Thread* block) {
  // Lets KS_ThreadExit find this block when entry ends the thread early.
  tSelf = block;
  block->result = block->entry(block->argument);
  // Cleared before the release, which may free the block.
  tSelf = nullptr;
  KS_ThreadRelease(block);
  return 0;
}

KS_ErrorCode KS_ThreadRelease(KS_Thread* block) {
  if (block == nullptr) return KS_EINVAL;
  KS_SpinLockGlobal();
  // The decremented value is captured under the lock, so only the single caller that sees 0 closes
  // and frees.
  const int32_t left = --block->refCount;
  KS_SpinUnlockGlobal();
  if (left == 0) {
    plat::ThreadClose(block->handle);
    FreeThreadBlock(block);
  }
  return KS_OK;
}

int32_t KS_ThreadBlocksAlive() { return gThreadBlocks.load(); }

KS_ErrorCode KS_ThreadJoin(KS_Thread** thread, uint32_t* result) {
  KS_Thread* block = ThreadOf(thread);
  if (block == nullptr) return KS_EINVAL;
  // On a failed wait the reference and *thread are kept, so the caller can retry or detach.
  if (plat::ThreadWait(block->handle, plat::kInfinite) == plat::kWaitFailed) return UltimoErroPlataforma();
  const uint32_t value = block->result;  // read before the release may free the block
  KS_ThreadRelease(block);
  *thread = nullptr;
  if (result != nullptr) *result = value;
  return KS_OK;
}

void KS_ThreadExit(uint32_t value) {
  // On threads not started here tSelf is null, so nothing is released and the thread just ends.
  // The platform exit code is always 0; the value reaches a joiner through the block.
  if (KS_Thread* block = tSelf; block != nullptr) {
    tSelf = nullptr;
    block->result = value;
    KS_ThreadRelease(block);
  }
  plat::ThreadExitCurrent(0);
}

KS_ErrorCode KS_ThreadDetach(KS_Thread** thread) {
  KS_Thread* block = ThreadOf(thread);
  if (block == nullptr) return KS_EINVAL;
  *thread = nullptr;
  return KS_ThreadRelease(block);
}

uint64_t KS_ThreadSelf(KS_Thread** thread) {
  if (thread == nullptr) return plat::CurrentThreadId();
  // A null object gives 0; otherwise the platform handle's pointer value serves as the identifier.
  return *thread == nullptr ? 0 : reinterpret_cast<uintptr_t>((*thread)->handle);
}

KS_ErrorCode KS_ThreadAttrCreate(KS_ThreadAttr** out) {
  if (out == nullptr) return KS_EINVAL;
  KS_ThreadAttr* attr = NewObject<KS_ThreadAttr>();
  if (attr == nullptr) return KS_ENOMEM;
  KS_SpinLockGlobal();
  attr->stackSize = gDefaultStackSize;
  KS_SpinUnlockGlobal();
  *out = attr;
  return KS_OK;
}

KS_ErrorCode KS_ThreadAttrDestroy(KS_ThreadAttr** attribute) {
  if (attribute == nullptr) return KS_EINVAL;
  KS_Free(*attribute);
  *attribute = nullptr;
  return KS_OK;
}

KS_ErrorCode KS_ThreadAttrSetStackSize(KS_ThreadAttr** attribute, size_t size) {
  if (attribute == nullptr || *attribute == nullptr) return KS_EINVAL;
  (*attribute)->stackSize = size;
  return KS_OK;
}

KS_ErrorCode KS_ThreadSetDefaultAttr(KS_ThreadAttr** attribute) {
  // A null attribute stores 0, going back to the platform's own default.
  const size_t size =
      attribute != nullptr && *attribute != nullptr ? (*attribute)->stackSize : 0;
  KS_SpinLockGlobal();
  gDefaultStackSize = size;
  KS_SpinUnlockGlobal();
  return KS_OK;
}

// ---- Semaphores -----------------------------------------------------------------------------

KS_ErrorCode KS_SemCreate(KS_Sem** out, uint32_t initial, uint32_t maximum) {
  if (out == nullptr) return KS_EINVAL;
  *out = nullptr;
  KS_Sem* sem = NewObject<KS_Sem>();
  if (sem == nullptr) return KS_ENOMEM;
  // The platform counts are signed: a maximum beyond that is as bad as initial > maximum.
  if (initial > maximum || maximum > INT32_MAX) {
    KS_Free(sem);
    return KS_EINVAL;
  }
  // Both casts stay in range because of the check above.
  sem->handle = plat::SemaphoreCreate(static_cast<int32_t>(initial), static_cast<int32_t>(maximum));
  if (sem->handle == nullptr) {
    const KS_ErrorCode rc = UltimoErroPlataforma();
    KS_Free(sem);
    return rc;
  }
  *out = sem;
  return KS_OK;
}

KS_ErrorCode KS_SemWait(KS_Sem** sem, int32_t seconds) {
  KS_Sem* s = SemOf(sem);
  if (s == nullptr) return KS_EINVAL;
  // The seconds are converted by SecondsToMs, so a negative value waits without limit.
  switch (plat::SemaphoreWait(s->handle, SecondsToMs(seconds))) {
    case plat::kWaitSignalled:
      return KS_OK;
    case plat::kWaitAbandoned:
      return KS_SEM_ABANDONED;
    case plat::kWaitTimeout:
      return KS_ETIMEDOUT;
    default:
      return UltimoErroPlataforma();
  }
}

KS_ErrorCode KS_SemPost(KS_Sem** sem) {
  KS_Sem* s = SemOf(sem);
  if (s == nullptr) return KS_EINVAL;
  return plat::SemaphoreRelease(s->handle, 1) ? KS_OK : UltimoErroPlataforma();
}

KS_ErrorCode KS_SemDestroy(KS_Sem** sem) {
  KS_Sem* s = SemOf(sem);
  if (s == nullptr) return KS_EINVAL;
  // On close failure the object and the caller's reference are kept.
  if (!plat::SemaphoreClose(s->handle)) return UltimoErroPlataforma();
  KS_Free(s);
  *sem = nullptr;
  return KS_OK;
}

// ---- Sleep and process id ------------------------------------------------------------------

int KS_Sleep(uint32_t ms) {
  plat::SleepMs(ms);
  return 1;
}

int KS_GetPid() { return plat::ProcessId(); }
