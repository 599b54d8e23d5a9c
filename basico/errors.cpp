#include "basico/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "basico/threads.h"
#include "platform/lasterror.h"

namespace {

struct NameRow {
  KS_ErrorCode code;
  const char* name;
};

// Sorted by code, as the list is.
constexpr NameRow kNames[] = {
#define KS_ERROR_NAME_ROW(name, number) {number, #name},
    KS_ERROR_CODES(KS_ERROR_NAME_ROW)
#undef KS_ERROR_NAME_ROW
};
static_assert(std::size(kNames) == 124, "every named code has one row");

constexpr const char kUnknownName[] = "KS_ERROR_UNKNOWN";

// Message texts of the Windows numbers the platform layer reports. They end in CR LF the
// way system messages do; TextoErroSistema cuts it off.
struct SystemText {
  uint32_t code;
  const char* text;
};
constexpr SystemText kSystemTexts[] = {
    {plat::kErrSuccess, "The operation succeeded.\r\n"},
    {plat::kErrFileNotFound, "The file was not found.\r\n"},
    {plat::kErrPathNotFound, "The path was not found.\r\n"},
    {plat::kErrAccessDenied, "Access is denied.\r\n"},
    {plat::kErrInvalidHandle, "The handle is not valid.\r\n"},
    {plat::kErrNotEnoughMemory, "Not enough memory to complete the operation.\r\n"},
    {plat::kErrNoMoreFiles, "There are no more files.\r\n"},
    {plat::kErrGenFailure, "A device attached to the system failed.\r\n"},
    {plat::kErrSharingViolation, "The file is in use by another process.\r\n"},
    {plat::kErrLockViolation, "Part of the file is locked by another process.\r\n"},
    {plat::kErrFileExists, "The file already exists.\r\n"},
    {plat::kErrInvalidParameter, "A parameter is not valid.\r\n"},
    {plat::kErrBrokenPipe, "The pipe has been ended.\r\n"},
    {plat::kErrDiskFull, "There is not enough space on the disk.\r\n"},
    {plat::kErrSemTimeout, "The semaphore time-out period has expired.\r\n"},
    {plat::kErrInsufficientBuffer, "The data area passed is too small.\r\n"},
    {plat::kErrNegativeSeek, "A seek before the beginning of the file was attempted.\r\n"},
    {plat::kErrDirNotEmpty, "The directory is not empty.\r\n"},
    {plat::kErrAlreadyExists, "The file or directory already exists.\r\n"},
    {plat::kErrFilenameTooLong, "The file name is too long.\r\n"},
    {plat::kErrNotOwner, "The caller does not own the mutex.\r\n"},
    {plat::kErrTooManyPosts, "Too many posts were made to a semaphore.\r\n"},
    {plat::kErrPipeConnected, "The pipe is already connected.\r\n"},
};

// Copies at most size - 1 characters and ends with a NUL; size 0 writes nothing.
void CopyBounded(char* buf, uint32_t size, const char* text) {
  if (size == 0) return;
  size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(buf, text, n);
  buf[n] = '\0';
}

// C error texts go through one process-wide mutex, made on first use.
KS_Mutex* gTextoErroCMutex = nullptr;
int32_t gTextoErroCInit = 0;

void InitTextoErroC() { KS_MutexCreate(&gTextoErroCMutex, nullptr); }

// Text hooks of sources 2 and 3: empty slots, nothing in the system fills them.
using TextHook = KS_ErrorCode (*)(uint32_t* out, char* buf, uint32_t size);
constinit TextHook gTextHooks[2] = {nullptr, nullptr};

}  // namespace

KS_ErrorCode ConverteErroWin32(uint32_t win32Error) {
  switch (win32Error) {
    case 0:
      return KS_OK;
    case 2:  // file not found
    case 3:  // path not found
      return KS_ENOENT;
    case 5:   // access denied
    case 32:  // sharing violation
    case 33:  // lock violation
      return KS_EACCES;
    case 80:   // file exists
    case 183:  // already exists
      return KS_EEXIST;
    case 104:  // not valid at interrupt time
      return KS_EINTR;
    case 145:  // directory not empty
      return KS_ENOTEMPTY;
    case 112:  // disk full: the operator must hear it as such, not as a generic failure
      return KS_ENOSPC;
    default:
      return KS_ERROR_GENERIC;
  }
}

KS_ErrorCode UltimoErroPlataforma() { return ConverteErroWin32(plat::GetLastError()); }

