// Process-level services: id, environment and the fatal exit.
#pragma once
#include <cstddef>
#include <string>

namespace plat {

int ProcessId();

// Value of an environment variable, or nullptr.
const char* GetEnv(const char* name);

// Fills out with n bytes from the kernel's random source; false when it cannot be had.
bool RandomBytes(void* out, size_t n);

// Flushes stdout/stderr and ends the process at once with the status, without running
// static destructors while other threads may still run.
[[noreturn]] void FatalExit(int status);

}  // namespace plat
