// Starting the real programs from process-level tests, with the test's drive root.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include <string>
#include <vector>

namespace zorev::testing {

// How long a test waits for what a program must print or do: only a fault makes it run out.
inline constexpr int kPrazoMs = 10'000;

// Path of a program built in this tree (ZOREV_BUILD_DIR is set by ctest).
std::string BuiltProgram(const std::string& relativePath);

// A child process whose stdout and stderr go to one pipe the test can read.
class ChildProcess {
 public:
  // Starts argv[0] with the arguments; ZOREV_DRIVE is inherited from the test. A
  // descriptorLimit above 0 becomes the child's soft and hard limit of open descriptors.
  explicit ChildProcess(const std::vector<std::string>& argv, uint64_t descriptorLimit = 0);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads output until the text appears or the time (ms) runs out; true when seen.
  bool WaitForOutput(const std::string& text, int ms);
  // The same until the text has appeared n times.
  bool WaitForCount(const std::string& text, size_t n, int ms);
  // Reads the output already waiting, without waiting for more (a child that prints much
  // must be read from, or it stops once the pipe is full).
  void ReadWaiting();
  // Everything read so far.
  const std::string& output() const { return output_; }
  // Waits for the exit (ms); returns the exit status, or -1 on time-out, 128+N on signal N.
  int Wait(int ms);
  void Kill();
  // Stops reading for good: what the child writes from then on finds no reader (EPIPE).
  void CloseOutput();

 private:
  void Drain(int ms);
  pid_t pid_ = -1;
  int outFd_ = -1;
  int status_ = -1;
  std::string output_;
};

// While it lives, the children this process starts run in the locale given (LC_ALL), so
// what they show depends on it and not on the machine's settings.
class ChildLocale {
 public:
  explicit ChildLocale(const char* locale);
  ~ChildLocale();
  ChildLocale(const ChildLocale&) = delete;
  ChildLocale& operator=(const ChildLocale&) = delete;

 private:
  bool had_ = false;
  std::string before_;
};

}  // namespace zorev::testing
