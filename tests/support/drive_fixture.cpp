/*
 * Gives each test its own temporary folder as the drive root, both for this process
 * (plat::SetDriveRoot) and for its children (ZOREV_DRIVE). System paths are mapped under that root
 * for file helpers and for a sorted snapshot used to detect changes. Also provides
 * date-to-nanosecond helpers for the fake clock, a scoped limit on file size, and fixtures that
 * remove any installed fake clock on teardown.
 */
#include "tests/support/drive_fixture.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace zorev::testing {

TempDrive::TempDrive() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorev-drive-XXXXXX";
  // mkdtemp fills in XXXXXX in place; on failure the test fails, but root_ still takes the
  // template.
  if (!mkdtemp(templ.data())) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  root_ = templ;
  plat::SetDriveRoot(root_);
  setenv("ZOREV_DRIVE", root_.c_str(), 1);
}

TempDrive::~TempDrive() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ec);
  plat::SetDriveRoot("/");
  unsetenv("ZOREV_DRIVE");
}

std::string TempDrive::Real(std::string_view systemPath) const {
  std::string p(systemPath);
  for (char& c : p) {
    // Backslashes become slashes, so "\zorev\x" and "/zorev/x" name the same file.
    if (c == '\\') c = '/';
  }
  if (!p.empty() && p[0] == '/') return root_ + p;
  return root_ + "/" + p;
}

void TempDrive::WriteFile(std::string_view systemPath, std::string_view content) const {
  fs::path real = Real(systemPath);
  fs::create_directories(real.parent_path());
  std::ofstream out(real, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempDrive::ReadFile(std::string_view systemPath) const {
  std::ifstream in(Real(systemPath), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDrive::Exists(std::string_view systemPath) const { return fs::exists(Real(systemPath)); }

std::vector<std::string> TempDrive::Snapshot() const {
  std::vector<std::string> linhas;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root_, ec)) {
    struct stat st {};
    // lstat lists a symbolic link as 'l' instead of following it.
    if (lstat(e.path().c_str(), &st) != 0) continue;
    const char tipo = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : 'o';
    const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Paths are relative to the root, so snapshots from different roots compare equal.
    linhas.push_back(e.path().string().substr(root_.size()) + " " + tipo + " " + std::to_string(st.st_size) + " " +
                     std::to_string(mtime));
  }
  std::sort(linhas.begin(), linhas.end());
  return linhas;
}

int64_t NoonUtcNs(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  auto date = sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  // 2024-01-02 gives that day's midnight plus 12 hours.
  return duration_cast<nanoseconds>((date + hours{12}).time_since_epoch()).count();
}

int64_t LocalNs(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = static_cast<int>(month) - 1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide daylight saving; the result has whole seconds only.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1'000'000'000LL;
}

void FakeDateTest::SetToday(int year, unsigned month, unsigned day) {
  plat::InstallFakeClock(NoonUtcNs(year, month, day));
}

void FakeDateTest::TearDown() {
  if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  // Ignoring SIGXFSZ makes a write past the limit fail instead of killing the process; the old
  // handler is kept to restore.
  signal_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit lim{};
  getrlimit(RLIMIT_FSIZE, &lim);
  soft_ = lim.rlim_cur;
  // Only the soft limit changes; a value above the hard limit makes setrlimit fail.
  lim.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) ADD_FAILURE() << "setrlimit(RLIMIT_FSIZE) failed";
}

FileSizeLimit::~FileSizeLimit() {
  rlimit lim{};
  getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = soft_;
  setrlimit(RLIMIT_FSIZE, &lim);
  std::signal(SIGXFSZ, signal_);
}

void DriveTest::TearDown() {
  if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
}

}  // namespace zorev::testing
