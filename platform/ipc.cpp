#include "platform/ipc.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/ascii.h"
#include "platform/eintr.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/paths.h"
#include "platform/threads.h"

namespace plat {
namespace {

// A server end that has no client yet (Windows' own number; the shared table has no row).
constexpr uint32_t kErrPipeListening = 536;

// Bytes the reading end keeps in memory before it stops draining the socket. Past it,
// messages wait in the kernel and writers wait (then time out) instead of anything being lost.
constexpr size_t kQueueByteLimit = 32u << 20;
// Bookkeeping charged per queued message, so that empty messages are bounded too.
constexpr size_t kPerMessageCharge = 64;
// Receive buffer asked for on the reading socket (the kernel caps it).
constexpr int kReceiveBuffer = 4 << 20;
// Mailslots whose messages are at most this long take each datagram in one receive.
constexpr uint32_t kOneCallLimit = 64 * 1024;
// How long a writer waits for room in the reader's socket before giving up.
constexpr int kWriteWaitMs = 5000;

bool IsSep(char c) { return c == '\\' || c == '/'; }

// "\\.\<kind>\rest" (either separator anywhere, kind case-blind) -> "rest" lower case with
// '/' separators. Empty, "." and ".." components are refused so a name stays in its folder.
bool NameTail(const char* name, std::string_view kind, std::string* out) {
  if (!name) return false;
  std::string_view s(name);
  if (s.size() < 4 || !IsSep(s[0]) || !IsSep(s[1]) || s[2] != '.' || !IsSep(s[3])) return false;
  s.remove_prefix(4);
  if (s.size() <= kind.size() || !IsSep(s[kind.size()])) return false;
  for (size_t i = 0; i < kind.size(); ++i) {
    if (AsciiLower(s[i]) != kind[i]) return false;
  }
  s.remove_prefix(kind.size() + 1);
  std::string tail;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && !IsSep(s[i])) continue;
    std::string_view comp = s.substr(start, i - start);
    if (comp.empty() || comp == "." || comp == "..") return false;
    if (!tail.empty()) tail.push_back('/');
    for (char c : comp) tail.push_back(AsciiLower(c));
    start = i + 1;
  }
  *out = std::move(tail);
  return true;
}

std::string SocketPath(const char* name, std::string_view kind) {
  std::string tail;
  if (!NameTail(name, kind, &tail)) return std::string();
  return TranslatePath("/zorev/ipc/" + std::string(kind) + "/" + tail);
}

// The socket path of a name, or false with the last error (87 bad name, 206 too long).
bool CheckedPath(const char* name, std::string_view kind, std::string* path, sockaddr_un* addr) {
  *path = SocketPath(name, kind);
  if (path->empty()) return Fail(kErrInvalidParameter);
  if (path->size() >= sizeof(addr->sun_path)) return Fail(kErrFilenameTooLong);
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path->data(), path->size());
  return true;
}

socklen_t AddrLen(const sockaddr_un& addr) {
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(addr.sun_path) + 1);
}

int ConnectRetry(int fd, const sockaddr_un& addr) {
  return RetryEintr([&] { return connect(fd, reinterpret_cast<const sockaddr*>(&addr), AddrLen(addr)); });
}

void CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

// For calls that return a handle: sets the last error and gives the failure value.
std::nullptr_t NullWith(uint32_t code) {
  Fail(code);
  return nullptr;
}
int NoFdErrno() {
  FailErrno();
  return -1;
}

// A socket of the type connected to the path, or -1. Nobody there (no file, or a file no
// live socket of that type holds) is kErrFileNotFound.
int ConnectTo(const sockaddr_un& addr, int type) {
  int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return NoFdErrno();
  if (ConnectRetry(fd, addr) == 0) return fd;
  int err = errno;
  close(fd);
  if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR || err == EPROTOTYPE) {
    Fail(kErrFileNotFound);
  } else {
    FailErrno(err);
  }
  return -1;
}

enum class Holder { Live, Stale, Gone };

