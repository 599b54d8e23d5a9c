#include "basico/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// ---- threads ----

std::atomic<int> gDetachedRuns{0};

uint32_t CountRun(void*) {
  gDetachedRuns.fetch_add(1);
  return 0;
}

TEST(KS_Thread, DetachedThreadFreesItsBlockWhenItReturns) {
  const int32_t before = KS_ThreadBlocksAlive();
  // Without out the block has only the thread's reference once the creator is back.
  ASSERT_EQ(KS_ThreadCreate(nullptr, CountRun, nullptr, nullptr), KS_OK);
  // Detached later: the creator's reference goes at once.
  KS_Thread* thread = nullptr;
  ASSERT_EQ(KS_ThreadCreate(&thread, CountRun, nullptr, nullptr), KS_OK);
  ASSERT_EQ(KS_ThreadDetach(&thread), KS_OK);
  EXPECT_EQ(thread, nullptr);
  // Both blocks go once their threads have run and released them (polled, at most 10 s).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (KS_ThreadBlocksAlive() != before && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(KS_ThreadBlocksAlive(), before);
  EXPECT_EQ(gDetachedRuns.load(), 2);
}

uint32_t Twice(void* arg) { return 2 * *static_cast<uint32_t*>(arg); }

TEST(KS_Thread, JoinGivesTheRoutinesResultAndClearsTheReference) {
  uint32_t input = 21;
  KS_Thread* thread = nullptr;
  ASSERT_EQ(KS_ThreadCreate(&thread, Twice, &input, nullptr), KS_OK);
  ASSERT_NE(thread, nullptr);
  uint32_t result = 0;
  ASSERT_EQ(KS_ThreadJoin(&thread, &result), KS_OK);
  EXPECT_EQ(result, 42u);
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(KS_ThreadJoin(&thread, &result), KS_EINVAL);
}

uint32_t ExitEarly(void* reached) {
  KS_ThreadExit(7);
  *static_cast<bool*>(reached) = true;  // never runs
  return 99;
}

TEST(KS_Thread, ExitValueIsSeenByJoin) {
  bool reached = false;
  KS_ThreadAttr* attr = nullptr;
  ASSERT_EQ(KS_ThreadAttrCreate(&attr), KS_OK);
  ASSERT_EQ(KS_ThreadAttrSetStackSize(&attr, 64 * 1024), KS_OK);  // below the platform floor
  KS_Thread* thread = nullptr;
  ASSERT_EQ(KS_ThreadCreate(&thread, ExitEarly, &reached, &attr), KS_OK);
  uint32_t result = 0;
  ASSERT_EQ(KS_ThreadJoin(&thread, &result), KS_OK);
  EXPECT_EQ(result, 7u);
  EXPECT_FALSE(reached);
  EXPECT_EQ(KS_ThreadAttrDestroy(&attr), KS_OK);
  EXPECT_EQ(attr, nullptr);
}

// ---- run-once ----

int gInitRuns = 0;
void CountInit() { ++gInitRuns; }

TEST(KS_Once, RunsTheRoutineOnceThenReportsFinished) {
  int32_t flag = 0;
  EXPECT_EQ(KS_Once(CountInit, &flag), KS_OK);
  EXPECT_EQ(KS_Once(CountInit, &flag), KS_FINISHED);
  EXPECT_EQ(gInitRuns, 1);
  EXPECT_EQ(flag, 1);
}

// ---- mutex ----

// A mutex the fixture creates and destroys; Other() runs a call on a second thread.
class MutexTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KS_MutexCreate(&mutex_, nullptr), KS_OK); }
  void TearDown() override {
    EXPECT_EQ(KS_MutexDestroy(&mutex_), KS_OK);
    EXPECT_EQ(mutex_, nullptr);
  }

  using Call = KS_ErrorCode (*)(KS_Mutex**);
  KS_ErrorCode Other(Call call) {
    struct Job {
      Call call;
      KS_Mutex** mutex;
    } job{call, &mutex_};
    KS_Thread* thread = nullptr;
    EXPECT_EQ(KS_ThreadCreate(
                  &thread,
                  [](void* p) -> uint32_t {
                    auto* j = static_cast<Job*>(p);
                    return static_cast<uint32_t>(j->call(j->mutex));
                  },
                  &job, nullptr),
              KS_OK);
    uint32_t result = 0;
    EXPECT_EQ(KS_ThreadJoin(&thread, &result), KS_OK);
    return static_cast<KS_ErrorCode>(result);
  }

  KS_Mutex* mutex_ = nullptr;
};