KS_ErrorCode ConverteErrno(int err) {
  // By name, so the result is right whatever the C library's numbering.
  switch (err) {
#define KS_ERRNO_ROW(name) \
  case name:               \
    return KS_##name;
    KS_ERRNO_ROW(ENOENT)
    KS_ERRNO_ROW(E2BIG)
    KS_ERRNO_ROW(ENOEXEC)
    KS_ERRNO_ROW(EBADF)
    KS_ERRNO_ROW(ENOMEM)
    KS_ERRNO_ROW(EACCES)
    KS_ERRNO_ROW(EEXIST)
    KS_ERRNO_ROW(EXDEV)
    KS_ERRNO_ROW(EINVAL)
    KS_ERRNO_ROW(ENFILE)
    KS_ERRNO_ROW(EMFILE)
    KS_ERRNO_ROW(ENOSPC)
    KS_ERRNO_ROW(EDOM)
    KS_ERRNO_ROW(ERANGE)
    KS_ERRNO_ROW(EDEADLK)
    KS_ERRNO_ROW(EINTR)
    KS_ERRNO_ROW(ECHILD)
    KS_ERRNO_ROW(EAGAIN)
    KS_ERRNO_ROW(EBUSY)
    KS_ERRNO_ROW(EFBIG)
    KS_ERRNO_ROW(EIO)
    KS_ERRNO_ROW(EISDIR)
    KS_ERRNO_ROW(ENOTDIR)
    KS_ERRNO_ROW(EMLINK)
    KS_ERRNO_ROW(ENOTBLK)
    KS_ERRNO_ROW(ENOTTY)
    KS_ERRNO_ROW(ENXIO)
    KS_ERRNO_ROW(EPERM)
    KS_ERRNO_ROW(EPIPE)
    KS_ERRNO_ROW(EROFS)
    KS_ERRNO_ROW(ESPIPE)
    KS_ERRNO_ROW(ESRCH)
    KS_ERRNO_ROW(ETXTBSY)
    KS_ERRNO_ROW(EFAULT)
    KS_ERRNO_ROW(ENAMETOOLONG)
    KS_ERRNO_ROW(ENODEV)
    KS_ERRNO_ROW(ENOLCK)
    KS_ERRNO_ROW(ENOSYS)
    KS_ERRNO_ROW(ENOTEMPTY)
    KS_ERRNO_ROW(EILSEQ)
#undef KS_ERRNO_ROW
    default:
      return KS_ERROR_GENERIC;
  }
}

const char* NomeErro(KS_ErrorCode code) {
  // Taken unsigned, so negative codes fall here too.
  if (static_cast<uint32_t>(code) > static_cast<uint32_t>(KS_ERROR_GENERIC)) return kUnknownName;
  for (const NameRow& row : kNames) {
    if (row.code == code) return row.name;
  }
  return kUnknownName;
}

KS_ErrorCode TextoErroSistema(uint32_t code, uint32_t* out, char* buf, uint32_t size) {
  if (out != nullptr) *out = code;
  if (buf == nullptr || size == 0) return KS_OK;
  const char* text = nullptr;
  for (const SystemText& row : kSystemTexts) {
    if (row.code == code) text = row.text;
  }
  if (text != nullptr) {
    CopyBounded(buf, size, text);
  } else {
    std::snprintf(buf, size, "Unknown error %u", static_cast<unsigned>(code));
  }
  // Cut a trailing CR LF; a text of one character is kept whole.
  size_t len = std::strlen(buf);
  if (len >= 2 && buf[len - 2] == '\r') buf[len - 2] = '\0';
  return KS_OK;
}

KS_ErrorCode TextoErroC(int* out, char* buf, uint32_t size) {
  const int err = errno;  // before anything below can change it
  if (out != nullptr) *out = err;
  if (buf == nullptr || size == 0) return KS_OK;
  KS_Once(InitTextoErroC, &gTextoErroCInit);
  // Without the mutex (its creation failed) the text is still copied, just unserialised.
  if (gTextoErroCMutex != nullptr) KS_MutexLock(&gTextoErroCMutex);
  CopyBounded(buf, size, std::strerror(err));
  if (gTextoErroCMutex != nullptr) KS_MutexUnlock(&gTextoErroCMutex);
  buf[size - 1] = '\0';
  return KS_OK;
}

KS_ErrorCode TextoErroWin32(uint32_t* out, char* buf, uint32_t size) {
  return TextoErroSistema(plat::GetLastError(), out, buf, size);
}

KS_ErrorCode ObtemTextoErro(int source, uint32_t* out, char* buf, uint32_t size) {
  switch (source) {
    case 0: {
      int err = 0;
      KS_ErrorCode rc = TextoErroC(&err, buf, size);
      if (out != nullptr) *out = static_cast<uint32_t>(err);
      return rc;
    }
    case 1:
      return TextoErroWin32(out, buf, size);
    case 2:
    case 3: {
      TextHook hook = gTextHooks[source - 2];
      return hook != nullptr ? hook(out, buf, size) : KS_ENOSYS;
    }
    default:
      return KS_ENOSYS;
  }
}