// Who holds a socket file, without disturbing a live holder: a datagram connect queues
// nothing. A bound datagram socket accepts it, a bound stream socket answers EPROTOTYPE,
// a file nobody has bound refuses. Anything but a socket file counts as held.
bool ProbeHolder(const sockaddr_un& addr, Holder* out) {
  struct stat st;
  if (lstat(addr.sun_path, &st) != 0) {
    if (errno != ENOENT) return FailErrno();
    *out = Holder::Gone;
    return true;
  }
  if (!S_ISSOCK(st.st_mode)) {
    *out = Holder::Live;
    return true;
  }
  int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return FailErrno();
  int r = ConnectRetry(probe, addr);
  int err = errno;
  close(probe);
  if (r == 0 || err == EPROTOTYPE) *out = Holder::Live;
  else if (err == ECONNREFUSED) *out = Holder::Stale;
  else if (err == ENOENT) *out = Holder::Gone;
  else return FailErrno(err);
  return true;
}

// The socket file a server end bound, told apart from whatever may later take its name.
struct SocketFile {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};

std::string FolderOf(const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  return dir.empty() ? "/" : dir;
}

// Removes the socket file only while its name still holds it, looked up and removed relative
// to its folder: a folder on the way swapped for a link (by an account that may write above
// it) or a new creator's file at the name is left alone.
void RemoveSocketFile(const SocketFile& file) {
  if (file.path.empty()) return;
  const int dirFd = RetryEintr([&] { return open(FolderOf(file.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dirFd < 0) return;  // left behind: a new creator replaces a stale file
  const char* name = file.path.c_str() + file.path.rfind('/') + 1;
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == file.dev && st.st_ino == file.ino) {
    unlinkat(dirFd, name, 0);
  }
  close(dirFd);
}

// Binds a new socket of the type at the path. A socket file left by a dead process is
// replaced; a live holder gives 183. Creators of one folder are serialised by a lock on
// the folder, so two of them cannot both find the same stale file and both replace it.
// *bound tells the socket file made.
int BindOwned(const sockaddr_un& addr, const std::string& path, int type, SocketFile* bound) {
  if (!CreateParentFolders(path)) return -1;
  const char* name = path.c_str() + path.rfind('/') + 1;
  int dirFd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return NoFdErrno();
  RetryEintr([&] { return flock(dirFd, LOCK_EX); });
  int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0 || FailErrno();
  for (int tries = 0; ok; ++tries) {
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), AddrLen(addr)) == 0) break;
    if (errno != EADDRINUSE || tries == 3) {
      ok = FailErrno();
      break;
    }
    Holder holder = Holder::Live;  // set by every successful probe
    if (!ProbeHolder(addr, &holder)) {
      ok = false;
    } else if (holder == Holder::Live) {
      ok = Fail(kErrAlreadyExists);
    } else if (holder == Holder::Stale && unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) {
      ok = FailErrno();
    }
  }
  struct stat st;
  if (ok && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) *bound = {path, st.st_dev, st.st_ino};
  close(dirFd);  // drops the lock
  if (!ok) {
    CloseFd(fd);
    return -1;
  }
  return fd;
}

void Wipe(std::vector<uint8_t>& v) {
  if (!v.empty()) explicit_bzero(v.data(), v.size());
}

}  // namespace

