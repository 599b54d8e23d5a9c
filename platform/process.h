// Process-level services: id, environment and the fatal exit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

int ProcessId();

// Value of an environment variable, or nullptr.
const char* GetEnv(const char* name);

// Fills out with n bytes from the kernel's random source; false when it cannot be had.
bool RandomBytes(void* out, size_t n);

// True while a process of that id exists (one of another user counts too).
bool ProcessAlive(int pid);

// A process's command line, its arguments joined by blanks; empty when it cannot be read.
std::string ProcessCommandLine(int pid);

// An exclusive lock on a file (created, with its folders, when missing), held until it is
// released or the process ends, however it ends. Two holders never coexist, also within one
// process. The holder writes its process id into the file. Null when the lock is held
// elsewhere (*holder receives the holder's id, 0 when it cannot be told) or the file cannot
// be had (*holder 0, the last error set).
struct ProcessLock;
ProcessLock* ProcessLockAcquire(const char* path, int* holder);
void ProcessLockRelease(ProcessLock* lock);

// Open descriptors: the soft limit now in force (0 when it cannot be had).
uint64_t DescriptorLimit();
// Raises the soft limit to the hard one, but not above `cap` (a soft limit already higher is
// left as it is). The soft limit in force afterwards.
uint64_t RaiseDescriptorLimit(uint64_t cap);

// One descriptor set aside for a report that must still be written when the process has run
// out of them. KeepSpareDescriptor takes it (again, when it was given up and one is free);
// ReleaseSpareDescriptor gives it up so that the next open can have it: true when it did.
void KeepSpareDescriptor();
bool ReleaseSpareDescriptor();

// The user's private folder for a session's run-time files (sockets, locks) when the session
// named none: <TMPDIR, else /tmp>/zorev-runtime-<uid>, created with rights 0700 when missing
// (an existing one of this user's gets 0700 back). Anything else at that name (another owner,
// a link, a file) is refused: false with the reason in *error.
bool UserRuntimeDir(std::string* path, std::string* error);

// Flushes stdout/stderr and ends the process at once with the status, without running
// static destructors while other threads may still run.
[[noreturn]] void FatalExit(int status);

}  // namespace plat
