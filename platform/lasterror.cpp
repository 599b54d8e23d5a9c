/*
 * Keeps a per-thread last error in the Windows numbering and converts errno values through one
 * linear table. The Fail helpers set that error and return false, so a failing call can end in a
 * single return statement.
 */
#include "platform/lasterror.h"

#include <cerrno>
#include <iterator>

namespace plat {
namespace {

// Being thread-local, one thread's failure never overwrites another's code. It starts at
// kErrSuccess.
thread_local uint32_t tLastError = kErrSuccess;

struct ErrnoRow {
  int err;
  uint32_t win;
};

// The one errno -> Windows table. EINTR has no row: every call retries it.
// EWOULDBLOCK is EAGAIN here: a lock that would have to wait.
static_assert(EWOULDBLOCK == EAGAIN, "one row covers both");
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, kErrFileNotFound},      {ENOTDIR, kErrPathNotFound},
    {EACCES, kErrAccessDenied},      {EPERM, kErrAccessDenied},
    {EROFS, kErrAccessDenied},       {EBADF, kErrInvalidHandle},
    {ENOMEM, kErrNotEnoughMemory},   {EAGAIN, kErrLockViolation},
    {EEXIST, kErrFileExists},        {EINVAL, kErrInvalidParameter},
    {EPIPE, kErrBrokenPipe},         {ECONNRESET, kErrBrokenPipe},
    {ENOSPC, kErrDiskFull},          {EDQUOT, kErrDiskFull},
    {ENOTEMPTY, kErrDirNotEmpty},    {ENAMETOOLONG, kErrFilenameTooLong},
    {EISCONN, kErrPipeConnected},    {EMFILE, kErrTooManyOpenFiles},
    {ENFILE, kErrTooManyOpenFiles},
};

}  // namespace

uint32_t GetLastError() { return tLastError; }

void SetLastError(uint32_t code) { tLastError = code; }

// First matching row wins. An errno with no row, such as EINTR or ETIMEDOUT, gives kErrGenFailure
// (31); for example ECONNRESET gives 109.
uint32_t WinErrorFromErrno(int err) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.err == err) return row.win;
  }
  return kErrGenFailure;
}

bool FailErrno() { return FailErrno(errno); }

bool FailErrno(int err) {
  tLastError = WinErrorFromErrno(err);
  return false;
}

bool Fail(uint32_t code) {
  tLastError = code;
  return false;
}

}  // namespace plat