namespace {

// Inodes of the sockets bound at path, from the kernel's table of Unix sockets: "Num RefCount
// Protocol Flags Type St Inode Path" a line, the path (which may hold blanks) last.
std::vector<std::string> BoundSocketInodes(const std::string& path) {
  std::vector<std::string> inodes;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the titles
  while (std::getline(table, line)) {
    char inode[32];
    int end = 0;
    if (std::sscanf(line.c_str(), "%*s %*s %*s %*s %*s %*s %31s %n", inode, &end) == 1 && end > 0 &&
        line.compare(static_cast<size_t>(end), std::string::npos, path) == 0) {
      inodes.emplace_back(inode);
    }
  }
  return inodes;
}

// Whether process pid has a descriptor on one of the sockets.
bool HoldsSocket(const std::string& pid, const std::vector<std::string>& inodes) {
  const std::string folder = "/proc/" + pid + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (!fds) return false;
  bool holds = false;
  while (const dirent* e = readdir(fds)) {
    char target[64];
    const ssize_t n = readlink((folder + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string_view link(target, static_cast<size_t>(n));
    for (const std::string& inode : inodes) holds = holds || link == "socket:[" + inode + "]";
    if (holds) break;
  }
  closedir(fds);
  return holds;
}

}  // namespace

std::vector<int> SocketFileHolders(const std::string& path) {
  std::vector<int> pids;
  const std::vector<std::string> inodes = path.empty() ? std::vector<std::string>() : BoundSocketInodes(path);
  DIR* proc = inodes.empty() ? nullptr : opendir("/proc");
  if (!proc) return pids;
  while (const dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long id = std::strtol(e->d_name, &end, 10);
    if (id > 0 && *end == '\0' && HoldsSocket(e->d_name, inodes)) pids.push_back(static_cast<int>(id));
  }
  closedir(proc);
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string MailslotSocketPath(const char* name) { return SocketPath(name, "mailslot"); }
std::string PipeSocketPath(const char* name) { return SocketPath(name, "pipe"); }

// ---- Mailslots ----------------------------------------------------------------------------

struct Mailslot {
  int fd = -1;
  int wakeFd = -1;  // eventfd: tells the drain thread to stop
  uint32_t maxMessageSize = 0;
  SocketFile file;
  std::thread drain;
  // The drain thread's receive buffer (maxMessageSize bytes), when the limit is small enough
  // to take every datagram in one call; empty otherwise (each size is peeked first).
  std::vector<uint8_t> scratch;

  std::mutex mu;
  Signal arrived;                   // posted after a message was queued, a stop or a break
  std::condition_variable room;     // the reader took a message, or stopping
  std::condition_variable idle;     // the last reader left MailslotRead (close waits on it)
  std::deque<std::vector<uint8_t>> queue;  // guarded by mu; oldest first
  size_t queuedCharge = 0;                 // guarded by mu; sum of size + kPerMessageCharge
  bool stopping = false;                   // guarded by mu; set by MailslotClose
  bool broken = false;                     // guarded by mu; the drain thread died
  int readers = 0;                         // guarded by mu; threads inside MailslotRead
};

namespace {

// Moves datagrams from the socket into the queue until told to stop. Each datagram's true
// size is peeked first, so the buffer fits it exactly and over-long ones are dropped unread.
bool DrainUntilStopOrFailure(Mailslot* m) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m->mu);
      m->room.wait(lock, [m] { return m->stopping || m->queuedCharge < kQueueByteLimit; });
      if (m->stopping) return true;
    }
    pollfd fds[2] = {{m->fd, POLLIN, 0}, {m->wakeFd, POLLIN, 0}};
    if (RetryEintr([&] { return poll(fds, 2, -1); }) < 0) return false;
    if (fds[1].revents != 0) return true;
    if (fds[0].revents == 0) continue;
    std::vector<uint8_t> msg;
    if (!m->scratch.empty()) {
      // One call: into a buffer of the largest size kept; MSG_TRUNC gives the datagram's true
      // size, so an over-long one is seen and dropped all the same.
      ssize_t size = RetryEintr([&] { return recv(m->fd, m->scratch.data(), m->scratch.size(), MSG_TRUNC | MSG_DONTWAIT); });
      if (size < 0) {
        if (errno == EAGAIN) continue;
        return false;
      }
      const size_t n = std::min(static_cast<size_t>(size), m->scratch.size());
      bool keep = static_cast<size_t>(size) <= m->maxMessageSize;
      if (keep) {
        try {
          msg.assign(m->scratch.begin(), m->scratch.begin() + static_cast<std::ptrdiff_t>(n));
        } catch (const std::bad_alloc&) {
          keep = false;
        }
      }
      explicit_bzero(m->scratch.data(), n);
      if (!keep) continue;
    } else {
      ssize_t size = RetryEintr([&] { return recv(m->fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT); });
      if (size < 0) {
        if (errno == EAGAIN) continue;
        return false;
      }
      bool keep = m->maxMessageSize == 0 || static_cast<size_t>(size) <= m->maxMessageSize;
      if (keep) {
        try {
          msg.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
          keep = false;
        }
      }
      ssize_t got = RetryEintr([&] { return recv(m->fd, msg.data(), msg.size(), MSG_DONTWAIT); });
      if (!keep || got != size) {
        Wipe(msg);
        continue;
      }
    }
    {
      std::lock_guard<std::mutex> lock(m->mu);
      m->queuedCharge += msg.size() + kPerMessageCharge;
      m->queue.push_back(std::move(msg));
    }
    // Posted with the lock free, so a reader does not wake only to wait for it (this thread
    // is joined before the mailslot is freed).
    SignalPost(m->arrived);
  }
}

