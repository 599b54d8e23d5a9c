// Files, locks and directories on Linux with the Windows semantics of files.h.
//
// Share modes. Windows refuses an open when the new handle's access is not allowed by the
// share mode of a handle already open, or when an open handle's access is not allowed by
// the new handle's share mode. Each handle states four facts about itself with shared
// open-file-description locks (F_RDLCK, F_OFD_SETLK) on sentinel bytes at the very top of
// the offset range: "has read access", "has write access", "denies read", "denies write".
// Shared locks never conflict with one another, so any number of handles can state the same
// fact. An opener asks (F_OFD_GETLK for a write lock, which any shared lock held through
// another description blocks) whether some other handle states the fact it must not meet:
// reading meets "denies read", writing "denies write", denying read meets "has read",
// denying write "has write". Probe and statement are one step for everyone because openers
// of a file take turns under a short flock(LOCK_EX) on the new descriptor, dropped once the
// facts are stated. Closing the descriptor drops its facts. Two handles of one process
// conflict just as two processes do, since the locks belong to the open file description.
// Read locks need a readable descriptor, so writable handles are opened O_RDWR where the
// file's permissions allow; a write-only descriptor (file not readable by us) still checks
// for conflicts but cannot state its own facts.
//
// Byte-range locks are OFD locks for the same reason and stop below the sentinels. Each
// handle also keeps the list of ranges it holds, because Windows refuses to lock a range
// twice and to unlock a range that was never locked, which the kernel does not.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/eintr.h"
#include "platform/lasterror.h"
#include "platform/paths.h"

