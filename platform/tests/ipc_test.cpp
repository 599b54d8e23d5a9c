/*
 * Exercises the plat mailslot and pipe layer, which maps device-style names onto Unix socket files
 * under the test drive's root and reports each failure through a per-thread last-error code. Most
 * tests create a reader (mailslot) or inbound server (pipe), open a writer or client on the same
 * name, and check what arrives and which code each refused call leaves. The unique_ptr aliases
 * close handles on every exit path. Tests that check Close's own result release the pointer first.
 * Some tests start mailslot_peer as a child process to hold, feed or drain a name from outside.
 */
#include "platform/ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/lasterror.h"
#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;

// Mixed-case names shared by most tests; the first rows of NamesMapToSocketFilesUnderTheDriveRoot
// give the lowercased drive path each one maps to.
constexpr char kSlot[] = "\\\\.\\mailslot\\Zorev\\queues\\pdvwr.5s";
constexpr char kPipe[] = "\\\\.\\pipe\\kestrani:Zorev:queues:pdvwr.5s";

// Deleters that call the matching plat close function, so a failed ASSERT that returns early still
// closes the handle.
struct SlotCloser {
  void operator()(plat::Mailslot* m) const { plat::MailslotClose(m); }
};
struct WriterCloser {
  void operator()(plat::MailslotWriter* w) const { plat::MailslotWriterClose(w); }
};
struct PipeCloser {
  void operator()(plat::Pipe* p) const { plat::PipeClose(p); }
};
using Slot = std::unique_ptr<plat::Mailslot, SlotCloser>;
using Writer = std::unique_ptr<plat::MailslotWriter, WriterCloser>;
using PipeEnd = std::unique_ptr<plat::Pipe, PipeCloser>;

// Bytes that differ by size and seed, so a swapped, cut or merged message shows.
std::string Pattern(size_t size, unsigned seed) {
  // The i / 251 term shifts the sequence every 251 bytes, so a chunk moved by 256 bytes does not
  // match. For example, size 3 with seed 1 gives bytes 131, 138, 145.
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + seed * 131 + i / 251) & 0xFF);
  return s;
}

// The numbered messages of mailslot_peer.
std::string PeerMessage(unsigned long i) {
  // Must match mailslot_peer's copy byte for byte, because each side checks the other's messages.
  // For example, i = 10 gives "message 10:" followed by 3310 % 3000 = 310 'k' bytes.
  std::string msg = "message " + std::to_string(i) + ":";
  msg.append((i * 331) % 3000, static_cast<char>('a' + i % 26));
  return msg;
}

bool Write(plat::MailslotWriter* w, const std::string& msg) {
  uint32_t written = 0;
  bool ok = plat::MailslotWrite(w, msg.data(), static_cast<uint32_t>(msg.size()), &written);
  // A short write counts as failure, so tests only go on when the whole message was accepted.
  return ok && written == msg.size();
}

// The next message (or "<error N>"), waiting up to ms.
std::string Read(plat::Mailslot* m, uint32_t bufSize = 65536, uint32_t ms = 5000) {
  std::vector<char> buf(bufSize);
  uint32_t got = 0;
  if (!plat::MailslotRead(m, buf.data(), bufSize, &got, ms)) {
    return "<error " + std::to_string(plat::GetLastError()) + ">";
  }
  return std::string(buf.data(), got);
}

// The drain thread queues messages a moment after the writer's send returns.
bool WaitForCount(plat::Mailslot* m, uint32_t count) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    uint32_t next = 0;
    uint32_t n = 0;
    if (plat::MailslotInfo(m, &next, &n) && n >= count) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A socket file as a dead process leaves it: bound, then closed without unlink.
void LeaveStaleSocket(const std::string& path, int type) {
  // bind needs the parent directory to exist.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int fd = socket(AF_UNIX, type, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strict less-than keeps one zero byte after the path, because addr was zero-initialised and
  // memcpy copies no terminator.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.data(), path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing without unlink leaves a socket file that nothing listens on.
  close(fd);
  ASSERT_TRUE(std::filesystem::exists(path));
}

// DriveTest supplies drive_, which the tests use to read, write and check files by drive path and
// to turn a drive path into a real one with Real.
class IpcTest : public zorev::testing::DriveTest {};