// A drain thread that dies marks the mailslot broken, so readers stop waiting for messages
// that can no longer come.
void DrainLoop(Mailslot* m) {
  if (DrainUntilStopOrFailure(m)) return;
  {
    std::lock_guard<std::mutex> lock(m->mu);
    m->broken = true;
  }
  SignalPost(m->arrived);
}

void FreeMailslot(Mailslot* m) {
  for (auto& msg : m->queue) Wipe(msg);
  Wipe(m->scratch);
  CloseFd(m->fd);
  CloseFd(m->wakeFd);
  delete m;
}

}  // namespace

Mailslot* MailslotCreate(const char* name, uint32_t maxMessageSize) {
  std::string path;
  sockaddr_un addr;
  if (!CheckedPath(name, "mailslot", &path, &addr)) return nullptr;
  auto* m = new (std::nothrow) Mailslot;
  if (!m) return NullWith(kErrNotEnoughMemory);
  m->maxMessageSize = maxMessageSize;
  if (maxMessageSize > 0 && maxMessageSize <= kOneCallLimit) {
    try {
      m->scratch.resize(maxMessageSize);
    } catch (const std::bad_alloc&) {
      // peeks each size instead
    }
  }
  m->fd = BindOwned(addr, path, SOCK_DGRAM, &m->file);
  if (m->fd < 0) {
    FreeMailslot(m);
    return nullptr;
  }
  int rcv = kReceiveBuffer;
  setsockopt(m->fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);  // best effort: the kernel caps it
  m->wakeFd = eventfd(0, EFD_CLOEXEC);
  bool ok = m->wakeFd >= 0 || FailErrno();
  if (ok) {
    try {
      m->drain = std::thread(DrainLoop, m);
    } catch (const std::system_error& e) {
      ok = FailErrno(e.code().value());
    }
  }
  if (!ok) {
    RemoveSocketFile(m->file);
    FreeMailslot(m);
    return nullptr;
  }
  return m;
}

bool MailslotInfo(Mailslot* m, uint32_t* nextSize, uint32_t* count) {
  if (!m) return Fail(kErrInvalidHandle);
  std::lock_guard<std::mutex> lock(m->mu);
  if (nextSize) *nextSize = m->queue.empty() ? kNoMessage : static_cast<uint32_t>(m->queue.front().size());
  if (count) *count = static_cast<uint32_t>(m->queue.size());
  return true;
}

namespace {

// Counts a thread inside MailslotRead for its whole stay, so MailslotClose can wait for it
// to leave before freeing the mailslot. Held with m->mu locked.
class ReaderStay {
 public:
  explicit ReaderStay(Mailslot* m) : m_(m) { ++m_->readers; }
  ~ReaderStay() {
    if (--m_->readers == 0) m_->idle.notify_all();
  }
  ReaderStay(const ReaderStay&) = delete;
  ReaderStay& operator=(const ReaderStay&) = delete;

 private:
  Mailslot* m_;
};

}  // namespace

