// Threads, locks and sleep: mutexes, reference-counted threads, counting semaphores, the
// process-wide spin lock and run-once, over the platform layer.
//
// Every operation returns a KS_ErrorCode unless said otherwise and never throws. Objects
// come from KS_Malloc. The handle-level forms take the address of the caller's reference
// (KS_Mutex**, KS_Thread**, ...): a null reference or a null object gives KS_EINVAL.
#pragma once
#include <cstddef>
#include <cstdint>

#include "basico/errors.h"

namespace plat {
struct CriticalSection;
struct SysMutex;
}  // namespace plat

// ---- Mutex ------------------------------------------------------------------------------
enum : uint32_t {
  KS_MUTEX_SECTION = 0,  // critical section, recursive for the owner
  KS_MUTEX_SYSTEM = 1,   // system mutex; complete, though nothing creates one
};

struct KS_Mutex {
  plat::CriticalSection* section;  // the lock of kind 0
  plat::SysMutex* mutexHandle;     // the lock of kind 1
  uint32_t kind;                   // any kind but 0 or 1 makes every operation KS_EINVAL
  const void* attribute;           // given at creation; stored, never read
};

// Allocates and initialises a kind-0 mutex into *out; on failure *out is untouched.
KS_ErrorCode KS_MutexCreate(KS_Mutex** out, const void* attribute);
// Initialises a mutex object as kind 0 (KS_ENOMEM when the platform cannot make the lock).
KS_ErrorCode KS_MutexInit(KS_Mutex* mutex, const void* attribute);
KS_ErrorCode KS_MutexLock(KS_Mutex** mutex);
// Unlocking a mutex the caller does not hold gives KS_EPERM.
KS_ErrorCode KS_MutexUnlock(KS_Mutex** mutex);
// KS_EBUSY when another thread holds it; the owner gets KS_OK (and holds it once more).
KS_ErrorCode KS_MutexTryLock(KS_Mutex** mutex);
// Destroys the lock and, only on success, frees the object and clears the reference.
KS_ErrorCode KS_MutexDestroy(KS_Mutex** mutex);

// ---- Spin lock and run-once ---------------------------------------------------------------
// The global spin lock guards thread reference counts and the default stack size. Held for a
// few instructions only, never while taking another lock.
void KS_SpinLockGlobal();
void KS_SpinUnlockGlobal();

// Runs init when *flag is 0 and sets it to 1 (KS_OK); otherwise KS_FINISHED. Runs under
// the run-once word, so init must not call KS_Once itself.
KS_ErrorCode KS_Once(void (*init)(), int32_t* flag);

// ---- Threads ------------------------------------------------------------------------------
using KS_ThreadEntry = uint32_t (*)(void* argument);
struct KS_Thread;  // reference-counted control block: the creator's and the thread's
struct KS_ThreadAttr {
  size_t stackSize;  // 0: the default (the platform gives every thread at least 1 MiB)
};

// Starts entry(argument). With out, the thread is joinable and *out receives its block
// (null on failure); without out, the thread is detached and frees its block when done.
KS_ErrorCode KS_ThreadCreate(KS_Thread** out, KS_ThreadEntry entry, void* argument,
                             KS_ThreadAttr** attribute);
// Waits for the thread, stores its result in *result (when given), drops the creator's
// reference and clears *thread.
KS_ErrorCode KS_ThreadJoin(KS_Thread** thread, uint32_t* result);
// Ends the calling thread; a joiner sees value as its result.
[[noreturn]] void KS_ThreadExit(uint32_t value);
// Drops the creator's reference and clears *thread.
KS_ErrorCode KS_ThreadDetach(KS_Thread** thread);
// Null reference: the calling thread's id. Otherwise the referenced thread's handle value.
uint64_t KS_ThreadSelf(KS_Thread** thread);
// Drops one reference; the last one closes the thread handle and frees the block.
KS_ErrorCode KS_ThreadRelease(KS_Thread* block);
// The trampoline the new thread runs: entry, store its result, drop the thread's reference.
uint32_t KS_ThreadStart(KS_Thread* block);
// For tests: thread control blocks allocated and not yet freed, in this process.
int32_t KS_ThreadBlocksAlive();

KS_ErrorCode KS_ThreadAttrCreate(KS_ThreadAttr** out);
KS_ErrorCode KS_ThreadAttrDestroy(KS_ThreadAttr** attribute);
KS_ErrorCode KS_ThreadAttrSetStackSize(KS_ThreadAttr** attribute, size_t size);
// The default stack size becomes the attribute's, or 0 for a null attribute.
KS_ErrorCode KS_ThreadSetDefaultAttr(KS_ThreadAttr** attribute);

// ---- Semaphores -----------------------------------------------------------------------------
struct KS_Sem;
// The semaphore wait result for a semaphore handed over as abandoned (no name of its own).
constexpr KS_ErrorCode KS_SEM_ABANDONED = 302;

// KS_EINVAL when initial > maximum. On any failure *out is null and nothing is left behind.
KS_ErrorCode KS_SemCreate(KS_Sem** out, uint32_t initial, uint32_t maximum);
// Waits without limit for negative seconds. KS_OK, KS_SEM_ABANDONED or KS_ETIMEDOUT.
KS_ErrorCode KS_SemWait(KS_Sem** sem, int32_t seconds);
KS_ErrorCode KS_SemPost(KS_Sem** sem);
// Closes the semaphore and, only on success, frees the object and clears the reference.
KS_ErrorCode KS_SemDestroy(KS_Sem** sem);

// ---- Sleep and process id ------------------------------------------------------------------
// Pauses the calling thread; 1 when the sleep ran its full length (always here).
int KS_Sleep(uint32_t ms);
int KS_GetPid();
