// Thread-local last error in the Windows numbering, the form the base library converts.
#pragma once
#include <cstdint>

namespace plat {

// The Windows error numbers this layer reports.
enum WinError : uint32_t {
  kErrSuccess = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,  // no descriptor left, in the process or the system
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrNoMoreFiles = 18,
  kErrGenFailure = 31,  // catch-all for errno values without a row of their own
  kErrSharingViolation = 32,
  kErrLockViolation = 33,
  kErrFileExists = 80,
  kErrInvalidParameter = 87,
  kErrBrokenPipe = 109,
  kErrDiskFull = 112,
  kErrSemTimeout = 121,
  kErrInsufficientBuffer = 122,
  kErrNegativeSeek = 131,
  kErrDirNotEmpty = 145,
  kErrNotLocked = 158,
  kErrAlreadyExists = 183,
  kErrFilenameTooLong = 206,
  kErrNotOwner = 288,
  kErrTooManyPosts = 298,
  kErrPipeConnected = 535,
};

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The one fixed errno -> Windows table.
uint32_t WinErrorFromErrno(int err);

// Sets the last error from errno (or the given errno value) and returns false, for
// "return plat::FailErrno();" at the end of a failed call.
bool FailErrno();
bool FailErrno(int err);
// Sets the given Windows error and returns false.
bool Fail(uint32_t code);

}  // namespace plat