bool MailslotRead(Mailslot* m, void* buf, uint32_t size, uint32_t* got, uint32_t ms) {
  if (got) *got = 0;
  if (!m) return Fail(kErrInvalidHandle);
  if (!buf && size > 0) return Fail(kErrInvalidParameter);
  std::unique_lock<std::mutex> lock(m->mu);
  ReaderStay stay(m);  // declared after the lock: leaves while the lock is still held
  auto ready = [m] { return !m->queue.empty() || m->stopping || m->broken; };
  const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms == kInfinite ? 0 : ms);
  while (!ready()) {
    // Taken under the lock: whatever changes after this look is posted after it.
    const uint32_t visto = SignalSeen(m->arrived);
    uint32_t resta = kInfinite;
    if (ms != kInfinite) {
      const auto agora = std::chrono::steady_clock::now();
      if (agora >= limite) return Fail(kErrSemTimeout);
      resta = static_cast<uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(limite - agora).count());
    }
    lock.unlock();
    SignalWaitFor(m->arrived, visto, resta);
    lock.lock();
  }
  if (m->stopping) return Fail(kErrInvalidHandle);  // closed under the reader
  if (m->queue.empty()) return Fail(kErrBrokenPipe);  // broken: nothing more will come
  std::vector<uint8_t>& msg = m->queue.front();
  if (msg.size() > size) return Fail(kErrInsufficientBuffer);  // the message stays
  if (!msg.empty()) std::memcpy(buf, msg.data(), msg.size());
  if (got) *got = static_cast<uint32_t>(msg.size());
  m->queuedCharge -= msg.size() + kPerMessageCharge;
  Wipe(msg);
  m->queue.pop_front();
  m->room.notify_all();
  return true;
}

uint32_t MailslotWaitingReaders(Mailslot* m) {
  if (!m) return 0;
  std::lock_guard<std::mutex> lock(m->mu);
  return static_cast<uint32_t>(m->readers);
}

bool MailslotClose(Mailslot* m) {
  if (!m) return Fail(kErrInvalidHandle);
  {
    std::unique_lock<std::mutex> lock(m->mu);
    m->stopping = true;
    SignalPost(m->arrived);
    m->room.notify_all();
    // Readers still inside MailslotRead wake, fail and leave before the memory goes.
    m->idle.wait(lock, [m] { return m->readers == 0; });
  }
  uint64_t one = 1;
  RetryEintr([&] { return write(m->wakeFd, &one, sizeof one); });
  m->drain.join();
  RemoveSocketFile(m->file);  // before the close, so no new creator's file is taken for ours
  FreeMailslot(m);
  return true;
}

struct MailslotWriter {
  int fd = -1;
};

MailslotWriter* MailslotOpen(const char* name) {
  std::string path;
  sockaddr_un addr;
  if (!CheckedPath(name, "mailslot", &path, &addr)) return nullptr;
  int fd = ConnectTo(addr, SOCK_DGRAM);
  if (fd < 0) return nullptr;
  auto* w = new (std::nothrow) MailslotWriter;
  if (!w) {
    close(fd);
    return NullWith(kErrNotEnoughMemory);
  }
  w->fd = fd;
  return w;
}