TEST_F(MutexTest, TryLockIsBusyForAnotherThreadAndRecursiveForTheOwner) {
  ASSERT_EQ(KS_MutexLock(&mutex_), KS_OK);
  EXPECT_EQ(Other(KS_MutexTryLock), KS_EBUSY);
  EXPECT_EQ(KS_MutexTryLock(&mutex_), KS_OK);
  EXPECT_EQ(KS_MutexUnlock(&mutex_), KS_OK);
  EXPECT_EQ(KS_MutexUnlock(&mutex_), KS_OK);

  // Free again: another thread takes it and gives it back.
  EXPECT_EQ(Other([](KS_Mutex** m) {
              const KS_ErrorCode rc = KS_MutexTryLock(m);
              KS_MutexUnlock(m);
              return rc;
            }),
            KS_OK);
}

TEST_F(MutexTest, UnlockByAThreadThatDoesNotHoldItIsRefused) {
  EXPECT_EQ(KS_MutexUnlock(&mutex_), KS_EPERM);  // not held at all
  ASSERT_EQ(KS_MutexLock(&mutex_), KS_OK);
  EXPECT_EQ(Other(KS_MutexUnlock), KS_EPERM);
  // Still held by this thread: another thread cannot take it.
  EXPECT_EQ(Other(KS_MutexTryLock), KS_EBUSY);
  EXPECT_EQ(KS_MutexUnlock(&mutex_), KS_OK);
}

// ---- semaphores ----

TEST(KS_Sem, InitialAboveMaximumIsInvalidAndStoresNull) {
  KS_Sem* sem = reinterpret_cast<KS_Sem*>(&sem);  // anything but null
  EXPECT_EQ(KS_SemCreate(&sem, 3, 2), KS_EINVAL);
  EXPECT_EQ(sem, nullptr);
}

TEST(KS_Sem, WaitTimesOutThenTakesWhatIsPosted) {
  KS_Sem* sem = nullptr;
  ASSERT_EQ(KS_SemCreate(&sem, 0, 2), KS_OK);
  EXPECT_EQ(KS_SemWait(&sem, 0), KS_ETIMEDOUT);
  EXPECT_EQ(KS_SemPost(&sem), KS_OK);
  EXPECT_EQ(KS_SemWait(&sem, 0), KS_OK);
  EXPECT_EQ(KS_SemDestroy(&sem), KS_OK);
  EXPECT_EQ(sem, nullptr);
}

TEST(KS_Sem, WaitCountsInSeconds) {
  // A post from another thread a little later arrives inside a 5-second wait (a wait in
  // milliseconds would already have timed out).
  KS_Sem* sem = nullptr;
  ASSERT_EQ(KS_SemCreate(&sem, 0, 1), KS_OK);
  KS_Thread* poster = nullptr;
  ASSERT_EQ(KS_ThreadCreate(
                &poster,
                [](void* p) -> uint32_t {
                  KS_Sleep(20);
                  return static_cast<uint32_t>(KS_SemPost(static_cast<KS_Sem**>(p)));
                },
                &sem, nullptr),
            KS_OK);
  EXPECT_EQ(KS_SemWait(&sem, 5), KS_OK);
  uint32_t posted = 1;
  ASSERT_EQ(KS_ThreadJoin(&poster, &posted), KS_OK);
  EXPECT_EQ(posted, static_cast<uint32_t>(KS_OK));
  EXPECT_EQ(KS_SemDestroy(&sem), KS_OK);
}

// ---- the rest ----

TEST(KS_Threads, SleepPidAndNullReferences) {
  EXPECT_EQ(KS_Sleep(1), 1);
  EXPECT_GT(KS_GetPid(), 0);
  EXPECT_NE(KS_ThreadSelf(nullptr), 0u);

  KS_Mutex* noMutex = nullptr;
  KS_Thread* noThread = nullptr;
  KS_Sem* noSem = nullptr;
  KS_ThreadAttr* noAttr = nullptr;
  const KS_ErrorCode results[] = {
      KS_MutexLock(&noMutex),        KS_MutexUnlock(&noMutex),
      KS_MutexTryLock(&noMutex),     KS_MutexDestroy(&noMutex),
      KS_ThreadJoin(&noThread, nullptr), KS_ThreadDetach(&noThread),
      KS_ThreadRelease(nullptr),     KS_SemWait(&noSem, 0),
      KS_SemPost(&noSem),            KS_SemDestroy(&noSem),
      KS_ThreadAttrSetStackSize(&noAttr, 1),
  };
  for (size_t i = 0; i < std::size(results); ++i) {
    EXPECT_EQ(results[i], KS_EINVAL) << "call " << i;
  }
}

}  // namespace