TEST_F(IpcTest, NamesMapToSocketFilesUnderTheDriveRoot) {
  // One row per name. The expected path is drive_.Real of systemPath, and refused names must also
  // make create and open fail with kErrInvalidParameter. The rows show that '/' and '\\' both work
  // as separators, that the kind word ignores case, and that the wrong kind, an empty or missing
  // name, an empty component, "." and ".." are all refused.
  struct Case {
    const char* name;
    bool pipe;
    const char* systemPath;  // "" : the name is refused
  };
  const Case cases[] = {
      {kSlot, false, "/zorev/ipc/mailslot/zorev/queues/pdvwr.5s"},
      {"//./MailSlot/A/B", false, "/zorev/ipc/mailslot/a/b"},
      {"\\\\./MAILSLOT/A\\b", false, "/zorev/ipc/mailslot/a/b"},
      {kPipe, true, "/zorev/ipc/pipe/kestrani:zorev:queues:pdvwr.5s"},
      {"//./pipe/X", true, "/zorev/ipc/pipe/x"},
      {"\\\\.\\pipe\\x", false, ""},
      {"\\\\.\\mailslot\\x", true, ""},
      {"\\\\.\\mailslot\\", false, ""},
      {"\\\\.\\mailslot", false, ""},
      {"\\\\.\\mailslots\\a", false, ""},
      {"\\\\?\\mailslot\\a", false, ""},
      {"mailslot\\a", false, ""},
      {"", false, ""},
      {"\\\\.\\mailslot\\a\\\\b", false, ""},
      {"\\\\.\\mailslot\\a\\..\\..\\..\\etc", false, ""},
      {"\\\\.\\pipe\\.", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.pipe ? plat::PipeSocketPath(c.name) : plat::MailslotSocketPath(c.name);
    EXPECT_EQ(path, *c.systemPath ? drive_.Real(c.systemPath) : std::string());
    // Valid names only check the mapping; creating them is covered by later tests.
    if (*c.systemPath) continue;
    // Clearing the code first shows that the refusing call set kErrInvalidParameter itself.
    plat::SetLastError(0);
    if (c.pipe) {
      EXPECT_EQ(plat::PipeCreateInbound(c.name), nullptr);
      EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidParameter);
      EXPECT_EQ(plat::PipeOpen(c.name), nullptr);
    } else {
      EXPECT_EQ(plat::MailslotCreate(c.name, 0), nullptr);
      EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidParameter);
      EXPECT_EQ(plat::MailslotOpen(c.name), nullptr);
    }
    EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidParameter);
  }
  // A null name maps to the empty path instead of failing.
  EXPECT_EQ(plat::MailslotSocketPath(nullptr), "");
}

