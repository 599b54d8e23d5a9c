// System calls made by a process and every thread it starts, counted by the kernel's own
// syscall-entry tracepoint (raw_syscalls:sys_enter) through perf_event_open: a counter, not a
// tracer, so the measured process runs at its own pace. Attach before the process starts its
// threads (the count is inherited by threads made later): IniciaContado below starts a program
// held before exec until the counter is on.
//
// Needs the tracing file system (/sys/kernel/tracing or /sys/kernel/debug/tracing) and the
// right to count another process's tracepoints (root, or perf_event_paranoid -1); without them
// the counter is simply absent (Le gives -1).
#pragma once
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

class ContadorChamadas {
 public:
  ContadorChamadas() = default;
  ContadorChamadas(const ContadorChamadas&) = delete;
  ContadorChamadas& operator=(const ContadorChamadas&) = delete;
  ~ContadorChamadas() {
    if (fd_ >= 0) close(fd_);
  }

  // Counts the calls of pid and of every thread or child it starts from now on.
  bool Liga(pid_t pid) {
    const long id = IdDoPontoDeRastreio();
    if (id < 0) return false;
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.config = static_cast<uint64_t>(id);
    attr.inherit = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC));
    return fd_ >= 0;
  }

  // Calls so far (threads that ended included), or -1 without a counter.
  int64_t Le() const {
    uint64_t n = 0;
    if (fd_ < 0 || read(fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return -1;
    return static_cast<int64_t>(n);
  }

 private:
  static long IdDoPontoDeRastreio() {
    for (const char* raiz : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
      const std::string caminho = std::string(raiz) + "/events/raw_syscalls/sys_enter/id";
      if (FILE* f = std::fopen(caminho.c_str(), "r")) {
        long id = -1;
        if (std::fscanf(f, "%ld", &id) != 1) id = -1;
        std::fclose(f);
        if (id >= 0) return id;
      }
    }
    return -1;
  }

  int fd_ = -1;
};

// Starts argv[0] with its output on /dev/null (when silencioso) and the counter attached
// before it runs a single instruction of its own: the child waits on a pipe until then.
inline pid_t IniciaContado(const std::vector<std::string>& argv, bool silencioso, ContadorChamadas* contador) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int sinal[2];
  if (pipe2(sinal, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(sinal[1]);
    char c = 0;
    while (read(sinal[0], &c, 1) < 0 && errno == EINTR) {
    }
    close(sinal[0]);
    if (silencioso) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  close(sinal[0]);
  if (pid > 0 && contador) contador->Liga(pid);
  // Closing the pipe is the go: the child's read returns (0 bytes) either way.
  close(sinal[1]);
  return pid;
}

}  // namespace bench
