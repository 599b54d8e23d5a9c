#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/lasterror.h"
#include "tests/support/drive_fixture.h"

namespace {

using ProcessLockTest = zorev::testing::DriveTest;

constexpr const char* kLock = "/zorev/ipc/modulo.lock";

// A lock is held once: a second holder, in this process or another, is refused and told
// who holds it; the holder's end (even a kill) frees it.
TEST_F(ProcessLockTest, OneHolderAtATimeAndFreedWhenTheHolderDies) {
  int holder = -1;
  plat::ProcessLock* first = plat::ProcessLockAcquire(kLock, &holder);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(drive_.ReadFile(kLock), std::to_string(getpid()) + "\n");
  EXPECT_EQ(plat::ProcessLockAcquire(kLock, &holder), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrLockViolation);
  EXPECT_EQ(holder, getpid());
  plat::ProcessLockRelease(first);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int h = 0;
    plat::ProcessLock* lock = plat::ProcessLockAcquire(kLock, &h);
    const char c = lock ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(plat::ProcessLockAcquire(kLock, &holder), nullptr);
  EXPECT_EQ(holder, child);
  EXPECT_TRUE(plat::ProcessAlive(child));

  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(plat::ProcessAlive(child));
  plat::ProcessLock* again = plat::ProcessLockAcquire(kLock, &holder);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(drive_.ReadFile(kLock), std::to_string(getpid()) + "\n");
  plat::ProcessLockRelease(again);
}

TEST_F(ProcessLockTest, SomethingElseAtTheNameIsNoLock) {
  ASSERT_EQ(mkfifo(drive_.Real("/lock.fifo").c_str(), 0666), 0);
  int holder = -1;
  EXPECT_EQ(plat::ProcessLockAcquire("/lock.fifo", &holder), nullptr);  // and does not wait
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
}

}  // namespace