TEST_F(IpcTest, NameTooLongForASocketFails206) {
  // 120 name bytes plus the drive root and the ipc folder are more than sockaddr_un's sun_path can
  // hold, so every entry point refuses the name before touching a socket.
  std::string slot = "\\\\.\\mailslot\\" + std::string(120, 'n');
  std::string pipe = "\\\\.\\pipe\\" + std::string(120, 'n');
  EXPECT_EQ(plat::MailslotCreate(slot.c_str(), 0), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrFilenameTooLong);
  EXPECT_EQ(plat::MailslotOpen(slot.c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrFilenameTooLong);
  EXPECT_EQ(plat::PipeCreateInbound(pipe.c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrFilenameTooLong);
}

// More messages than the kernel queues for a socket, written while nobody reads: the
// drain thread must take them all, whole and in order.
TEST_F(IpcTest, MessagesWrittenWhileTheReaderIsNotReadingAllArriveWholeInOrder) {
  // 16384 is the largest message size this slot accepts.
  Slot m(plat::MailslotCreate(kSlot, 16384));
  ASSERT_NE(m, nullptr) << plat::GetLastError();
  EXPECT_TRUE(drive_.Exists("/zorev/ipc/mailslot/zorev/queues/pdvwr.5s"));
  // The other spelling has to reach the same socket file, so the reader created above receives
  // these writes.
  Writer w(plat::MailslotOpen("//./mailslot/zorev/QUEUES/PDVWR.5S"));  // same slot, other spelling
  ASSERT_NE(w, nullptr) << plat::GetLastError();
  std::vector<std::string> sent;
  for (unsigned i = 0; i < 50; ++i) {
    // Covers the edges: i = 0 sends an empty message, i = 1 sends exactly the 16384 maximum, and
    // the rest send (i * 977) % 16384 bytes, for example 1954 for i = 2.
    size_t size = i == 0 ? 0 : i == 1 ? 16384 : (i * 977) % 16384;
    sent.push_back(Pattern(size, i));
    ASSERT_TRUE(Write(w.get(), sent.back())) << "message " << i << " error " << plat::GetLastError();
  }
  // A buffer of exactly the maximum must hold every message.
  for (unsigned i = 0; i < 50; ++i) ASSERT_EQ(Read(m.get(), 16384), sent[i]) << "message " << i;
  // A 10 ms read on the drained slot must time out instead of returning a stray or split message.
  EXPECT_EQ(Read(m.get(), 16384, 10), "<error 121>");  // ... and nothing more
}

TEST_F(IpcTest, EmptyMailslotReportsNoMessageAndReadTimesOut) {
  Slot m(plat::MailslotCreate(kSlot, 0));
  ASSERT_NE(m, nullptr);
  uint32_t next = 0;
  // Values that cannot occur, so the checks below prove that MailslotInfo and MailslotRead
  // overwrite their outputs.
  uint32_t count = 7;
  ASSERT_TRUE(plat::MailslotInfo(m.get(), &next, &count));
  EXPECT_EQ(next, plat::kNoMessage);
  EXPECT_EQ(count, 0u);
  char buf[16];
  uint32_t got = 99;
  EXPECT_FALSE(plat::MailslotRead(m.get(), buf, sizeof buf, &got, 20));
  EXPECT_EQ(plat::GetLastError(), plat::kErrSemTimeout);
  EXPECT_EQ(got, 0u);
}

TEST_F(IpcTest, BufferTooSmallGives122AndTheMessageStaysForALargerRead) {
  Slot m(plat::MailslotCreate(kSlot, 0));
  ASSERT_NE(m, nullptr);
  Writer w(plat::MailslotOpen(kSlot));
  ASSERT_NE(w, nullptr);
  const std::string first = Pattern(300, 1);
  ASSERT_TRUE(Write(w.get(), first));
  ASSERT_TRUE(Write(w.get(), "second"));
  ASSERT_TRUE(WaitForCount(m.get(), 2));

  uint32_t next = 0;
  uint32_t count = 0;
  ASSERT_TRUE(plat::MailslotInfo(m.get(), &next, &count));
  // next reports the size of the oldest queued message, not the total.
  EXPECT_EQ(next, 300u);
  EXPECT_EQ(count, 2u);
  std::vector<char> buf(299);
  uint32_t got = 99;
  // A zero timeout returns at once, and a buffer one byte short must fail without taking the
  // message off the queue.
  EXPECT_FALSE(plat::MailslotRead(m.get(), buf.data(), 299, &got, 0));
  EXPECT_EQ(plat::GetLastError(), plat::kErrInsufficientBuffer);
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(plat::MailslotInfo(m.get(), &next, &count));
  EXPECT_EQ(next, 300u);
  EXPECT_EQ(count, 2u);

  EXPECT_EQ(Read(m.get(), 300), first);
  ASSERT_TRUE(plat::MailslotInfo(m.get(), &next, &count));
  // After the first read, next moves on to the 6-byte "second".
  EXPECT_EQ(next, 6u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Read(m.get(), 6), "second");
  ASSERT_TRUE(plat::MailslotInfo(m.get(), &next, &count));
  EXPECT_EQ(next, plat::kNoMessage);
  EXPECT_EQ(count, 0u);
}

TEST_F(IpcTest, MessagesAboveTheMaximumAreDroppedOnArrival) {
  // With a maximum of 100, the 101-byte and 70000-byte messages are dropped by the reader, but
  // each write still reports success. The 100-byte and empty messages are kept in order.
  Slot m(plat::MailslotCreate(kSlot, 100));
  ASSERT_NE(m, nullptr);
  Writer w(plat::MailslotOpen(kSlot));
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Write(w.get(), Pattern(101, 1)));
  ASSERT_TRUE(Write(w.get(), Pattern(100, 2)));
  ASSERT_TRUE(Write(w.get(), Pattern(70000, 3)));
  ASSERT_TRUE(Write(w.get(), ""));
  EXPECT_EQ(Read(m.get()), Pattern(100, 2));
  EXPECT_EQ(Read(m.get()), "");
  char c;
  // A null byte count is accepted, and the read times out because nothing else is queued.
  EXPECT_FALSE(plat::MailslotRead(m.get(), &c, 1, nullptr, 10));
  EXPECT_EQ(plat::GetLastError(), plat::kErrSemTimeout);
}

TEST_F(IpcTest, LiveNameRefusesASecondCreatorStaleNameIsTakenOver) {
  Slot m(plat::MailslotCreate(kSlot, 0));
  ASSERT_NE(m, nullptr);
  // A second creator of a live name is refused with kErrAlreadyExists.
  EXPECT_EQ(plat::MailslotCreate(kSlot, 0), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrAlreadyExists);
  Writer w(plat::MailslotOpen(kSlot));  // the holder is undisturbed
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Write(w.get(), "still here"));
  EXPECT_EQ(Read(m.get()), "still here");

  const char* stale = "\\\\.\\mailslot\\stale";
  // Leaves a bound-then-closed socket file at the slot's path, as a crashed holder would.
  LeaveStaleSocket(plat::MailslotSocketPath(stale), SOCK_DGRAM);
  // Open finds the file but nobody listening, and reports kErrFileNotFound.
  EXPECT_EQ(plat::MailslotOpen(stale), nullptr);  // nobody reads there
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);
  // Create replaces the stale socket file and binds its own.
  Slot s(plat::MailslotCreate(stale, 0));
  ASSERT_NE(s, nullptr) << plat::GetLastError();
  Writer sw(plat::MailslotOpen(stale));
  ASSERT_NE(sw, nullptr);
  ASSERT_TRUE(Write(sw.get(), "taken over"));
  EXPECT_EQ(Read(s.get()), "taken over");

  // A file that is not a socket is nobody's to remove.
  drive_.WriteFile("/zorev/ipc/mailslot/plain", "data");
  // A regular file at the socket path is left in place, and Create reports kErrAlreadyExists
  // instead of removing it.
  EXPECT_EQ(plat::MailslotCreate("\\\\.\\mailslot\\plain", 0), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrAlreadyExists);
  EXPECT_EQ(drive_.ReadFile("/zorev/ipc/mailslot/plain"), "data");
}

