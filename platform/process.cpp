#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/eintr.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/paths.h"

namespace plat {

int ProcessId() { return static_cast<int>(getpid()); }

const char* GetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

bool RandomBytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = RetryEintr([&] { return getrandom(p, n, 0); });
    if (got < 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

uint64_t DescriptorLimit() {
  struct rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  return r.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(r.rlim_cur);
}

uint64_t RaiseDescriptorLimit(uint64_t cap) {
  struct rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  const uint64_t alvo = r.rlim_max == RLIM_INFINITY ? cap : std::min<uint64_t>(r.rlim_max, cap);
  if (r.rlim_cur != RLIM_INFINITY && static_cast<uint64_t>(r.rlim_cur) < alvo) {
    r.rlim_cur = static_cast<rlim_t>(alvo);
    setrlimit(RLIMIT_NOFILE, &r);  // refused: the old limit stays, and is reported
  }
  return DescriptorLimit();
}

namespace {
std::atomic<int> gReserva{-1};
}  // namespace

void KeepSpareDescriptor() {
  if (gReserva.load(std::memory_order_relaxed) >= 0) return;
  const int fd = RetryEintr([] { return open("/dev/null", O_RDONLY | O_CLOEXEC); });
  int nenhum = -1;
  if (fd >= 0 && !gReserva.compare_exchange_strong(nenhum, fd)) close(fd);  // taken meanwhile
}

bool ReleaseSpareDescriptor() {
  const int fd = gReserva.exchange(-1);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool UserRuntimeDir(std::string* path, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  *path = base + "/zorev-runtime-" + std::to_string(getuid());
  if (mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create " + *path + ": " + std::strerror(errno);
    return false;
  }
  // Opened without following a link, so what is checked is what is used.
  const int fd = RetryEintr([&] { return open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    *error = *path + " is not a folder of its own: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && st.st_uid == getuid();
  if (ok && (st.st_mode & 07777) != 0700) ok = fchmod(fd, 0700) == 0;
  close(fd);
  if (!ok) *error = *path + " belongs to another user or keeps its rights";
  return ok;
}

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string ProcessCommandLine(int pid) {
  std::string line;
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "re");
  if (!f) return line;
  char buf[4096];
  line.assign(buf, std::fread(buf, 1, sizeof buf, f));
  std::fclose(f);
  while (!line.empty() && line.back() == '\0') line.pop_back();
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

struct ProcessLock {
  int fd;
};

namespace {

// The id the holder wrote into the lock file; 0 when there is none (yet).
int HolderId(int fd) {
  char text[24] = {};
  const ssize_t n = RetryEintr([&] { return pread(fd, text, sizeof text - 1, 0); });
  if (n <= 0) return 0;
  const long id = std::strtol(text, nullptr, 10);
  return id > 0 && id < 0x7FFFFFFF ? static_cast<int>(id) : 0;
}

// A write lock on byte 0 of the open file description: released by the kernel when the
// last descriptor of it goes, and conflicting with every other description, ours included.
bool LockByteZero(int fd) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return RetryEintr([&] { return fcntl(fd, F_OFD_SETLK, &fl); }) == 0;
}

}  // namespace

ProcessLock* ProcessLockAcquire(const char* path, int* holder) {
  if (holder) *holder = 0;
  if (!path) {
    Fail(kErrInvalidParameter);
    return nullptr;
  }
  const std::string p = ResolvePath(std::string_view(path));
  if (!CreateParentFolders(p)) return nullptr;
  // Never through a link: the holder cuts the file and writes into it.
  const int fd = RetryEintr(
      [&] { return open(p.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666); });
  if (fd < 0) {
    errno == ELOOP ? Fail(kErrAccessDenied) : FailErrno();
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Fail(kErrAccessDenied);
    return nullptr;
  }
  if (!LockByteZero(fd)) {
    const int err = errno;
    if (err == EAGAIN || err == EACCES) {
      // The holder writes its id just after it takes the lock: give it a moment.
      int id = 0;
      for (int attempt = 0; attempt < 20 && (id = HolderId(fd)) == 0; ++attempt) usleep(10000);
      if (holder) *holder = id;
      Fail(kErrLockViolation);
    } else {
      FailErrno(err);
    }
    close(fd);
    return nullptr;
  }
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%d\n", ProcessId());
  if (RetryEintr([&] { return ftruncate(fd, 0); }) != 0 ||
      RetryEintr([&] { return pwrite(fd, text, static_cast<size_t>(n), 0); }) != n) {
    FailErrno();
    close(fd);
    return nullptr;
  }
  ProcessLock* lock = new (std::nothrow) ProcessLock{fd};
  if (!lock) {
    close(fd);
    Fail(kErrNotEnoughMemory);
  }
  return lock;
}

void ProcessLockRelease(ProcessLock* lock) {
  if (!lock) return;
  close(lock->fd);  // drops the lock
  delete lock;
}

void FatalExit(int status) {
  std::fflush(nullptr);
  _exit(status);  // no static destructors while other threads may still run
}

}  // namespace plat
