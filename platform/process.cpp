#include "platform/process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace plat {

int ProcessId() { return static_cast<int>(getpid()); }

const char* GetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

void FatalExit(int status) {
  std::fflush(nullptr);
  _exit(status);  // no static destructors while other threads may still run
}

}  // namespace plat