namespace plat {

namespace {

// Attempts at the create-or-open race before giving up (a file appearing and vanishing
// between the two opens every time).
constexpr int kOpenAttempts = 64;
constexpr size_t kCopyChunk = 64 * 1024;

static_assert((kNewFileMode & ~0777u) == 0 && (kNewFolderMode & ~0777u) == 0);

struct Range {
  uint64_t offset;
  uint64_t length;  // > 0; offset + length <= 2^64
};

}  // namespace

struct File {
  int fd;
  uint32_t access;
  std::vector<Range> locks;  // ranges held through this handle, never overlapping
  // The file's identity: fixed for as long as the descriptor is open.
  uint64_t dev = 0;
  uint64_t ino = 0;
  // FileSyncHandle's handle on this file while some caller holds it; null otherwise.
  File* flush = nullptr;
  // For a flush handle: the handle it was made from (null once that one is closed), and its
  // holders, the FileSyncHandle callers; it closes when the last of them lets go. An
  // ordinary handle has no holders. Both links and the count are guarded by gSyncMutex.
  File* origin = nullptr;
  int holders = 0;
};

struct Find {
  std::vector<FindData> entries;  // snapshot taken by FindFirst, sorted
  size_t next;                    // index of the entry the next FindNext returns
};

namespace {

// Guards the link between a handle and its flush handle: a flush handle is let go by the
// flushing thread while the writer may ask for it again. Constant-initialised and never torn
// down (std::mutex has nothing to destroy), so handles may close at any time, also at exit.
std::mutex gSyncMutex;

std::string Resolve(const char* path) { return ResolvePath(std::string_view(path)); }

// The folder that holds the last component of a resolved path.
std::string ParentOf(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(p.substr(0, slash));
}

std::string_view LastComponent(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

bool IsDirectory(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Windows tells a missing file (2) from a missing folder on the way (3).
bool FailMissing(int err, const std::string& resolved) {
  if (err == ENOENT || err == ENOTDIR) {
    if (!IsDirectory(ParentOf(resolved))) return Fail(kErrPathNotFound);
    if (err == ENOENT) return Fail(kErrFileNotFound);
  }
  return FailErrno(err);
}

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

uint32_t AttributesOf(mode_t mode) {
  if (S_ISDIR(mode)) return kAttrDirectory;
  if (!S_ISREG(mode)) return kAttrDevice;
  return IsReadOnlyMode(mode) ? kAttrReadOnly : kAttrNormal;
}

int64_t Ns(const struct statx_timestamp& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
}
int64_t Ns(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
}

// A file this process has just created gets kNewFileMode whatever the umask left of it.
int CreateExclusive(const std::string& p, int flags) {
  const int fd = RetryEintr([&] { return open(p.c_str(), flags | O_CREAT | O_EXCL, kNewFileMode); });
  if (fd >= 0) fchmod(fd, kNewFileMode);
  return fd;
}

// Opens with or without creating. *existed tells whether the file was there before.
// Creation tries O_EXCL first so that "existed" is exact even when others race with us.
int OpenFd(const std::string& p, int flags, bool create, bool exclusive, bool* existed) {
  if (!create) {
    *existed = true;
    return RetryEintr([&] { return open(p.c_str(), flags); });
  }
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = CreateExclusive(p, flags);
    if (fd >= 0 || errno != EEXIST || exclusive) {
      *existed = fd < 0;
      return fd;
    }
    fd = RetryEintr([&] { return open(p.c_str(), flags); });
    if (fd >= 0 || errno != ENOENT) {
      *existed = true;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// Closes an fd that is being given up after a failure, keeping the failure's last error.
bool CloseAndFail(int fd, uint32_t code) {
  close(fd);
  return Fail(code);
}

// ---- Share modes (see the top of the file) ----

constexpr off_t kMaxOff = std::numeric_limits<off_t>::max();
// The sentinel bytes: [kSentinelBase, kMaxOff]. Byte-range locks stop below them.
constexpr off_t kSentinelBase = kMaxOff - 7;
enum Fact : off_t { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

struct flock SentinelLock(Fact fact, short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kSentinelBase + fact;
  fl.l_len = 1;
  fl.l_pid = 0;  // required for OFD locks
  return fl;
}

// Whether a handle on another open file description states the fact.
bool OtherStates(int fd, Fact fact, bool* states) {
  struct flock fl = SentinelLock(fact, F_WRLCK);
  if (RetryEintr([&] { return fcntl(fd, F_OFD_GETLK, &fl); }) != 0) return FailErrno();
  *states = fl.l_type != F_UNLCK;
  return true;
}

// The probes and statements of one opener, done while it holds the file's opener turn.
bool ProbeAndState(int fd, uint32_t access, uint32_t share) {
  // Like Windows: a handle without data access neither meets nor imposes share modes.
  if ((access & (kAccessRead | kAccessWrite)) == 0) return true;
  const bool reads = (access & kAccessRead) != 0;
  const bool writes = (access & kAccessWrite) != 0;
  const bool deniesRead = (share & kShareRead) == 0;
  const bool deniesWrite = (share & kShareWrite) == 0;
  // What this handle must not meet, fact by fact.
  const struct {
    bool applies;
    Fact opposite;
  } probes[] = {{reads, kDeniesRead}, {writes, kDeniesWrite}, {deniesRead, kHasRead}, {deniesWrite, kHasWrite}};
  for (const auto& probe : probes) {
    bool conflict = false;
    if (probe.applies && !OtherStates(fd, probe.opposite, &conflict)) return false;
    if (conflict) return Fail(kErrSharingViolation);
  }
  const int mode = fcntl(fd, F_GETFL);
  if (mode < 0) return FailErrno();
  if ((mode & O_ACCMODE) == O_WRONLY) return true;  // cannot hold read locks: states nothing
  const struct {
    bool applies;
    Fact fact;
  } facts[] = {{reads, kHasRead}, {writes, kHasWrite}, {deniesRead, kDeniesRead}, {deniesWrite, kDeniesWrite}};
  for (const auto& f : facts) {
    if (!f.applies) continue;
    struct flock fl = SentinelLock(f.fact, F_RDLCK);
    if (RetryEintr([&] { return fcntl(fd, F_OFD_SETLK, &fl); }) != 0) return FailErrno();
  }
  return true;
}

// Checks the share mode against the handles already open and states this handle's facts.
// A conflict is kErrSharingViolation; facts stated before a failure go with the descriptor.
bool TakeShareMode(int fd, uint32_t access, uint32_t share) {
  // The opener turn: held for a few calls only, so waiting for it is not blocking.
  if (RetryEintr([&] { return flock(fd, LOCK_EX); }) != 0) return FailErrno();
  const bool ok = ProbeAndState(fd, access, share);
  const uint32_t err = GetLastError();
  flock(fd, LOCK_UN);
  return ok ? true : Fail(err);
}

}  // namespace

namespace {

// FileOpen on a path already resolved.
File* OpenResolved(const std::string& p, uint32_t access, uint32_t share, Creation creation, uint32_t options) {
  if ((access & ~(kAccessRead | kAccessWrite)) != 0 || (share & ~kShareAll) != 0 ||
      (options & ~(kOptWriteThrough | kOptSequential | kOptRandomAccess)) != 0) {
    Fail(kErrInvalidParameter);
    return nullptr;
  }
  bool create = false;
  bool exclusive = false;
  bool truncate = false;
  switch (creation) {
    case Creation::CreateNew: create = exclusive = true; break;
    case Creation::CreateAlways: create = truncate = true; break;
    case Creation::OpenExisting: break;
    case Creation::OpenAlways: create = true; break;
    default: Fail(kErrInvalidParameter); return nullptr;
  }
  const bool write = (access & kAccessWrite) != 0;
  // Truncation needs a writable descriptor even for a handle without write access; FileWrite
  // checks the handle's own access.
  const bool fdWrites = write || truncate;
  // Never waits in open: a FIFO or a device at the name would hold the opener (and any lock
  // it holds) until a peer turns up. Only regular files are opened, checked below.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (fdWrites) flags |= O_RDWR;  // readable where allowed: the share locks need it
  if (options & kOptWriteThrough) flags |= O_DSYNC;
  // A name that may be written, cut or created is never followed at its last component:
  // whoever may write into the folder could put a link there and have this process write
  // into whatever it names. A name only read still follows (a settings file may be a link).
  if (fdWrites || create) flags |= O_NOFOLLOW;

  bool existed = false;
  int fd = OpenFd(p, flags, create, exclusive, &existed);
  if (fd < 0 && errno == EACCES && fdWrites && !(access & kAccessRead)) {
    fd = OpenFd(p, (flags & ~O_RDWR) | O_WRONLY, create, exclusive, &existed);
  }
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) Fail(kErrFileExists);
    else if (err == EISDIR || err == ENXIO) Fail(kErrAccessDenied);  // ENXIO: FIFO or socket
    else if (err == ELOOP && (flags & O_NOFOLLOW)) Fail(kErrAccessDenied);  // a link at the name
    else FailMissing(err, p);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    FailErrno(err);
    return nullptr;
  }
  // Windows opens no folder as a file and honours the read-only attribute even for root.
  // Anything but a regular file (FIFO, device, socket) cannot be opened as a file here.
  if (!S_ISREG(st.st_mode) || (existed && fdWrites && IsReadOnlyMode(st.st_mode))) {
    CloseAndFail(fd, kErrAccessDenied);
    return nullptr;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    CloseAndFail(fd, WinErrorFromErrno(errno));
    return nullptr;
  }
  if (!TakeShareMode(fd, access, share)) {
    CloseAndFail(fd, GetLastError());
    return nullptr;
  }
  // Only now, with the share check passed, may an existing file lose its content.
  if (truncate && existed && RetryEintr([&] { return ftruncate(fd, 0); }) != 0) {
    CloseAndFail(fd, WinErrorFromErrno(errno));
    return nullptr;
  }
  if (options & kOptSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (options & kOptRandomAccess) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

  File* f = new (std::nothrow) File{fd, access, {}, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  if (!f) {
    CloseAndFail(fd, kErrNotEnoughMemory);
    return nullptr;
  }
  // Like Windows: an open that may create says whether the file was already there.
  if (creation == Creation::CreateAlways || creation == Creation::OpenAlways) {
    SetLastError(existed ? kErrAlreadyExists : kErrSuccess);
  }
  return f;
}

}  // namespace

File* FileOpen(const char* path, uint32_t access, uint32_t share, Creation creation, uint32_t options) {
  if (!path) {
    Fail(kErrInvalidParameter);
    return nullptr;
  }
  return OpenResolved(Resolve(path), access, share, creation, options);
}

bool FileClose(File* f) {
  if (!f) return Fail(kErrInvalidHandle);
  {
    std::lock_guard<std::mutex> l(gSyncMutex);
    if (f->holders > 0) {  // a flush handle: closed by its last holder
      if (--f->holders > 0) return true;
      if (f->origin) f->origin->flush = nullptr;
    } else if (f->flush) {
      f->flush->origin = nullptr;  // its holders keep it
      f->flush = nullptr;
    }
  }
  // No retry on EINTR: the descriptor is gone either way on Linux.
  int r = close(f->fd);
  int err = errno;
  delete f;
  return r == 0 ? true : FailErrno(err);
}

namespace {

// Write faults for tests: plain globals, this file is also linked into loaded libraries. The
// count is read first without the lock, so a process that never arms it pays nothing more.
std::atomic<int> g_escritasQueFalham{0};
std::mutex g_escritasMutex;
int g_erroEscritaFalha = 0;
char g_pastaEscritaFalha[PATH_MAX] = "";  // empty: any

// The folder of the file a descriptor has open ("" when it cannot be told).
std::string PastaDoDescritor(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char alvo[PATH_MAX];
  const ssize_t n = readlink(link, alvo, sizeof alvo - 1);
  if (n <= 0) return {};
  const std::string caminho(alvo, static_cast<size_t>(n));
  const size_t barra = caminho.rfind('/');
  return barra == std::string::npos ? std::string() : caminho.substr(0, barra == 0 ? 1 : barra);
}

bool WriteInjectedToFail(const File* f, int* err) {
  if (g_escritasQueFalham.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> trava(g_escritasMutex);
  if (g_escritasQueFalham.load(std::memory_order_relaxed) == 0) return false;
  if (g_pastaEscritaFalha[0] && PastaDoDescritor(f->fd) != g_pastaEscritaFalha) return false;
  g_escritasQueFalham.fetch_sub(1, std::memory_order_relaxed);
  *err = g_erroEscritaFalha;
  return true;
}

// The whole buffer goes out unless the disk refuses; what did go out is reported.
// writeSome(p, n, written) writes up to n bytes from p, the written bytes already out.
template <typename WriteSome>
bool WriteWhole(const void* data, uint32_t size, uint32_t* done, WriteSome writeSome) {
  const char* p = static_cast<const char*>(data);
  uint32_t written = 0;
  while (written < size) {
    ssize_t n = RetryEintr([&] { return writeSome(p + written, size - written, written); });
    if (n <= 0) {
      if (done) *done = written;
      return n < 0 ? FailErrno() : Fail(kErrDiskFull);
    }
    written += static_cast<uint32_t>(n);
  }
  if (done) *done = written;
  return true;
}

}  // namespace

bool FileRead(File* f, void* buf, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (!f) return Fail(kErrInvalidHandle);
  if (!(f->access & kAccessRead)) return Fail(kErrAccessDenied);
  if (size == 0) return true;
  if (!buf) return Fail(kErrInvalidParameter);
  ssize_t n = RetryEintr([&] { return read(f->fd, buf, size); });
  if (n < 0) return FailErrno();
  if (done) *done = static_cast<uint32_t>(n);
  return true;
}

bool FileWrite(File* f, const void* data, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (!f) return Fail(kErrInvalidHandle);
  if (!(f->access & kAccessWrite)) return Fail(kErrAccessDenied);
  if (size != 0 && !data) return Fail(kErrInvalidParameter);
  if (int err = 0; WriteInjectedToFail(f, &err)) return FailErrno(err);
  return WriteWhole(data, size, done, [f](const char* p, uint32_t n, uint32_t) { return write(f->fd, p, n); });
}

bool FileReadAt(File* f, uint64_t offset, void* buf, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (!f) return Fail(kErrInvalidHandle);
  if (!(f->access & kAccessRead)) return Fail(kErrAccessDenied);
  if (offset > static_cast<uint64_t>(kMaxOff)) return Fail(kErrInvalidParameter);
  if (size == 0) return true;
  if (!buf) return Fail(kErrInvalidParameter);
  ssize_t n = RetryEintr([&] { return pread(f->fd, buf, size, static_cast<off_t>(offset)); });
  if (n < 0) return FailErrno();
  if (done) *done = static_cast<uint32_t>(n);
  return true;
}

bool FileWriteAt(File* f, uint64_t offset, const void* data, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (!f) return Fail(kErrInvalidHandle);
  if (!(f->access & kAccessWrite)) return Fail(kErrAccessDenied);
  if (size != 0 && !data) return Fail(kErrInvalidParameter);
  if (offset > static_cast<uint64_t>(kMaxOff) - size) return Fail(kErrInvalidParameter);
  if (int err = 0; WriteInjectedToFail(f, &err)) return FailErrno(err);
  return WriteWhole(data, size, done, [f, offset](const char* p, uint32_t n, uint32_t written) {
    return pwrite(f->fd, p, n, static_cast<off_t>(offset + written));
  });
}

bool FileSeek(File* f, int64_t offset, int origin, int64_t* newPos) {
  if (!f) return Fail(kErrInvalidHandle);
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return Fail(kErrInvalidParameter);
  }
  off_t pos = lseek(f->fd, static_cast<off_t>(offset), whence);
  if (pos < 0) return errno == EINVAL ? Fail(kErrNegativeSeek) : FailErrno();
  if (newPos) *newPos = static_cast<int64_t>(pos);
  return true;
}

bool FileSetEnd(File* f) {
  if (!f) return Fail(kErrInvalidHandle);
  if (!(f->access & kAccessWrite)) return Fail(kErrAccessDenied);
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0) return FailErrno();
  if (RetryEintr([&] { return ftruncate(f->fd, pos); }) != 0) return FailErrno();
  return true;
}

bool FileFlush(File* f) {
  if (!f) return Fail(kErrInvalidHandle);
  if (RetryEintr([&] { return fsync(f->fd); }) != 0) return FailErrno();
  return true;
}

bool FileDataSync(File* f) {
  if (!f) return Fail(kErrInvalidHandle);
  if (RetryEintr([&] { return fdatasync(f->fd); }) != 0) return FailErrno();
  return true;
}

bool FileIdentity(File* f, uint64_t* dev, uint64_t* ino) {
  if (!f || !dev || !ino) return Fail(kErrInvalidHandle);
  *dev = f->dev;
  *ino = f->ino;
  return true;
}

File* FileSyncHandle(File* f, uint64_t* dev, uint64_t* ino) {
  if (!f || !dev || !ino) {
    Fail(kErrInvalidHandle);
    return nullptr;
  }
  *dev = f->dev;
  *ino = f->ino;
  {
    std::lock_guard<std::mutex> l(gSyncMutex);
    if (f->flush) {
      ++f->flush->holders;
      return f->flush;
    }
  }
  // A new open file description of the same file: closing it later drops none of the
  // locks held through f, and f may be closed first.
  char caminho[40];
  std::snprintf(caminho, sizeof caminho, "/proc/self/fd/%d", f->fd);
  const int fd = RetryEintr([&] { return open(caminho, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) {
    FailErrno();
    return nullptr;
  }
  File* h = new (std::nothrow) File{fd, kAccessRead, {}, f->dev, f->ino};
  if (!h) {
    CloseAndFail(fd, kErrNotEnoughMemory);
    return nullptr;
  }
  h->origin = f;
  h->holders = 1;
  std::lock_guard<std::mutex> l(gSyncMutex);
  f->flush = h;
  return h;
}

bool FileSize(File* f, uint64_t* size) {
  if (!f) return Fail(kErrInvalidHandle);
  if (!size) return Fail(kErrInvalidParameter);
  struct stat st;
  if (fstat(f->fd, &st) != 0) return FailErrno();
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool FileIsAtPath(File* f, const char* path, bool* same, uint64_t* size) {
  if (!f) return Fail(kErrInvalidHandle);
  if (!path || !same) return Fail(kErrInvalidParameter);
  struct stat named;
  // The name as spelt first: when it is there, resolving would give that same path and
  // look it up once more.
  const bool found = stat(TranslatePath(path).c_str(), &named) == 0 || stat(Resolve(path).c_str(), &named) == 0;
  *same = found && static_cast<uint64_t>(named.st_dev) == f->dev && static_cast<uint64_t>(named.st_ino) == f->ino;
  if (size) *size = *same ? static_cast<uint64_t>(named.st_size) : 0;
  return true;
}

namespace {

// A Windows range [offset, offset + length) as an OFD lock. Offsets from the share-mode
// sentinels up cannot be locked; a range reaching into them is cut at the first sentinel,
// which still covers every lockable byte after its start.
bool ToFlock(uint64_t offset, uint64_t length, short type, struct flock* out) {
  constexpr uint64_t kLimit = static_cast<uint64_t>(kSentinelBase);
  if (offset >= kLimit || length - 1 > std::numeric_limits<uint64_t>::max() - offset) return false;
  std::memset(out, 0, sizeof *out);
  out->l_type = type;
  out->l_whence = SEEK_SET;
  out->l_start = static_cast<off_t>(offset);
  out->l_len = static_cast<off_t>(length > kLimit - offset ? kLimit - offset : length);
  out->l_pid = 0;  // required for OFD locks
  return true;
}

bool Overlaps(const Range& a, uint64_t offset, uint64_t length) {
  // Last bytes, so that a range ending at 2^64 does not overflow.
  uint64_t aLast = a.offset + (a.length - 1);
  uint64_t last = offset + (length - 1);
  return a.offset <= last && offset <= aLast;
}

}  // namespace

bool FileLockRange(File* f, uint64_t offset, uint64_t length) {
  if (!f) return Fail(kErrInvalidHandle);
  if (length == 0) return true;  // locks nothing
  struct flock fl;
  if (!ToFlock(offset, length, F_WRLCK, &fl)) return Fail(kErrInvalidParameter);
  // Windows locks are exclusive even against the handle that holds them.
  for (const Range& r : f->locks) {
    if (Overlaps(r, offset, length)) return Fail(kErrLockViolation);
  }
  if (RetryEintr([&] { return fcntl(f->fd, F_OFD_SETLK, &fl); }) != 0) {
    return (errno == EAGAIN || errno == EACCES) ? Fail(kErrLockViolation) : FailErrno();
  }
  f->locks.push_back({offset, length});
  return true;
}

bool FileUnlockRange(File* f, uint64_t offset, uint64_t length) {
  if (!f) return Fail(kErrInvalidHandle);
  if (length == 0) return true;
  // Only a range locked exactly so may be unlocked.
  auto it = std::find_if(f->locks.begin(), f->locks.end(),
                         [&](const Range& r) { return r.offset == offset && r.length == length; });
  if (it == f->locks.end()) return Fail(kErrNotLocked);
  struct flock fl;
  if (!ToFlock(offset, length, F_UNLCK, &fl)) return Fail(kErrInvalidParameter);
  if (RetryEintr([&] { return fcntl(f->fd, F_OFD_SETLK, &fl); }) != 0) return FailErrno();
  f->locks.erase(it);
  return true;
}

bool FileDelete(const char* path) {
  if (!path) return Fail(kErrInvalidParameter);
  std::string p = Resolve(path);
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return FailMissing(errno, p);
  // Windows deletes neither folders nor read-only files through this call.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
    return Fail(kErrAccessDenied);
  }
  if (unlink(p.c_str()) != 0) return FailMissing(errno, p);
  return true;
}

namespace {

// Rename that never replaces. File systems without RENAME_NOREPLACE get a hard link plus
// unlink for files (still atomic against replacing) and a checked rename for folders.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str());
  if (errno != EPERM) return -1;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

}  // namespace

bool FileMove(const char* from, const char* to) {
  if (!from || !to) return Fail(kErrInvalidParameter);
  std::string src = Resolve(from);
  std::string dst = Resolve(to);
  struct stat s1, s2;
  if (lstat(src.c_str(), &s1) != 0) return FailMissing(errno, src);
  // The target resolved case-blind onto the source itself: a change of case only. The
  // name as given is the new name.
  if (lstat(dst.c_str(), &s2) == 0 && s1.st_dev == s2.st_dev && s1.st_ino == s2.st_ino &&
      ParentOf(src) == ParentOf(dst)) {
    std::string given = TranslatePath(std::string_view(to));
    std::string target = ParentOf(dst) + "/" + std::string(LastComponent(given));
    if (target == src || LastComponent(target) == LastComponent(src)) return Fail(kErrAlreadyExists);
    dst = target;
  }
  if (RenameNoReplace(src, dst) != 0) {
    int err = errno;
    if (err == EEXIST || err == ENOTEMPTY) return Fail(kErrAlreadyExists);
    if (err == ENOENT || err == ENOTDIR) return Fail(kErrPathNotFound);  // the source exists
    return FailErrno(err);
  }
  return true;
}

bool PrepareFileForWriter(const char* localPath) {
  if (!localPath || !*localPath) return Fail(kErrInvalidParameter);
  const std::string path(localPath);
  // O_EXCL never follows a link at the name; the second open is told not to.
  int fd = CreateExclusive(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EEXIST) {
    fd = RetryEintr([&] { return open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) return CloseAndFail(fd, kErrAccessDenied);
  }
  if (fd < 0) {
    const bool notAFile = errno == ELOOP || errno == ENXIO || errno == EISDIR;
    return notAFile ? Fail(kErrAccessDenied) : FailMissing(errno, path);
  }
  close(fd);
  return true;
}

uint32_t FileAttributes(const char* path) {
  if (!path) {
    Fail(kErrInvalidParameter);
    return kInvalidAttributes;
  }
  std::string p = Resolve(path);
  struct stat st;
  if (stat(p.c_str(), &st) != 0) {
    FailMissing(errno, p);
    return kInvalidAttributes;
  }
  return AttributesOf(st.st_mode);
}

bool SetFileAttributes(const char* path, uint32_t attributes) {
  if (!path) return Fail(kErrInvalidParameter);
  std::string p = Resolve(path);
  // The mode is read and set on one object, held without following a link: a link at the
  // name, or a name swapped between the look and the change, changes nothing elsewhere.
  const int fd = RetryEintr([&] { return open(p.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return FailMissing(errno, p);
  struct stat st;
  if (fstat(fd, &st) != 0) return CloseAndFail(fd, WinErrorFromErrno(errno));
  // A read-only folder on Windows still takes new files; Linux would refuse them, so
  // folders keep their bits. A link has none of its own.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return true;
  }
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  // A descriptor without access takes no fchmod; its /proc name is the object itself.
  char own[40];
  std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
  if (chmod(own, mode) != 0) return CloseAndFail(fd, WinErrorFromErrno(errno));
  close(fd);
  return true;
}

// ---- Mode changes --------------------------------------------------------------------------------

namespace {

std::atomic<ModeNotice> gModeNotice{nullptr};
std::atomic<bool> gModesNotKeptTold{false};
thread_local bool tTellingMode = false;  // the notice's own files and folders tell nothing
std::atomic<int> gModeChangesToFail{0};
std::atomic<int> gModeChangeErr{0};

// fchmod, or the failure a test asked for; 0 or the errno value.
int ChangeMode(int fd, mode_t mode) {
  for (int n = gModeChangesToFail.load(); n > 0;) {
    if (gModeChangesToFail.compare_exchange_weak(n, n - 1)) return gModeChangeErr.load();
  }
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

// How a file system that keeps no modes (vfat, some network mounts) answers a mode change on
// an object of this account. On Linux EOPNOTSUPP is ENOTSUP.
bool ModesNotKept(int err) { return err == EPERM || err == ENOTSUP || err == ENOSYS; }

void TellMode(const std::string& resolved, int err, bool failed) {
  const ModeNotice notice = gModeNotice.load();
  if (!notice || tTellingMode) return;
  if (!failed && gModesNotKeptTold.exchange(true)) return;
  tTellingMode = true;
  notice(resolved.c_str(), err, failed);
  tTellingMode = false;
}

// Sets the mode of a folder or file this account has just made. A file system that keeps no
// modes does not stop it (told once); any other refusal fails, with the last error set.
bool SetNewMode(int fd, mode_t mode, const std::string& resolved) {
  const int err = ChangeMode(fd, mode);
  if (err == 0) return true;
  const bool notKept = ModesNotKept(err);
  TellMode(resolved, err, !notKept);
  return notKept || FailErrno(err);
}

}  // namespace

void SetModeNotice(ModeNotice notice) { gModeNotice.store(notice); }

void FailNextModeChanges(int count, int err) {
  gModeChangeErr.store(err);
  gModeChangesToFail.store(count > 0 ? count : 0);
  gModesNotKeptTold.store(false);
}

namespace {

std::atomic<NewFolderHook> gNewFolderHook{nullptr};

// MakeFolder's answer when the name no longer holds the folder it made; the last error is set.
constexpr int kNotTheNewFolder = -1;

// A new folder with kNewFolderMode, past the umask. Whoever may write into the parent can
// swap the new name for a link before the mode is set, and a chmod by name would then set
// the mode of whatever the link names. So the mode is set through a descriptor opened
// without following a link and checked to be the folder just made, of this account.
// Returns 0, the errno value of a failing mkdir, or kNotTheNewFolder.
int MakeFolder(const std::string& resolved) {
  if (mkdir(resolved.c_str(), kNewFolderMode) != 0) return errno;
  struct stat made;
  const bool seen = lstat(resolved.c_str(), &made) == 0;
  if (const NewFolderHook hook = gNewFolderHook.load()) hook(resolved.c_str());
  const int fd = RetryEintr(
      [&] { return open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    const int err = errno;
    // A link, something else or nothing at the name: not the folder made.
    (err == ELOOP || err == ENOTDIR || err == ENOENT) ? Fail(kErrAccessDenied) : FailErrno(err);
    return kNotTheNewFolder;
  }
  struct stat st;
  bool ok = seen && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            st.st_dev == made.st_dev && st.st_ino == made.st_ino;
  if (!ok) Fail(kErrAccessDenied);
  else ok = SetNewMode(fd, kNewFolderMode, resolved);
  close(fd);
  return ok ? 0 : kNotTheNewFolder;
}

}  // namespace

void SetNewFolderHook(NewFolderHook hook) { gNewFolderHook.store(hook); }

bool CreateDir(const char* path) {
  if (!path) return Fail(kErrInvalidParameter);
  std::string p = Resolve(path);
  const int err = MakeFolder(p);
  if (err == 0) return true;
  if (err == kNotTheNewFolder) return false;
  if (err == EEXIST) return Fail(kErrAlreadyExists);
  if (err == ENOENT || err == ENOTDIR) return Fail(kErrPathNotFound);
  return FailErrno(err);
}

bool CreateParentFolders(const std::string& resolved) {
  for (size_t pos = resolved.find('/', 1); pos != std::string::npos; pos = resolved.find('/', pos + 1)) {
    const std::string dir = resolved.substr(0, pos);
    const int err = MakeFolder(dir);
    if (err == 0 || err == EEXIST) continue;
    if (err == kNotTheNewFolder) return false;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return FailErrno(err);
  }
  return true;
}

bool RemoveDir(const char* path) {
  if (!path) return Fail(kErrInvalidParameter);
  std::string p = Resolve(path);
  if (rmdir(p.c_str()) != 0) {
    int err = errno;
    if (err == ENOTEMPTY || err == EEXIST) return Fail(kErrDirNotEmpty);
    return FailMissing(err, p);
  }
  return true;
}

bool RemoveOwnFolder(const char* path, bool (*removable)(const char* name)) {
  if (!path || !removable) return Fail(kErrInvalidParameter);
  const std::string p = Resolve(path);
  const std::string name(LastComponent(p));
  const int parentFd = RetryEintr([&] { return open(ParentOf(p).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (parentFd < 0) return FailMissing(errno, p);
  const int fd = RetryEintr([&] {
    return openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    const int err = errno;
    if (fd >= 0) close(fd);
    close(parentFd);
    // A link, or no folder at all, at the name.
    return err == ELOOP || err == ENOTDIR ? Fail(kErrAccessDenied) : FailMissing(err, p);
  }
  const uid_t self = geteuid();
  struct stat folder;
  bool ok = fstat(fd, &folder) == 0 ? (folder.st_uid == self || Fail(kErrAccessDenied)) : FailErrno();
  std::vector<std::string> names;
  while (ok) {
    errno = 0;
    const dirent* e = readdir(d);
    if (!e) {
      if (errno != 0) ok = FailErrno();
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != self ||
        !removable(e->d_name)) {
      ok = Fail(kErrDirNotEmpty);
    } else {
      names.emplace_back(e->d_name);
    }
  }
  for (size_t i = 0; ok && i < names.size(); ++i) {
    if (unlinkat(fd, names[i].c_str(), 0) != 0 && errno != ENOENT) ok = FailErrno();
  }
  // The name goes only while it still holds the folder emptied.
  struct stat now;
  if (ok && (fstatat(parentFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != folder.st_dev ||
             now.st_ino != folder.st_ino)) {
    ok = Fail(kErrAccessDenied);
  }
  if (ok && unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) {
    ok = errno == ENOTEMPTY || errno == EEXIST ? Fail(kErrDirNotEmpty) : FailErrno();
  }
  closedir(d);
  close(parentFd);
  return ok;
}

int Stat(const char* path, StatInfo* out) {
  if (!path || !out) return EINVAL;
  std::string p = Resolve(path);
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return errno;
  out->isFile = S_ISREG(st.st_mode);
  out->isDir = S_ISDIR(st.st_mode);
  out->size = static_cast<uint64_t>(st.st_size);
  out->modifiedNs = Ns(st.st_mtim);
  out->changedNs = Ns(st.st_ctim);
  out->accessedNs = Ns(st.st_atim);
  return 0;
}

namespace {

// '*' any run, '?' exactly one character, letters case-blind. Greedy with one backtrack
// point: linear in practice, never worse than pattern length times name length.
bool WildMatch(std::string_view pat, std::string_view name) {
  if (pat == "*.*") pat = "*";  // Windows: "*.*" matches names without a dot too
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pat.size() && (pat[p] == '?' || AsciiLower(pat[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool NameLess(const FindData& a, const FindData& b) {
  int c = 0;
  for (size_t i = 0; c == 0; ++i) {
    char x = AsciiLower(a.name[i]), y = AsciiLower(b.name[i]);
    if (x != y) c = static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    else if (x == '\0') break;
  }
  return c != 0 ? c < 0 : std::strcmp(a.name, b.name) < 0;
}

// Fills an entry from the file the name refers to (a link counts as what it points at;
// a dangling one as itself). False when the entry vanished meanwhile.
bool FillEntry(int dirFd, const char* name, FindData* out) {
  struct statx stx;
  if (statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0 &&
      statx(dirFd, name, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
    return false;
  }
  std::memset(out, 0, sizeof *out);
  out->attributes = AttributesOf(stx.stx_mode);
  out->size = S_ISDIR(stx.stx_mode) ? 0 : stx.stx_size;
  out->createdNs = (stx.stx_mask & STATX_BTIME) ? Ns(stx.stx_btime) : Ns(stx.stx_ctime);
  out->accessedNs = Ns(stx.stx_atime);
  out->writtenNs = Ns(stx.stx_mtime);
  std::strncpy(out->name, name, sizeof out->name - 1);
  return true;
}

}  // namespace

Find* FindFirst(const char* pattern, FindData* out) {
  if (!pattern || !out) {
    Fail(kErrInvalidParameter);
    return nullptr;
  }
  // Split before translating: the folder goes through the path rules, the last component
  // is the name pattern.
  std::string_view raw(pattern);
  size_t sep = raw.find_last_of("/\\");
  std::string_view namePat = sep == std::string_view::npos ? raw : raw.substr(sep + 1);
  if (sep == std::string_view::npos && raw.size() >= 2 && raw[1] == ':' && AsciiLower(raw[0]) >= 'a' && AsciiLower(raw[0]) <= 'z') {
    namePat = raw.substr(2);  // "X:pattern": the drive's current folder
  }
  std::string_view dirPart = raw.substr(0, raw.size() - namePat.size());
  if (namePat.empty()) {
    Fail(kErrFileNotFound);
    return nullptr;
  }
  std::string dir = dirPart.empty() ? std::string(".") : ResolvePath(dirPart);
  if (dir.empty()) dir = ".";

  int dirFd = RetryEintr([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dirFd < 0) {
    int err = errno;
    (err == ENOENT || err == ENOTDIR) ? Fail(kErrPathNotFound) : FailErrno(err);
    return nullptr;
  }
  DIR* d = fdopendir(dirFd);
  if (!d) {
    int err = errno;
    close(dirFd);
    FailErrno(err);
    return nullptr;
  }
  Find* find = new (std::nothrow) Find{{}, 0};
  if (!find) {
    closedir(d);
    Fail(kErrNotEnoughMemory);
    return nullptr;
  }
  while (dirent* e = readdir(d)) {
    if (!WildMatch(namePat, e->d_name)) continue;
    FindData fd;
    if (FillEntry(dirFd, e->d_name, &fd)) find->entries.push_back(fd);
  }
  closedir(d);
  if (find->entries.empty()) {
    delete find;
    Fail(kErrFileNotFound);
    return nullptr;
  }
  std::sort(find->entries.begin(), find->entries.end(), NameLess);
  *out = find->entries[0];
  find->next = 1;
  return find;
}

bool FindNext(Find* find, FindData* out) {
  if (!find) return Fail(kErrInvalidHandle);
  if (!out) return Fail(kErrInvalidParameter);
  if (find->next >= find->entries.size()) return Fail(kErrNoMoreFiles);
  *out = find->entries[find->next++];
  return true;
}

bool FindClose(Find* find) {
  if (!find) return Fail(kErrInvalidHandle);
  delete find;
  return true;
}

// ---- Folder watch -------------------------------------------------------------------------------

struct FolderWatch {
  int fd;
};

FolderWatch* FolderWatchOpen(const char* folder) {
  if (!folder) return nullptr;
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                               IN_MOVE_SELF | IN_ONLYDIR;
  if (inotify_add_watch(fd, Resolve(folder).c_str(), kEvents) < 0) {
    close(fd);
    return nullptr;
  }
  FolderWatch* w = new (std::nothrow) FolderWatch{fd};
  if (!w) close(fd);
  return w;
}

bool FolderWatchSawName(FolderWatch* w, const char* prefix, size_t extra, bool* alive) {
  if (alive) *alive = w != nullptr;
  if (!w || !prefix) return true;
  const std::string_view pre(prefix);
  bool saw = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = RetryEintr([&] { return read(w->fd, buf, sizeof buf); });
    if (n < 0 && errno == EAGAIN) return saw;
    if (n <= 0) {
      if (alive) *alive = false;
      return true;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        if (!(e->mask & IN_Q_OVERFLOW) && alive) *alive = false;
        saw = true;
        continue;
      }
      const std::string_view name(e->len ? e->name : "", e->len ? strnlen(e->name, e->len) : 0);
      if (name.size() == pre.size() + extra && EqualsCaseBlind(name.substr(0, pre.size()), pre)) saw = true;
    }
  }
}

void FolderWatchClose(FolderWatch* w) {
  if (!w) return;
  close(w->fd);
  delete w;
}

// ---- Whole-file replacement ---------------------------------------------------------------------

namespace {

// Plain globals: this file is also linked into libraries that are loaded and unloaded.
std::mutex g_syncsMutex;
int g_syncsQueFalham = 0;
int g_erroSyncFalho = 0;
char g_pastaSyncFalho[PATH_MAX] = "";  // empty: any

bool SyncInjectedToFail(const std::string& dir, int* err) {
  std::lock_guard<std::mutex> trava(g_syncsMutex);
  if (g_syncsQueFalham == 0 || (g_pastaSyncFalho[0] && dir != g_pastaSyncFalho)) return false;
  --g_syncsQueFalham;
  *err = g_erroSyncFalho;
  return true;
}

// fsync of a folder already resolved; false with the last error set.
bool SyncResolvedDir(const std::string& dir) {
  if (int err = 0; SyncInjectedToFail(dir, &err)) return FailErrno(err);
  int fd = RetryEintr([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return FailMissing(errno, dir);
  const bool ok = fsync(fd) == 0;
  const int err = errno;
  close(fd);
  return ok || FailErrno(err);
}

}  // namespace

void FailNextFolderSyncs(int count, int err, const char* folder) {
  const std::string pasta = folder ? Resolve(folder) : std::string();
  std::lock_guard<std::mutex> trava(g_syncsMutex);
  g_syncsQueFalham = count > 0 ? count : 0;
  g_erroSyncFalho = err;
  std::snprintf(g_pastaSyncFalho, sizeof g_pastaSyncFalho, "%s", pasta.c_str());
}

void FailNextWrites(int count, int err, const char* folder) {
  std::string pasta;
  if (folder) {
    // As the descriptor's link names it: the folder's real path.
    const std::string resolvida = Resolve(folder);
    char real[PATH_MAX];
    pasta = realpath(resolvida.c_str(), real) ? std::string(real) : resolvida;
  }
  std::lock_guard<std::mutex> trava(g_escritasMutex);
  g_erroEscritaFalha = err;
  std::snprintf(g_pastaEscritaFalha, sizeof g_pastaEscritaFalha, "%s", pasta.c_str());
  g_escritasQueFalham.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

bool SyncDir(const char* path) {
  if (!path) return Fail(kErrInvalidParameter);
  return SyncResolvedDir(Resolve(path));
}

struct FolderLock {
  int fd;
};

FolderLock* FolderLockAcquire(const char* path) {
  if (!path) {
    Fail(kErrInvalidParameter);
    return nullptr;
  }
  const std::string dir = ParentOf(Resolve(path));
  int fd = RetryEintr([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) Fail(kErrPathNotFound); else FailErrno(err);
    return nullptr;
  }
  if (RetryEintr([&] { return flock(fd, LOCK_EX); }) != 0) {
    FailErrno(errno);
    close(fd);
    return nullptr;
  }
  auto* lock = new (std::nothrow) FolderLock{fd};
  if (!lock) {
    close(fd);
    Fail(kErrNotEnoughMemory);
  }
  return lock;
}

void FolderLockRelease(FolderLock* lock) {
  if (!lock) return;
  close(lock->fd);  // drops the lock
  delete lock;
}

namespace {

bool WriteWhole(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = RetryEintr([&] { return write(fd, data, size); });
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

namespace {

// A new temporary of this process beside a resolved path, ".<name>.tmp<pid>.<n>" (hidden,
// never a name another writer uses), open for reading and writing. -1 with errno set.
int CreateTempBeside(const std::string& target, mode_t mode, std::string* tmp) {
  static std::atomic<uint32_t> counter{0};
  const std::string start = ParentOf(target) + "/." + std::string(LastComponent(target)) + ".tmp" +
                            std::to_string(getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    *tmp = start + std::to_string(counter.fetch_add(1));
    const int fd = RetryEintr([&] { return open(tmp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool FileReplaceLocked(const char* path, const void* data, size_t size) {
  if (!path || (!data && size > 0)) return Fail(kErrInvalidParameter);
  const std::string target = Resolve(path);
  const std::string dir = ParentOf(target);
  mode_t mode = kNewFileMode;
  bool keepMode = false;
  struct stat st;
  // The mode carried over is the replaced file's own: a link at the name (which the rename
  // replaces, never follows) passes on nothing of what it names.
  const bool found = lstat(target.c_str(), &st) == 0;
  if (!found && errno != ENOENT) return FailErrno(errno);
  if (found && !S_ISLNK(st.st_mode)) {
    if (!S_ISREG(st.st_mode)) return Fail(kErrAccessDenied);
    // A read-only file stays as it is, as on Windows (the rename alone would not stop us).
    if (IsReadOnlyMode(st.st_mode)) return Fail(kErrAccessDenied);
    mode = st.st_mode & 07777;
    keepMode = true;
  }
  std::string tmp;
  const int fd = CreateTempBeside(target, kNewFileMode, &tmp);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Fail(kErrPathNotFound);
    return FailErrno(errno);
  }
  // A new file's mode is set past the umask, at best; an existing file's mode must carry over
  // wherever the file system keeps modes at all.
  if (keepMode ? !SetNewMode(fd, mode, target) : (ChangeMode(fd, mode), false)) {
    const uint32_t modeErr = GetLastError();
    close(fd);
    unlink(tmp.c_str());
    return Fail(modeErr);
  }
  bool ok = WriteWhole(fd, static_cast<const char*>(data), size) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    return FailErrno(err);
  }
  // The rename itself must be durable before the caller takes the new content as written;
  // the file is in place either way.
  return SyncResolvedDir(dir);
}

bool FileReplaceAtomic(const char* path, const void* data, size_t size) {
  if (!path) return Fail(kErrInvalidParameter);
  // Let go on every way out: a lock left held by a failed allocation would make every later
  // replacement in the folder wait for ever.
  std::unique_ptr<FolderLock, void (*)(FolderLock*)> lock(FolderLockAcquire(path), FolderLockRelease);
  if (!lock) return false;
  const bool ok = FileReplaceLocked(path, data, size);
  const uint32_t err = GetLastError();
  lock.reset();
  SetLastError(err);
  return ok;
}

// ---- Copies --------------------------------------------------------------------------------------
//
// A copy that fails leaves the target as it was. Onto a new name, or over a file of this
// account with no other link, the copy is written into a temporary beside the target, synced
// and renamed into place, then the folder is synced. Renaming would change what the target is
// where it has other links (they would keep the old content) or an owner or group the new file
// cannot be given (another account's file this account may write): such a target is written
// in place, and only once room for the whole copy is reserved in it, so it is never cut and
// left unfilled. A link at the target's name is refused, as before.

namespace {

// The attempts at a new name that another process creates between the look and the rename.
constexpr int kCopyAttempts = 3;

// Up to `limit` bytes of the source from its start into fd at its start; *copied receives
// the count. False with the last error set.
bool CopyBytes(File* src, int fd, uint64_t limit, uint64_t* copied) {
  std::vector<char> buf(kCopyChunk);
  *copied = 0;
  while (*copied < limit) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(buf.size(), limit - *copied));
    uint32_t got = 0;
    if (!FileReadAt(src, *copied, buf.data(), want, &got)) return false;
    if (got == 0) break;
    for (uint32_t put = 0; put < got;) {
      const ssize_t n = RetryEintr([&] { return pwrite(fd, buf.data() + put, got - put, static_cast<off_t>(*copied + put)); });
      if (n <= 0) return n < 0 ? FailErrno() : Fail(kErrDiskFull);
      put += static_cast<uint32_t>(n);
    }
    *copied += got;
  }
  return true;
}

// The whole source into fd, ending the file there; the write time carried over as on Windows,
// and the bytes synced.
bool FillCopy(File* src, const struct stat& st, int fd, uint64_t limit) {
  uint64_t copied = 0;
  if (!CopyBytes(src, fd, limit, &copied)) return false;
  if (RetryEintr([&] { return ftruncate(fd, static_cast<off_t>(copied)); }) != 0) return FailErrno();
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(fd, times);
  return RetryEintr([&] { return fsync(fd); }) == 0 || FailErrno();
}

// Whether the file at the name is still the one described (nothing swapped it meanwhile).
bool StillAt(const std::string& path, const struct stat& was) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && now.st_dev == was.st_dev && now.st_ino == was.st_ino;
}

// The copy written into a new temporary beside the target and renamed over it. old: the
// target's stat, null for a new name (never replaced: *raced tells a name that appeared).
// -1 when the temporary cannot take the target's owner and group: nothing was done.
int CopyByRename(File* src, const struct stat& st, const std::string& target, const struct stat* old,
                 bool* raced) {
  *raced = false;
  // Owner-only until its mode is set: the bytes never sit in a wider file.
  std::string tmp;
  const int fd = CreateTempBeside(target, S_IRUSR | S_IWUSR, &tmp);
  if (fd < 0) {
    if (old && (errno == EACCES || errno == EPERM)) return -1;  // a folder this account may not write
    return errno == ENOENT || errno == ENOTDIR ? Fail(kErrPathNotFound) : FailErrno();
  }
  struct stat made;
  if (old && (fstat(fd, &made) != 0 || ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
                                          fchown(fd, old->st_uid, old->st_gid) != 0))) {
    close(fd);
    unlink(tmp.c_str());
    return -1;
  }
  const mode_t mode = (old ? old->st_mode : 07777) & st.st_mode & kNewFileMode;
  bool ok = SetNewMode(fd, mode, target) && FillCopy(src, st, fd, std::numeric_limits<uint64_t>::max());
  if (close(fd) != 0 && ok) ok = FailErrno();
  if (ok && old && !StillAt(target, *old)) ok = Fail(kErrAccessDenied);
  if (ok && (old ? rename(tmp.c_str(), target.c_str()) : RenameNoReplace(tmp, target)) != 0) {
    *raced = errno == EEXIST;
    ok = *raced ? Fail(kErrFileExists) : FailErrno();
  }
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  return SyncResolvedDir(ParentOf(target));
}

// Another account's file keeps its mode where it cannot be narrowed, as long as that lets no
// one read the copy who could not read the source; otherwise the copy is refused untouched.
bool NarrowInPlace(int fd, const struct stat& old, mode_t mode, const std::string& target) {
  if ((old.st_mode & 07777) == mode) return true;
  const int err = ChangeMode(fd, mode);
  if (err == 0) return true;
  if (ModesNotKept(err) && (old.st_mode & ~mode & 0444) == 0) return true;
  TellMode(target, err, true);
  return FailErrno(err);
}

// Room for size bytes from the start of the file: within the process's file size limit, and
// reserved on the disk without changing the file.
bool ReserveRoom(int fd, uint64_t size, uint64_t oldSize) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur) {
    return Fail(kErrDiskFull);
  }
  if (size == 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
  const int err = errno;
  // Without reservations, only a copy no longer than the file goes into the room it has.
  return ((err == EOPNOTSUPP || err == ENOSYS) && size <= oldSize) || FailErrno(err);
}

// The copy written into the target itself, after its mode is narrowed and room for every
// byte of the source is reserved in it: nothing of it changes before then.
bool CopyInPlace(File* src, const struct stat& st, File* dst, const struct stat& old, const std::string& target) {
  const mode_t mode = old.st_mode & st.st_mode & kNewFileMode;
  struct stat now;
  if (fstat(src->fd, &now) != 0) return FailErrno();
  const uint64_t size = static_cast<uint64_t>(now.st_size);
  if (!NarrowInPlace(dst->fd, old, mode, target) || !ReserveRoom(dst->fd, size, static_cast<uint64_t>(old.st_size))) {
    return false;
  }
  // A source that grew meanwhile is copied as far as the room reserved.
  return FillCopy(src, st, dst->fd, size);
}

bool CopyOpen(File* src, const std::string& target, bool failIfExists) {
  struct stat st;
  if (fstat(src->fd, &st) != 0) return FailErrno();
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    struct stat seen;
    if (failIfExists && lstat(target.c_str(), &seen) == 0) return Fail(kErrFileExists);
    // The target held exclusively: a holder of any kind, or the source itself, is a sharing
    // violation; a link, a folder or a read-only file is refused.
    File* dst = failIfExists ? nullptr : OpenResolved(target, kAccessWrite, 0, Creation::OpenExisting, 0);
    if (!dst && !failIfExists && GetLastError() != kErrFileNotFound) return false;
    bool raced = false;
    if (!dst) {
      const int done = CopyByRename(src, st, target, nullptr, &raced);
      if (!raced || failIfExists) return done > 0;
      continue;
    }
    struct stat old;
    int done = fstat(dst->fd, &old) == 0 ? -1 : FailErrno();
    if (done != 0 && old.st_nlink == 1) done = CopyByRename(src, st, target, &old, &raced);
    if (done < 0) done = CopyInPlace(src, st, dst, old, target);
    const uint32_t err = GetLastError();
    FileClose(dst);
    return done > 0 || Fail(err);
  }
  return Fail(kErrFileExists);
}

}  // namespace

bool FileCopy(const char* from, const char* to, bool failIfExists) {
  if (!from || !to) return Fail(kErrInvalidParameter);
  // The source is shared for reading and writing, as it always was.
  File* src = FileOpen(from, kAccessRead, kShareRead | kShareWrite, Creation::OpenExisting, 0);
  if (!src) return false;
  const bool ok = CopyOpen(src, Resolve(to), failIfExists);
  const uint32_t err = GetLastError();
  FileClose(src);
  return ok || Fail(err);
}

}  // namespace plat
