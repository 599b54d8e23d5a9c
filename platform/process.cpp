#include "platform/process.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/eintr.h"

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

void FatalExit(int status) {
  std::fflush(nullptr);
  _exit(status);  // no static destructors while other threads may still run
}

}  // namespace plat
