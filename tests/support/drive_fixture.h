// Test fixture: each test gets its own temporary drive root, removed afterwards, and
// leaves no fake clock behind.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorev::testing {

// Creates a fresh folder under $TMPDIR (or /tmp), makes it the drive root of this process
// and of the children it starts (ZOREV_DRIVE), and removes it again.
class TempDrive {
 public:
  TempDrive();
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const std::string& root() const { return root_; }
  // The real path of a system path ("/zorev/config/x.ini" -> "<root>/zorev/config/x.ini").
  std::string Real(std::string_view systemPath) const;
  // Writes a file (creating its folders) at a system path.
  void WriteFile(std::string_view systemPath, std::string_view content) const;
  // Reads a whole file at a system path ("" when missing).
  std::string ReadFile(std::string_view systemPath) const;
  bool Exists(std::string_view systemPath) const;
  // Every entry under the root, sorted, one line each: its path, type, size and modification
  // time in nanoseconds. Two equal snapshots: nothing was made, removed or written meanwhile.
  std::vector<std::string> Snapshot() const;

 private:
  std::string root_;
};

// Noon UTC of a calendar date in nanoseconds: the same day in any time zone within +-11 h.
int64_t NoonUtcNs(int year, unsigned month, unsigned day);
// A local time of day in nanoseconds, in whatever zone the process runs (for steps of the
// clock across local midnight).
int64_t LocalNs(int year, unsigned month, unsigned day, int hour, int minute, int second);

// A test whose "today" is set on the fake clock; the clock is removed afterwards.
class FakeDateTest : public ::testing::Test {
 protected:
  void SetToday(int year, unsigned month, unsigned day);
  void TearDown() override;
};

// While it lives, no file of this process may grow past `bytes`: a write that crosses the
// limit is cut short by the kernel and the next one fails, as on a full disk (SIGXFSZ is
// ignored meanwhile). Other threads of the process are limited too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t soft_ = 0;
  void (*signal_)(int) = nullptr;
};

class DriveTest : public ::testing::Test {
 protected:
  void TearDown() override;
  TempDrive drive_;
};

}  // namespace zorev::testing
