// The other process of the two-process mailslot tests: creates and reads a mailslot, or
// opens and writes one, with numbered messages both sides can check.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "platform/lasterror.h"

namespace {

// Prints on --help or -h, and to stderr with exit status 2 when the arguments are wrong.
constexpr char kUsage[] =
    "usage: mailslot_peer read NAME COUNT   create mailslot NAME, print \"ready\", read COUNT\n"
    "                                        messages, check each, print \"read COUNT\"\n"
    "       mailslot_peer write NAME COUNT  open NAME (waiting up to 10 s for its reader),\n"
    "                                        write COUNT messages, print \"wrote COUNT\"\n"
    "Message i (from 0) is \"message <i>:\" followed by (i * 331) % 3000 bytes of 'a' + i % 26.\n"
    "Exit status: 0 done, 1 failure (with a line naming it), 2 bad arguments.\n";

// Caps COUNT, so the longest message, "message 99999:" plus 2999 bytes, fits in the 4096-byte read
// buffer.
constexpr unsigned long kMaxCount = 100000;

// Must stay identical to PeerMessage in ipc_test.cpp, since each side checks the messages the
// other wrote.
std::string PeerMessage(unsigned long i) {
  std::string msg = "message " + std::to_string(i) + ":";
  msg.append((i * 331) % 3000, static_cast<char>('a' + i % 26));
  return msg;
}

int Failed(const char* what, unsigned long i) {
  std::printf("error: %s at message %lu (last error %u)\n", what, i, plat::GetLastError());
  return 1;
}

int Read(const char* name, unsigned long count) {
  plat::Mailslot* m = plat::MailslotCreate(name, 0);
  if (!m) return Failed("create", 0);
  // Printed only after the create succeeds, and flushed at once so a parent waiting for "ready"
  // sees it while this process blocks in reads.
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<char> buf(4096);
  for (unsigned long i = 0; i < count; ++i) {
    uint32_t got = 0;
    // Waits without limit, so a missing message keeps this process alive until the parent kills
    // it.
    if (!plat::MailslotRead(m, buf.data(), static_cast<uint32_t>(buf.size()), &got, plat::kInfinite)) {
      return Failed("read", i);
    }
    if (std::string(buf.data(), got) != PeerMessage(i)) return Failed("wrong message", i);
  }
  // Only a successful run closes the slot. A failure exits with the handle still open.
  plat::MailslotClose(m);
  std::printf("read %lu\n", count);
  return 0;
}

int Write(const char* name, unsigned long count) {
  plat::MailslotWriter* w = nullptr;
  // Retries every 10 ms, up to 1000 times, giving the reader about 10 seconds to create the slot.
  for (int tries = 0; !w && tries < 1000; ++tries) {
    w = plat::MailslotOpen(name);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!w) return Failed("open", 0);
  for (unsigned long i = 0; i < count; ++i) {
    std::string msg = PeerMessage(i);
    uint32_t written = 0;
    if (!plat::MailslotWrite(w, msg.data(), static_cast<uint32_t>(msg.size()), &written)) {
      return Failed("write", i);
    }
  }
  plat::MailslotWriterClose(w);
  std::printf("wrote %lu\n", count);
  return 0;
}

bool ParseCount(const char* text, unsigned long* out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  // strtoul would accept a leading '-' by negating the value, so '-' is refused here, along with
  // empty text, trailing characters and values above kMaxCount.
  if (!*text || *text == '-' || *end || v > kMaxCount) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  unsigned long count = 0;
  // Anything other than exactly a mode, a name and a valid count gets the usage text and exit
  // status 2.
  if (argc != 4 || !ParseCount(argv[3], &count)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "read") == 0) return Read(argv[2], count);
  if (std::strcmp(argv[1], "write") == 0) return Write(argv[2], count);
  std::fputs(kUsage, stderr);
  return 2;
}
