// The disk's own price of one durable record: pwrite of 406 bytes (one log record) and
// fdatasync, in a folder of $TMPDIR (or /tmp). The benchmarks report it beside their figures.
// Appending, as the log and the audit trail do (each write grows the file, so its size must
// reach the disk too), or rewriting the same 406 bytes in place.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// $TMPDIR, or /tmp.
inline std::string PastaTemporaria() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

struct Sonda {
  double medianaUs = 0;
  double p99Us = 0;
};

// n appends of 406 bytes to a new file in pasta (or n rewrites of its first 406 bytes), each
// followed by fdatasync.
inline Sonda SondaDisco(const std::string& pasta, int n = 400, bool anexa = true) {
  const std::string caminho = pasta + "/sonda-" + std::to_string(getpid());
  const int fd = open(caminho.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  char registro[406] = {1};
  std::vector<double> us;
  for (int i = 0; i < n; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (pwrite(fd, registro, sizeof registro, anexa ? static_cast<off_t>(i) * static_cast<off_t>(sizeof registro) : 0) < 0 ||
        fdatasync(fd) != 0) {
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  close(fd);
  unlink(caminho.c_str());
  if (us.empty()) return {};
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

}  // namespace bench
