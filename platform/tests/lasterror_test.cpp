/*
 * Checks the translation from errno values to the Windows-style error codes, the Fail helpers that
 * store a code and return false, and that the last-error value is kept per thread.
 */
#include "platform/lasterror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

struct ErrnoCase {
  int err;
  uint32_t win;
};

TEST(LastError, ErrnoTable) {
  // Several errno values share one code. Both EAGAIN and EWOULDBLOCK are listed because they can
  // be distinct values, and 0, -1 and out-of-range numbers must fall to kErrGenFailure.
  const ErrnoCase cases[] = {
      {ENOENT, plat::kErrFileNotFound},      {ENOTDIR, plat::kErrPathNotFound},
      {EACCES, plat::kErrAccessDenied},      {EPERM, plat::kErrAccessDenied},
      {EROFS, plat::kErrAccessDenied},       {EBADF, plat::kErrInvalidHandle},
      {ENOMEM, plat::kErrNotEnoughMemory},   {EAGAIN, plat::kErrLockViolation},
      {EWOULDBLOCK, plat::kErrLockViolation}, {EEXIST, plat::kErrFileExists},
      {EINVAL, plat::kErrInvalidParameter},  {EPIPE, plat::kErrBrokenPipe},
      {ECONNRESET, plat::kErrBrokenPipe},    {ENOSPC, plat::kErrDiskFull},
      {EDQUOT, plat::kErrDiskFull},          {ENOTEMPTY, plat::kErrDirNotEmpty},
      {ENAMETOOLONG, plat::kErrFilenameTooLong}, {EISCONN, plat::kErrPipeConnected},
      // Without a row of their own: the catch-all.
      {EIO, plat::kErrGenFailure},           {ETIMEDOUT, plat::kErrGenFailure},
      {0, plat::kErrGenFailure},             {-1, plat::kErrGenFailure},
      {99999, plat::kErrGenFailure},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(plat::WinErrorFromErrno(c.err), c.win) << "errno " << c.err;
  }
}

TEST(LastError, FailHelpersSetTheCodeAndReturnFalse) {
  plat::SetLastError(0);
  errno = EACCES;
  // With no argument, FailErrno reads the current errno.
  EXPECT_FALSE(plat::FailErrno());
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);

  EXPECT_FALSE(plat::FailErrno(ENOTEMPTY));
  EXPECT_EQ(plat::GetLastError(), plat::kErrDirNotEmpty);

  // Fail stores the code as given, with no translation.
  EXPECT_FALSE(plat::Fail(plat::kErrSharingViolation));
  EXPECT_EQ(plat::GetLastError(), plat::kErrSharingViolation);
}

TEST(LastError, IsPerThread) {
  plat::SetLastError(plat::kErrLockViolation);
  uint32_t seenInOther = 1;
  std::thread other([&] {
    seenInOther = plat::GetLastError();
    plat::SetLastError(plat::kErrBrokenPipe);
  });
  other.join();
  // A new thread starts at kErrSuccess, and its own SetLastError leaves the main thread's code
  // unchanged.
  EXPECT_EQ(seenInOther, plat::kErrSuccess);
  EXPECT_EQ(plat::GetLastError(), plat::kErrLockViolation);
}

}  // namespace