TEST_F(IpcTest, CloseRemovesTheSocketAndWritersThenGetFileNotFound) {
  // Before any reader exists, open reports kErrFileNotFound.
  EXPECT_EQ(plat::MailslotOpen(kSlot), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);

  Slot m(plat::MailslotCreate(kSlot, 0));
  ASSERT_NE(m, nullptr);
  Writer w(plat::MailslotOpen(kSlot));
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Write(w.get(), "unread"));  // closing with a message queued frees it
  ASSERT_TRUE(WaitForCount(m.get(), 1));
  // This message may or may not be queued when Close runs; Close must succeed either way.
  ASSERT_TRUE(Write(w.get(), "maybe in flight"));
  // release hands ownership to the explicit Close, so the deleter does not close the handle a
  // second time.
  EXPECT_TRUE(plat::MailslotClose(m.release()));
  EXPECT_FALSE(drive_.Exists("/zorev/ipc/mailslot/zorev/queues/pdvwr.5s"));
  // The writer handle stays open, but sends to the removed socket fail with kErrFileNotFound.
  EXPECT_FALSE(Write(w.get(), "too late"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);
  EXPECT_EQ(plat::MailslotOpen(kSlot), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);

  Slot again(plat::MailslotCreate(kSlot, 0));  // the name is free again
  EXPECT_NE(again, nullptr);
}

