/*
 * Starts a test's child program with its stdout and stderr joined into one pipe, then collects
 * that output in a string as the test waits for text, a count of matches, or the exit. Drain is
 * the only reader: WaitForOutput, WaitForCount, ReadWaiting and Wait each call it, and it closes
 * the pipe at end of file, so a negative outFd_ means all output has been read. Kill, which the
 * destructor also calls, ends the child with SIGKILL and reaps it. ChildLocale sets LC_ALL for
 * children started while it lives and puts back the earlier value when it ends.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace zorev::testing {

std::string BuiltProgram(const std::string& relativePath) {
  const char* dir = std::getenv("ZOREV_BUILD_DIR");
  return std::string(dir && *dir ? dir : ".") + "/" + relativePath;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, uint64_t descriptorLimit) {
  int fds[2];
  // The pipe is close-on-exec, so in the child only the copies made onto 1 and 2 survive execv. On
  // failure pid_ stays -1 and started() is false.
  if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    if (descriptorLimit > 0) {
      const rlimit limite{static_cast<rlim_t>(descriptorLimit), static_cast<rlim_t>(descriptorLimit)};
      // Exit codes 126 (limit not set) and 127 (exec failed) reach the test through Wait.
      if (setrlimit(RLIMIT_NOFILE, &limite) != 0) _exit(126);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent drops the write end so that a read sees end of file once the child's copies close.
  close(fds[1]);
  outFd_ = fds[0];
  if (pid_ < 0) {
    close(outFd_);
    outFd_ = -1;
  }
}

void ChildProcess::CloseOutput() {
  if (outFd_ >= 0) close(outFd_);
  outFd_ = -1;
}

ChildLocale::ChildLocale(const char* locale) {
  const char* before = std::getenv("LC_ALL");
  had_ = before != nullptr;
  if (had_) before_ = before;
  setenv("LC_ALL", locale, 1);
}

ChildLocale::~ChildLocale() {
  if (had_) {
    setenv("LC_ALL", before_.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

ChildProcess::~ChildProcess() {
  Kill();
  if (outFd_ >= 0) close(outFd_);
}

void ChildProcess::Drain(int ms) {
  if (outFd_ < 0) {  // nothing to read: only the time passes
    poll(nullptr, 0, ms);
    return;
  }
  pollfd p{outFd_, POLLIN, 0};
  // At most one 4096-byte chunk per call; a read of 0 or an error closes the pipe.
  if (poll(&p, 1, ms) <= 0) return;
  char buf[4096];
  ssize_t n = read(outFd_, buf, sizeof buf);
  if (n > 0) {
    output_.append(buf, static_cast<size_t>(n));
  } else {
    close(outFd_);
    outFd_ = -1;
  }
}

void ChildProcess::ReadWaiting() {
  // antes starts one past the size so the loop runs at least once; it stops once a zero-wait Drain
  // adds nothing.
  for (size_t antes = output_.size() + 1; outFd_ >= 0 && output_.size() != antes;) {
    antes = output_.size();
    Drain(0);
  }
}

bool ChildProcess::WaitForOutput(const std::string& text, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Only the new output is searched each time: a megabyte read 4 kB at a time is not read
  // again a few hundred times over (too slow under the thread sanitizer).
  for (size_t from = 0; output_.find(text, from) == std::string::npos;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (outFd_ < 0) return false;
    // The last text.size()-1 bytes are searched again, so a match split across chunks is found: 10
    // bytes read, 4-byte text gives from 7.
    from = output_.size() >= text.size() ? output_.size() - text.size() + 1 : 0;
    Drain(static_cast<int>(left.count()));
  }
  return true;
}

bool ChildProcess::WaitForCount(const std::string& text, size_t n, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    size_t vistos = 0;
    // Matches may overlap, since the search resumes at p+1.
    for (size_t p = output_.find(text); p != std::string::npos && vistos < n; p = output_.find(text, p + 1)) ++vistos;
    if (vistos >= n) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || outFd_ < 0) return false;
    Drain(static_cast<int>(left.count()));
  }
}

int ChildProcess::Wait(int ms) {
  if (pid_ <= 0) return status_;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // A child killed by signal 9 gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      while (outFd_ >= 0) Drain(100);
      return status_;
    }
    // On time-out the child is left running.
    if (std::chrono::steady_clock::now() >= end) return -1;
    Drain(20);
  }
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int st = 0;
  waitpid(pid_, &st, 0);
  pid_ = -1;
  status_ = 128 + SIGKILL;
}

}  // namespace zorev::testing