bool MailslotWrite(MailslotWriter* w, const void* data, uint32_t len, uint32_t* written) {
  if (written) *written = 0;
  if (!w) return Fail(kErrInvalidHandle);
  if (!data && len > 0) return Fail(kErrInvalidParameter);
  // The reader's queue in the kernel is short; its drain thread empties it, so a full queue
  // is waited out (bounded) rather than the message being lost.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteWaitMs);
  for (;;) {
    ssize_t n = RetryEintr([&] { return send(w->fd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL); });
    if (n >= 0) break;
    int err = errno;
    if (err == EMSGSIZE) return Fail(kErrInvalidParameter);  // larger than a datagram can be
    if (err == ECONNREFUSED || err == ENOTCONN || err == ECONNRESET) return Fail(kErrFileNotFound);
    if (err != EAGAIN && err != ENOBUFS) return FailErrno(err);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fail(kErrSemTimeout);
    if (err == ENOBUFS) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // memory, not room: no event to wait on
    } else {
      pollfd p{w->fd, POLLOUT, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
  }
  if (written) *written = len;
  return true;
}

bool MailslotWriterClose(MailslotWriter* w) {
  if (!w) return Fail(kErrInvalidHandle);
  close(w->fd);
  delete w;
  return true;
}

// ---- Named pipes --------------------------------------------------------------------------

struct Pipe {
  bool server = false;
  int listenFd = -1;  // server only
  int fd = -1;        // the connection: the accepted client (server) or our own socket
  SocketFile file;    // server only: the socket file to remove
};

namespace {

void FreePipe(Pipe* p) {
  CloseFd(p->fd);
  CloseFd(p->listenFd);
  delete p;
}

}  // namespace

Pipe* PipeCreateInbound(const char* name) {
  std::string path;
  sockaddr_un addr;
  if (!CheckedPath(name, "pipe", &path, &addr)) return nullptr;
  auto* p = new (std::nothrow) Pipe;
  if (!p) return NullWith(kErrNotEnoughMemory);
  p->server = true;
  p->listenFd = BindOwned(addr, path, SOCK_STREAM, &p->file);
  if (p->listenFd < 0) {
    FreePipe(p);
    return nullptr;
  }
  if (listen(p->listenFd, 1) != 0) {
    FailErrno();
    RemoveSocketFile(p->file);
    FreePipe(p);
    return nullptr;
  }
  return p;
}

bool PipeConnect(Pipe* server) {
  if (!server || !server->server) return Fail(kErrInvalidHandle);
  if (server->fd >= 0) return Fail(kErrPipeConnected);
  int fd;
  do {
    fd = RetryEintr([&] { return accept4(server->listenFd, nullptr, nullptr, SOCK_CLOEXEC); });
  } while (fd < 0 && errno == ECONNABORTED);  // a client that gave up: wait for the next
  if (fd < 0) return FailErrno();
  server->fd = fd;
  return true;
}

Pipe* PipeOpen(const char* name) {
  std::string path;
  sockaddr_un addr;
  if (!CheckedPath(name, "pipe", &path, &addr)) return nullptr;
  int fd = ConnectTo(addr, SOCK_STREAM);
  if (fd < 0) return nullptr;
  auto* p = new (std::nothrow) Pipe;
  if (!p) {
    close(fd);
    return NullWith(kErrNotEnoughMemory);
  }
  p->fd = fd;
  return p;
}

// Inbound pipes: the server reads, the client writes; the other direction is access denied.
bool PipeRead(Pipe* p, void* buf, uint32_t size, uint32_t* got) {
  if (got) *got = 0;
  if (!p) return Fail(kErrInvalidHandle);
  if (!p->server) return Fail(kErrAccessDenied);
  if (p->fd < 0) return Fail(kErrPipeListening);
  if (!buf && size > 0) return Fail(kErrInvalidParameter);
  if (size == 0) return true;
  ssize_t n = RetryEintr([&] { return recv(p->fd, buf, size, 0); });
  if (n < 0) return errno == ECONNRESET ? Fail(kErrBrokenPipe) : FailErrno();
  if (n == 0) return Fail(kErrBrokenPipe);  // the client has gone
  if (got) *got = static_cast<uint32_t>(n);
  return true;
}

bool PipeWrite(Pipe* p, const void* data, uint32_t len, uint32_t* written) {
  if (written) *written = 0;
  if (!p) return Fail(kErrInvalidHandle);
  if (p->server) return Fail(kErrAccessDenied);
  if (!data && len > 0) return Fail(kErrInvalidParameter);
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done < len) {
    ssize_t n = RetryEintr([&] { return send(p->fd, bytes + done, len - done, MSG_NOSIGNAL); });
    if (n < 0) {
      if (written) *written = done;
      return (errno == EPIPE || errno == ECONNRESET) ? Fail(kErrBrokenPipe) : FailErrno();
    }
    done += static_cast<uint32_t>(n);
  }
  if (written) *written = done;
  return true;
}

bool PipeClose(Pipe* p) {
  if (!p) return Fail(kErrInvalidHandle);
  if (p->server) RemoveSocketFile(p->file);  // before the close, so no new creator's file is taken for ours
  FreePipe(p);
  return true;
}

}  // namespace plat