// An account that may write above the socket's folder swaps the folder for a link to
// another one holding a file of the socket's name: closing removes only the socket file bound,
// never what the link leads to.
TEST_F(IpcTest, CloseRemovesNothingThroughASwappedFolder) {
  // Both kinds of handle run the same swap, each with its own folder and its own target folder.
  for (bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "mailslot");
    const std::string socketPath = pipe ? plat::PipeSocketPath(kPipe) : plat::MailslotSocketPath(kSlot);
    const std::filesystem::path folder = std::filesystem::path(socketPath).parent_path();
    const std::string outra = pipe ? "/outra-pipe" : "/outra-slot";
    const std::string other = outra + "/" + std::filesystem::path(socketPath).filename().string();
    // Stands for another account's file, with the same name as the socket, in the folder the link
    // will point to.
    drive_.WriteFile(other, "de outra conta");
    Slot m(pipe ? nullptr : plat::MailslotCreate(kSlot, 0));
    PipeEnd p(pipe ? plat::PipeCreateInbound(kPipe) : nullptr);
    ASSERT_TRUE(pipe ? p != nullptr : m != nullptr);
    // The real folder is moved aside and a symlink to the other folder takes its name, so any
    // removal by path would hit the other account's file.
    std::filesystem::rename(folder, folder.string() + ".antiga");
    ASSERT_EQ(symlink(drive_.Real(outra).c_str(), folder.c_str()), 0);
    if (pipe) {
      EXPECT_TRUE(plat::PipeClose(p.release()));
    } else {
      EXPECT_TRUE(plat::MailslotClose(m.release()));
    }
    // The other account's file must keep its content after Close.
    EXPECT_EQ(drive_.ReadFile(other), "de outra conta");
    // Removes the symlink itself, so the next iteration starts without it.
    std::filesystem::remove(folder);
  }
}

TEST_F(IpcTest, CloseWakesAReaderWaitingWithoutLimitAndItFails) {
  // A raw pointer, because the reader thread uses it while the main thread closes it directly.
  plat::Mailslot* m = plat::MailslotCreate(kSlot, 0);
  ASSERT_NE(m, nullptr);
  bool ok = true;
  uint32_t err = 0;
  std::thread reader([&] {
    char buf[64];
    uint32_t got = 0;
    ok = plat::MailslotRead(m, buf, sizeof buf, &got, plat::kInfinite);
    err = plat::GetLastError();
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits up to 10 seconds until the reader is blocked inside MailslotRead, so Close really races
  // a waiting reader.
  while (plat::MailslotWaitingReaders(m) == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Taken before Close and asserted only after join, so the thread is always joined even if the
  // reader never started waiting.
  const bool waiting = plat::MailslotWaitingReaders(m) == 1;
  EXPECT_TRUE(plat::MailslotClose(m));  // returns only once the reader has left
  reader.join();
  ASSERT_TRUE(waiting);
  EXPECT_FALSE(ok);
  // The woken reader fails with kErrInvalidHandle instead of hanging.
  EXPECT_EQ(err, plat::kErrInvalidHandle);
}

TEST_F(IpcTest, MessageLargerThanASocketCanCarryFails87) {
  Slot m(plat::MailslotCreate(kSlot, 0));
  ASSERT_NE(m, nullptr);
  Writer w(plat::MailslotOpen(kSlot));
  ASSERT_NE(w, nullptr);
  // 64u << 20 is 67108864 bytes.
  std::string huge(64u << 20, 'h');
  // A non-zero start value, so the check shows that a refused write reports 0 bytes written.
  uint32_t written = 5;
  EXPECT_FALSE(plat::MailslotWrite(w.get(), huge.data(), static_cast<uint32_t>(huge.size()), &written));
  EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidParameter);
  EXPECT_EQ(written, 0u);
  ASSERT_TRUE(Write(w.get(), "next"));  // the writer stays usable
  EXPECT_EQ(Read(m.get()), "next");
}

// The reader is another process: it holds the name against us while alive; once killed,
// its socket file is stale and the name can be created again.
TEST_F(IpcTest, PeerProcessReadsWhatWeWriteAndReleasesTheNameWhenKilled) {
  // The peer creates the slot, prints "ready", then reads and checks 50 numbered messages.
  ChildProcess peer({BuiltProgram("platform/tests/mailslot_peer"), "read", kSlot, "50"});
  ASSERT_TRUE(peer.started());
  // The peer creates its slot on its own time, so the create attempt below must wait for "ready".
  ASSERT_TRUE(peer.WaitForOutput("ready", 10000)) << peer.output();
  EXPECT_EQ(plat::MailslotCreate(kSlot, 0), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrAlreadyExists);
  {
    Writer w(plat::MailslotOpen(kSlot));
    ASSERT_NE(w, nullptr);
    for (unsigned long i = 0; i < 50; ++i) ASSERT_TRUE(Write(w.get(), PeerMessage(i))) << i;
  }
  // Exit status 0 means every one of the 50 messages matched.
  EXPECT_EQ(peer.Wait(20000), 0) << peer.output();
  EXPECT_NE(peer.output().find("read 50"), std::string::npos) << peer.output();

  const char* held = "\\\\.\\mailslot\\held";
  ChildProcess holder({BuiltProgram("platform/tests/mailslot_peer"), "read", held, "1"});
  ASSERT_TRUE(holder.WaitForOutput("ready", 10000)) << holder.output();
  // Killing the holder leaves its socket file with nobody bound, so the Create below has to take
  // it over.
  holder.Kill();
  EXPECT_TRUE(std::filesystem::exists(plat::MailslotSocketPath(held)));
  Slot m(plat::MailslotCreate(held, 0));
  EXPECT_NE(m, nullptr) << plat::GetLastError();
}

// A name held by another process tells which one holds it, and its command line; a name
// we hold is ours; a free name or a stale socket file, nobody's.
TEST_F(IpcTest, TheHolderOfAMailslotIsNamed) {
  // SocketFileHolders returns the ids of the processes that hold the socket file at this path.
  const std::string caminho = plat::MailslotSocketPath(kSlot);
  EXPECT_TRUE(plat::SocketFileHolders(caminho).empty());
  ChildProcess peer({BuiltProgram("platform/tests/mailslot_peer"), "read", kSlot, "1"});
  ASSERT_TRUE(peer.WaitForOutput("ready", 10000)) << peer.output();
  EXPECT_EQ(plat::SocketFileHolders(caminho), std::vector<int>{peer.pid()});
  EXPECT_EQ(plat::ProcessCommandLine(peer.pid()),
            BuiltProgram("platform/tests/mailslot_peer") + " read " + kSlot + " 1");
  peer.Kill();
  EXPECT_TRUE(std::filesystem::exists(caminho));  // left behind, held by nobody
  EXPECT_TRUE(plat::SocketFileHolders(caminho).empty());

  const char* nosso = "\\\\.\\mailslot\\nosso";
  Slot m(plat::MailslotCreate(nosso, 0));
  ASSERT_NE(m, nullptr);
  // A name created by this process lists this process as its holder.
  EXPECT_EQ(plat::SocketFileHolders(plat::MailslotSocketPath(nosso)), std::vector<int>{plat::ProcessId()});
  // An id that cannot belong to a process gives an empty command line.
  EXPECT_EQ(plat::ProcessCommandLine(-1), "");
}

TEST_F(IpcTest, PeerProcessWritesWhatWeRead) {
  // The slot exists before the peer starts, so its open retries are not needed here.
  Slot m(plat::MailslotCreate(kSlot, 0));
  ASSERT_NE(m, nullptr);
  ChildProcess peer({BuiltProgram("platform/tests/mailslot_peer"), "write", kSlot, "50"});
  ASSERT_TRUE(peer.started());
  for (unsigned long i = 0; i < 50; ++i) ASSERT_EQ(Read(m.get()), PeerMessage(i)) << peer.output();
  EXPECT_EQ(peer.Wait(20000), 0) << peer.output();
  EXPECT_NE(peer.output().find("wrote 50"), std::string::npos) << peer.output();
}

TEST_F(IpcTest, PipeServerReadsTheClientsStreamThenBrokenPipe) {
  PipeEnd server(plat::PipeCreateInbound(kPipe));
  ASSERT_NE(server, nullptr) << plat::GetLastError();
  // A second creator fails without disturbing the server: the first client it accepts
  // below is the real one.
  EXPECT_EQ(plat::PipeCreateInbound(kPipe), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrAlreadyExists);
  char c;
  uint32_t got = 0;
  EXPECT_FALSE(plat::PipeRead(server.get(), &c, 1, &got));  // no client yet
  // Reading before any client has connected fails with a code of its own.
  EXPECT_EQ(plat::GetLastError(), 536u);

  PipeEnd client(plat::PipeOpen(kPipe));
  ASSERT_NE(client, nullptr) << plat::GetLastError();
  // The pipe only carries data from client to server, so a read on the client end is refused with
  // kErrAccessDenied.
  EXPECT_FALSE(plat::PipeRead(client.get(), &c, 1, &got));  // inbound: the client only writes
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  // Sent in 7000-byte writes: 42 full chunks make 294000 bytes, and a last chunk carries 6000. The
  // writes run on their own thread because they must block until the server reads.
  const std::string data = Pattern(300000, 9);  // more than the socket buffers hold
  std::thread writer([&] {
    for (size_t pos = 0; pos < data.size(); pos += 7000) {
      uint32_t len = static_cast<uint32_t>(std::min<size_t>(7000, data.size() - pos));
      uint32_t written = 0;
      EXPECT_TRUE(plat::PipeWrite(client.get(), data.data() + pos, len, &written));
      EXPECT_EQ(written, len);
    }
    // Closing the client ends the stream, which the server's reads see as kErrBrokenPipe.
    plat::PipeClose(client.release());
  });

  ASSERT_TRUE(plat::PipeConnect(server.get())) << plat::GetLastError();
  // A second Connect on a server that already has its client fails with kErrPipeConnected.
  EXPECT_FALSE(plat::PipeConnect(server.get()));
  EXPECT_EQ(plat::GetLastError(), plat::kErrPipeConnected);
  // The server end is inbound, so it cannot write.
  EXPECT_FALSE(plat::PipeWrite(server.get(), "x", 1, nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  std::string received;
  std::vector<char> buf(50000);
  // Reads return whatever has arrived, up to the buffer size, and stop only when the closed client
  // makes a read fail.
  while (plat::PipeRead(server.get(), buf.data(), static_cast<uint32_t>(buf.size()), &got)) {
    ASSERT_GT(got, 0u);
    received.append(buf.data(), got);
  }
  EXPECT_EQ(plat::GetLastError(), plat::kErrBrokenPipe);
  writer.join();
  EXPECT_EQ(received, data);
  // Every later read also fails with kErrBrokenPipe.
  EXPECT_FALSE(plat::PipeRead(server.get(), buf.data(), 10, &got));
  EXPECT_EQ(plat::GetLastError(), plat::kErrBrokenPipe);
  EXPECT_TRUE(plat::PipeClose(server.release()));
  // Closing the server removes its socket file.
  EXPECT_FALSE(drive_.Exists("/zorev/ipc/pipe/kestrani:zorev:queues:pdvwr.5s"));
}

TEST_F(IpcTest, PipeClientErrorsAndStaleServerSocket) {
  EXPECT_EQ(plat::PipeOpen(kPipe), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);

  // A stale stream socket at the pipe's path still makes open fail with kErrFileNotFound, and
  // Create takes the path over.
  LeaveStaleSocket(plat::PipeSocketPath(kPipe), SOCK_STREAM);
  EXPECT_EQ(plat::PipeOpen(kPipe), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);
  PipeEnd server(plat::PipeCreateInbound(kPipe));
  ASSERT_NE(server, nullptr) << plat::GetLastError();

  PipeEnd client(plat::PipeOpen(kPipe));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(plat::PipeConnect(server.get()));
  // The byte count is optional.
  ASSERT_TRUE(plat::PipeWrite(client.get(), "hi", 2, nullptr));
  char buf[8];
  uint32_t got = 0;
  ASSERT_TRUE(plat::PipeRead(server.get(), buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "hi");
  EXPECT_TRUE(plat::PipeClose(server.release()));
  // A non-zero start value, so the check shows that a failed write reports 0 bytes written.
  uint32_t written = 9;
  EXPECT_FALSE(plat::PipeWrite(client.get(), "gone", 4, &written));
  EXPECT_EQ(plat::GetLastError(), plat::kErrBrokenPipe);
  EXPECT_EQ(written, 0u);
}

}  // namespace
