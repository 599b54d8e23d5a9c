// Driver channel: names, the ring, the table, spool files and mailslots with a test-side
// peer playing the communication driver.
#include "basico/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "basico/memtext.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "tests/support/drive_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kKey = 208;
constexpr const char* kTx = "//./mailslot/Zorev/Drivers/TX-5s";
constexpr const char* kRx = "//./mailslot/Zorev/Drivers/RX-5s";

// Polls cond every few milliseconds for up to 10 s of real time.
bool Eventually(const std::function<bool()>& cond) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return s;
}

// ---- Names --------------------------------------------------------------------------------------

struct NameCase {
  uint16_t key;
  int tx;
  const char* mailslot;
  const char* prefix;
};

TEST(ChannelNames, MailslotAndPrefixByKeyAndSide) {
  const NameCase cases[] = {
      {208, 1, "//./mailslot/Zorev/Drivers/TX-5s", "T-5s"},
      {208, 0, "//./mailslot/Zorev/Drivers/RX-5s", "R-5s"},
      {5, 1, "//./mailslot/Zorev/Drivers/TX-5", "TX5-"},
      {35, 0, "//./mailslot/Zorev/Drivers/RX-z", "RXz-"},
      {0, 1, "//./mailslot/Zorev/Drivers/TX-0", "TX0-"},
      {36, 1, "//./mailslot/Zorev/Drivers/TX-10", "T-10"},
      {65535, 0, "//./mailslot/Zorev/Drivers/RX-1ekf", "R-1ekf"},
  };
  unsetenv("ZOREV_TMP");
  for (const NameCase& c : cases) {
    char slot[128], prefix[16], folder[128];
    ASSERT_EQ(KS_DriverNames(c.key, c.tx, slot, sizeof slot, prefix, sizeof prefix, folder,
                             sizeof folder),
              KS_OK)
        << c.key;
    EXPECT_STREQ(slot, c.mailslot) << c.key;
    EXPECT_STREQ(prefix, c.prefix) << c.key;
    EXPECT_STREQ(folder, "/zorev/tmp") << c.key;
  }
}

TEST(ChannelNames, ZorevTmpDriveOnlyWhenLetterAndColon) {
  const struct {
    const char* value;
    const char* folder;
  } cases[] = {
      {"X:", "X:/zorev/tmp"}, {"c:", "c:/zorev/tmp"}, {"X", "/zorev/tmp"},
      {"X:/", "/zorev/tmp"},  {"1:", "/zorev/tmp"},   {"::", "/zorev/tmp"},
      {"XY", "/zorev/tmp"},   {"", "/zorev/tmp"},     {"\xC3:", "/zorev/tmp"},
  };
  for (const auto& c : cases) {
    setenv("ZOREV_TMP", c.value, 1);
    char slot[128], prefix[16], folder[128];
    ASSERT_EQ(KS_DriverNames(kKey, 1, slot, sizeof slot, prefix, sizeof prefix, folder,
                             sizeof folder),
              KS_OK);
    EXPECT_STREQ(folder, c.folder) << '"' << c.value << '"';
  }
  unsetenv("ZOREV_TMP");
}

TEST(ChannelNames, SmallBuffersAreRefused) {
  char slot[128], prefix[16], folder[128];
  EXPECT_EQ(KS_DriverNames(kKey, 1, slot, 10, prefix, sizeof prefix, folder, sizeof folder),
            KS_EINVAL);
  EXPECT_EQ(KS_DriverNames(kKey, 1, slot, sizeof slot, prefix, 4, folder, sizeof folder),
            KS_EINVAL);
  EXPECT_EQ(KS_DriverNames(kKey, 1, slot, sizeof slot, prefix, sizeof prefix, folder, 10),
            KS_EINVAL);
}

// ---- Ring ---------------------------------------------------------------------------------------

class ChannelRing : public ::testing::Test {
 protected:
  void SetUp() override { r_ = KS_DriverInitRecord(kKey, 1, 0); }
  void TearDown() override {
    KS_Free(buf_);
    KS_DriverFreeRecord(r_);
  }
  std::string Take() {
    uint32_t stamp = 0;
    const uint32_t n = KS_DriverDequeue(r_, &buf_, &cap_, &stamp);
    return std::string(reinterpret_cast<const char*>(buf_), n);
  }
  CanalDriver* r_ = nullptr;
  uint8_t* buf_ = nullptr;
  uint32_t cap_ = 0;
};

TEST_F(ChannelRing, HundredMessagesThenRefused) {
  ASSERT_NE(r_, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(KS_DriverEnqueue(r_, "x", 1), 1) << i;
  EXPECT_EQ(KS_DriverEnqueue(r_, "x", 1), 0);  // the 101st
  EXPECT_EQ(KS_DriverCount(r_), 100u);
  EXPECT_EQ(Take(), "x");
  EXPECT_EQ(KS_DriverEnqueue(r_, "y", 1), 1);  // a slot came free
}

TEST_F(ChannelRing, MessageLargerThanFreeBytesRefused) {
  const std::string big(30000, 'a');
  ASSERT_EQ(KS_DriverEnqueue(r_, big.data(), 30000), 1);
  EXPECT_EQ(KS_DriverEnqueue(r_, big.data(), 21201), 0);  // 21200 free
  EXPECT_EQ(KS_DriverEnqueue(r_, big.data(), 21200), 1);
  EXPECT_EQ(KS_DriverEnqueue(r_, nullptr, 1), 0);
  EXPECT_EQ(Take(), big);
  EXPECT_EQ(Take(), big.substr(0, 21200));
  EXPECT_EQ(Take(), "");
  // Empty again: the whole data area is free.
  const std::string whole = Pattern(KS_DRIVER_DATA_SIZE, 3);
  EXPECT_EQ(KS_DriverEnqueue(r_, whole.data(), KS_DRIVER_DATA_SIZE), 1);
  EXPECT_EQ(Take(), whole);
}

// Random traffic against a plain queue: messages that wrap the data area come out whole,
// in order, and a message is refused exactly when it would not fit.
TEST_F(ChannelRing, WrappingTrafficMatchesModel) {
  std::mt19937 rng(12345);
  std::deque<std::string> model;
  uint32_t used = 0;
  unsigned seed = 0;
  for (int step = 0; step < 20000; ++step) {
    if (rng() % 100 < 55) {
      const uint32_t n = (rng() % 4 == 0) ? rng() % 20000 : rng() % 900;
      const std::string msg = Pattern(n, ++seed);
      const bool fits = model.size() < KS_DRIVER_SLOTS && used + n <= KS_DRIVER_DATA_SIZE;
      ASSERT_EQ(KS_DriverEnqueue(r_, msg.data(), n), fits ? 1 : 0) << step;
      if (fits) {
        model.push_back(msg);
        used += n;
      }
    } else {
      const std::string got = Take();
      if (model.empty()) {
        ASSERT_EQ(got, "") << step;
        continue;
      }
      ASSERT_EQ(got, model.front()) << step;
      used -= static_cast<uint32_t>(model.front().size());
      model.pop_front();
    }
    ASSERT_EQ(KS_DriverCount(r_), model.size());
  }
}

TEST_F(ChannelRing, DequeueBufferGrowsByStepOrToLength) {
  const std::string a(3000, 'a'), b(3500, 'b'), c(100, 'c');
  KS_DriverEnqueue(r_, a.data(), 3000);
  KS_DriverEnqueue(r_, b.data(), 3500);
  KS_DriverEnqueue(r_, c.data(), 100);
  EXPECT_EQ(Take(), a);
  EXPECT_EQ(cap_, 3000u);  // 0 + 1024 is short: the length itself
  EXPECT_EQ(Take(), b);
  EXPECT_EQ(cap_, 4024u);  // 3000 + 1024
  EXPECT_EQ(Take(), c);
  EXPECT_EQ(cap_, 4024u);
}

TEST_F(ChannelRing, StampIsQueuingTime) {
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 3, 1));
  const auto t0 = static_cast<uint32_t>(plat::MonotonicMs() / 1000);
  KS_DriverEnqueue(r_, "a", 1);
  plat::AdvanceFakeClock(7'000'000'000);
  uint32_t stamp = 0;
  EXPECT_EQ(KS_DriverDequeue(r_, &buf_, &cap_, &stamp), 1u);
  EXPECT_EQ(stamp, t0);
  plat::RemoveFakeClock();
}

// ---- Spool writing ------------------------------------------------------------------------------

class ChannelSpool : public zorev::testing::DriveTest {
 protected:
  void TearDown() override {
    KS_DriverFreeRecord(r_);
    DriveTest::TearDown();
  }
  CanalDriver* r_ = KS_DriverInitRecord(kKey, 0, 1);
};

// After the wrap, an unread frame still under a name is never replaced: the next free name
// takes the new frame, and nothing temporary is left.
TEST_F(ChannelSpool, FinalNameCounterWrapsAfter9999AndNeverReplaces) {
  drive_.WriteFile("/zorev/tmp/T-5s0000", "unread");
  fs::create_directories(drive_.Real("/zorev/tmp/T-5s0001/x"));  // taken by a folder
  r_->contadorFinal = 9998;
  ASSERT_EQ(KS_DriverWriteSpool(r_, "one", 3), KS_OK);
  ASSERT_EQ(KS_DriverWriteSpool(r_, "two", 3), KS_OK);
  ASSERT_EQ(KS_DriverWriteSpool(r_, "three", 5), KS_OK);
  EXPECT_EQ(drive_.ReadFile("/zorev/tmp/T-5s9998"), "one");
  EXPECT_EQ(drive_.ReadFile("/zorev/tmp/T-5s9999"), "two");
  EXPECT_EQ(drive_.ReadFile("/zorev/tmp/T-5s0000"), "unread");
  EXPECT_EQ(drive_.ReadFile("/zorev/tmp/T-5s0002"), "three");
  EXPECT_EQ(r_->contadorFinal, 3u);
  for (const auto& e : fs::directory_iterator(drive_.Real("/zorev/tmp"))) {
    EXPECT_EQ(e.path().filename().string().find("tmp"), std::string::npos) << e.path();
  }
}

// A new send record (a restart) numbers on after the newest unread frame, across the wrap.
TEST(ChannelSpoolStart, CounterStartsAfterTheNewestUnreadName) {
  struct Caso {
    std::vector<const char*> nomes;
    uint32_t contador;
  } casos[] = {
      {{}, 0}, {{"T-5s0000", "T-5s0001", "T-5s0002"}, 3}, {{"T-5s9998", "T-5s9999", "T-5s0000"}, 1},
      {{"T-5s9999"}, 0}, {{"T-5s0004", "T-5sabcd", "R-5s0007"}, 5},
  };
  for (const auto& c : casos) {
    zorev::testing::TempDrive drive;
    for (const char* n : c.nomes) drive.WriteFile(std::string("/zorev/tmp/") + n, "x");
    CanalDriver* r = KS_DriverInitRecord(kKey, 0, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->contadorFinal, c.contador) << c.nomes.size();
    ASSERT_EQ(KS_DriverWriteSpool(r, "new", 3), KS_OK);
    for (const char* n : c.nomes) EXPECT_EQ(drive.ReadFile(std::string("/zorev/tmp/") + n), "x");
    KS_DriverFreeRecord(r);
  }
}

TEST_F(ChannelSpool, BlockedTemporaryNamesMoveTheCounterOn) {
  const std::string tmp = "/zorev/tmp/T-5stmp." + std::to_string(getpid()) + ".";
  fs::create_directories(drive_.Real(tmp + "0/x"));
  fs::create_directories(drive_.Real(tmp + "1/x"));
  EXPECT_NE(KS_DriverWriteSpool(r_, "a", 1), KS_OK);  // both names taken
  EXPECT_EQ(r_->contadorTemp, 2u);
  EXPECT_EQ(KS_DriverWriteSpool(r_, "a", 1), KS_OK);  // tmp.2
  EXPECT_EQ(drive_.ReadFile("/zorev/tmp/T-5s0000"), "a");
}

// Two writers on one key (two processes; here two records) never meet on a temporary name
// nor replace each other's frames: every frame ends under a name of its own.
TEST_F(ChannelSpool, TwoWritersOnOneKeyLoseNothing) {
  CanalDriver* outro = KS_DriverInitRecord(kKey, 0, 1);
  ASSERT_NE(outro, nullptr);
  constexpr int kPorEscritor = 150;
  auto escreve = [](CanalDriver* r, char quem) {
    for (int i = 0; i < kPorEscritor; ++i) {
      const std::string f = quem + std::to_string(i);
      EXPECT_EQ(KS_DriverWriteSpool(r, f.data(), static_cast<uint32_t>(f.size())), KS_OK);
    }
  };
  std::thread a(escreve, r_, 'a');
  std::thread b(escreve, outro, 'b');
  a.join();
  b.join();
  KS_DriverFreeRecord(outro);
  std::vector<std::string> frames;
  for (const auto& e : fs::directory_iterator(drive_.Real("/zorev/tmp"))) {
    EXPECT_EQ(e.path().filename().string().size(), 8u) << e.path();
    frames.push_back(drive_.ReadFile("/zorev/tmp/" + e.path().filename().string()));
  }
  std::sort(frames.begin(), frames.end());
  std::vector<std::string> esperados;
  for (char quem : {'a', 'b'}) {
    for (int i = 0; i < kPorEscritor; ++i) esperados.push_back(quem + std::to_string(i));
  }
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(frames, esperados);
}

// ---- Channels -----------------------------------------------------------------------------------

class ChannelTest : public zorev::testing::DriveTest {
 protected:
  void TearDown() override {
    // Released first: a channel thread sleeping on fake time could not be joined.
    if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
    KS_DriverCloseAll();
    if (peerIn_) plat::MailslotClose(peerIn_);
    if (peerOut_) plat::MailslotWriterClose(peerOut_);
    unsetenv("ZOREV_TMP");
    DriveTest::TearDown();
  }
  // The driver's ends: it creates and reads TX, and writes to the module's RX.
  void PeerCreatesTx() {
    peerIn_ = plat::MailslotCreate(kTx, 0);
    ASSERT_NE(peerIn_, nullptr);
  }
  void PeerOpensRx() {
    ASSERT_TRUE(Eventually([&] { return (peerOut_ = plat::MailslotOpen(kRx)) != nullptr; }));
  }
  void PeerWrite(const std::string& frame) {
    uint32_t n = 0;
    const auto len = static_cast<uint32_t>(frame.size());
    ASSERT_TRUE(plat::MailslotWrite(peerOut_, frame.data(), len, &n));
  }
  std::string PeerRead(uint32_t ms = 5000) {
    std::vector<char> buf(70000);
    uint32_t n = 0;
    if (!plat::MailslotRead(peerIn_, buf.data(), static_cast<uint32_t>(buf.size()), &n, ms)) {
      return "<none>";
    }
    return std::string(buf.data(), n);
  }
  std::string Receive(uint32_t capacity = 2048) {
    std::vector<char> buf(capacity);
    if (KS_DriverWaitReceiveDefault(5000) != 1) return "<none>";
    const int32_t n = KS_DriverReceiveDefault(buf.data(), capacity);
    return n < 0 ? "<error>" : std::string(buf.data(), static_cast<size_t>(n));
  }
  std::vector<std::string> SpoolNames(const char* prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(drive_.Real("/zorev/tmp"), ec)) {
      const std::string n = e.path().filename().string();
      if (n.rfind(prefix, 0) == 0) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  plat::Mailslot* peerIn_ = nullptr;
  plat::MailslotWriter* peerOut_ = nullptr;
};

TEST_F(ChannelTest, TableHoldsFiveChannelsAndRefusesASixth) {
  EXPECT_EQ(KS_DriverSendDefault("a", 1), -1);  // nothing opened yet
  for (uint16_t k = 1; k <= 5; ++k) EXPECT_EQ(KS_DriverOpen(k, 3), k - 1);
  EXPECT_EQ(KS_DriverOpen(6, 3), -1);
  EXPECT_EQ(KS_DriverFind(6), -1);
  EXPECT_EQ(KS_DriverOpen(3, 3), 2);  // an open key only becomes the default again
  EXPECT_EQ(KS_DriverFind(5), 4);
  EXPECT_EQ(KS_DriverSend(6, "a", 1), -1);
  char buf[8];
  EXPECT_EQ(KS_DriverReceive(6, buf, sizeof buf), -1);
  EXPECT_EQ(KS_DriverPending(6), -1);
  EXPECT_EQ(KS_DriverSend(3, "a", 1), 1);
  EXPECT_EQ(KS_DriverReceive(3, buf, sizeof buf), 0);  // nothing waiting
  EXPECT_EQ(KS_DriverPending(3), 0);
}

TEST_F(ChannelTest, HostileSendArgumentsAreRefusedAtOnce) {
  ASSERT_EQ(KS_DriverOpen(kKey, 3), 0);
  const std::string tooBig(KS_DRIVER_DATA_SIZE + 1, 'x');
  EXPECT_EQ(KS_DriverSend(kKey, tooBig.data(), static_cast<uint32_t>(tooBig.size())), 0);
  EXPECT_EQ(KS_DriverSend(kKey, nullptr, 10), 0);
  EXPECT_EQ(KS_DriverSend(kKey, "x", 0), 0);
  EXPECT_EQ(KS_DriverSendDefault(tooBig.data(), 0xFFFFFFFFu), -1);
  char buf[4];
  EXPECT_EQ(KS_DriverReceiveDefault(nullptr, 100), 0);
  EXPECT_EQ(KS_DriverReceiveDefault(buf, 0), 0);
}

TEST_F(ChannelTest, MailslotRoundTripInOrder) {
  PeerCreatesTx();
  ASSERT_EQ(KS_DriverOpen(kKey, 1), 0);
  PeerOpensRx();
  EXPECT_TRUE(fs::exists(plat::MailslotSocketPath(kRx)));

  for (int i = 0; i < 150; ++i) {
    const std::string frame = "out" + std::to_string(i);
    const auto len = static_cast<uint32_t>(frame.size());
    ASSERT_TRUE(Eventually([&] { return KS_DriverSendDefault(frame.data(), len) == 0; }));
  }
  for (int i = 0; i < 150; ++i) ASSERT_EQ(PeerRead(), "out" + std::to_string(i));

  for (int i = 0; i < 150; ++i) PeerWrite("in" + std::to_string(i));
  for (int i = 0; i < 150; ++i) ASSERT_EQ(Receive(), "in" + std::to_string(i));
  EXPECT_TRUE(SpoolNames("T-5s").empty());
}

TEST_F(ChannelTest, OversizeAndTooLongFramesAreDropped) {
  ASSERT_EQ(KS_DriverOpen(kKey, 1), 0);
  PeerOpensRx();
  PeerWrite(std::string(KS_DRIVER_DATA_SIZE + 1, 'o'));  // larger than the ring
  PeerWrite(std::string(3000, 'l'));                       // larger than the caller's buffer
  const std::string whole = Pattern(KS_DRIVER_DATA_SIZE, 9);
  PeerWrite(whole);
  PeerWrite("after");
  EXPECT_EQ(Receive(2057), "");  // the 3000-byte frame, dropped
  EXPECT_EQ(KS_DriverDropped(kKey), 1);
  EXPECT_EQ(Receive(KS_DRIVER_DATA_SIZE), whole);
  EXPECT_EQ(Receive(), "after");
}

TEST_F(ChannelTest, SpoolFilesReadInNameOrderAndDeleted) {
  drive_.WriteFile("/zorev/tmp/R-5s0002", "c");
  drive_.WriteFile("/zorev/tmp/R-5s0000", "a");
  drive_.WriteFile("/zorev/tmp/R-5s0001", "b");
  drive_.WriteFile("/zorev/tmp/R-5stmp.7", "temporary");  // still being written: never taken
  drive_.WriteFile("/zorev/tmp/R-5s00001", "five");       // four characters after the prefix only
  fs::create_directories(drive_.Real("/zorev/tmp/R-5s0003"));  // a folder is no frame
  ASSERT_EQ(KS_DriverOpen(kKey, 1), 0);
  EXPECT_EQ(Receive(), "a");
  EXPECT_EQ(Receive(), "b");
  EXPECT_EQ(Receive(), "c");
  ASSERT_TRUE(Eventually([&] { return !drive_.Exists("/zorev/tmp/R-5s0002"); }));
  EXPECT_FALSE(drive_.Exists("/zorev/tmp/R-5s0000"));
  EXPECT_TRUE(drive_.Exists("/zorev/tmp/R-5stmp.7"));
  EXPECT_TRUE(drive_.Exists("/zorev/tmp/R-5s00001"));
  // A file that arrives later (written and renamed, as the driver does) is picked up on a
  // later pass.
  drive_.WriteFile("/zorev/tmp/R-5stmp.8", "d");
  fs::rename(drive_.Real("/zorev/tmp/R-5stmp.8"), drive_.Real("/zorev/tmp/R-5s0004"));
  EXPECT_EQ(Receive(), "d");
  EXPECT_EQ(KS_DriverPending(kKey), 0);
}

// While mailslot frames keep the reader busy, a spool file that appears between them is still
// taken: written and renamed in as the driver does, under a name that matches case-blind, or
// into a folder made again.
TEST_F(ChannelTest, SpoolFileArrivingAmidMailslotTrafficIsTaken) {
  struct Caso {
    const char* nome;
    bool pastaRefeita;
  };
  for (const Caso& c : {Caso{"R-5s0007", false}, Caso{"r-5S0007", false}, Caso{"R-5s0007", true}}) {
    SCOPED_TRACE(std::string(c.nome) + (c.pastaRefeita ? " folder made again" : ""));
    ASSERT_EQ(KS_DriverOpen(kKey, 1), 0);
    PeerOpensRx();
    PeerWrite("m1");
    ASSERT_EQ(Receive(), "m1");  // the reader has listed the folder at least once
    if (c.pastaRefeita) {
      fs::remove_all(drive_.Real("/zorev/tmp"));
      fs::create_directories(drive_.Real("/zorev/tmp"));
      PeerWrite("m2");
      ASSERT_EQ(Receive(), "m2");
    }
    drive_.WriteFile("/zorev/tmp/R-5stmp.9", "spool");
    fs::rename(drive_.Real("/zorev/tmp/R-5stmp.9"), drive_.Real(std::string("/zorev/tmp/") + c.nome));
    PeerWrite("m3");
    std::vector<std::string> chegaram{Receive(), Receive()};  // either may come first
    std::sort(chegaram.begin(), chegaram.end());
    EXPECT_EQ(chegaram, (std::vector<std::string>{"m3", "spool"}));
    EXPECT_FALSE(drive_.Exists(std::string("/zorev/tmp/") + c.nome));
    KS_DriverCloseAll();
    plat::MailslotWriterClose(peerOut_);
    peerOut_ = nullptr;
  }
}

TEST_F(ChannelTest, OversizeSpoolFileDroppedWithoutStoppingTheRest) {
  drive_.WriteFile("/zorev/tmp/R-5s0000", std::string(KS_DRIVER_DATA_SIZE + 1, 'x'));
  const std::string whole = Pattern(KS_DRIVER_DATA_SIZE, 4);
  drive_.WriteFile("/zorev/tmp/R-5s0001", whole);
  drive_.WriteFile("/zorev/tmp/R-5s0002", "next");
  ASSERT_EQ(KS_DriverOpen(kKey, 1), 0);
  EXPECT_EQ(Receive(KS_DRIVER_DATA_SIZE), whole);
  EXPECT_EQ(Receive(), "next");
  EXPECT_FALSE(drive_.Exists("/zorev/tmp/R-5s0000"));
  EXPECT_EQ(KS_DriverDropped(kKey), 1);
}

// A spool file that cannot be deleted (read-only) is passed over: the frames after it still
// arrive, and it is counted and reported once, not read again and again.
TEST_F(ChannelTest, UndeletableSpoolFileDoesNotStopTheRest) {
  drive_.WriteFile("/zorev/tmp/R-5s0000", "stuck");
  fs::permissions(drive_.Real("/zorev/tmp/R-5s0000"), fs::perms::owner_read | fs::perms::group_read);
  drive_.WriteFile("/zorev/tmp/R-5s0001", "b");
  ASSERT_EQ(KS_DriverOpen(kKey, 1), 0);
  EXPECT_EQ(Receive(), "b");
  drive_.WriteFile("/zorev/tmp/R-5s0002", "c");
  EXPECT_EQ(Receive(), "c");
  EXPECT_EQ(KS_DriverPending(kKey), 0);
  EXPECT_EQ(KS_DriverDropped(kKey), 1);
  EXPECT_TRUE(drive_.Exists("/zorev/tmp/R-5s0000"));
  EXPECT_NE(drive_.ReadFile("/zorev/tmp/arq_0000.msg").find("leitura spool driver R-5s0000"),
            std::string::npos);
  EXPECT_FALSE(drive_.Exists("/zorev/tmp/arq_0001.msg"));
}

// Names are read in the order they were written, across the wrap of the counter.
TEST_F(ChannelTest, SpoolFilesReadInWritingOrderAcrossTheWrap) {
  drive_.WriteFile("/zorev/tmp/R-5s0001", "d");
  drive_.WriteFile("/zorev/tmp/R-5s0000", "c");
  drive_.WriteFile("/zorev/tmp/R-5s9999", "b");
  drive_.WriteFile("/zorev/tmp/R-5s9998", "a");
  ASSERT_EQ(KS_DriverOpen(kKey, 1), 0);
  EXPECT_EQ(Receive(), "a");
  EXPECT_EQ(Receive(), "b");
  EXPECT_EQ(Receive(), "c");
  EXPECT_EQ(Receive(), "d");
}

// Frames spooled while the driver's mailslot was missing stay ahead of later ones: while a
// spool file of this writer is unread, later frames are spooled too.
TEST_F(ChannelTest, KeepsSpoolingWhileItsSpoolFilesAreUnread) {
  ASSERT_EQ(KS_DriverOpen(kKey, 1), 0);
  ASSERT_EQ(KS_DriverSendDefault("one", 3), 0);
  ASSERT_TRUE(Eventually([&] { return drive_.ReadFile("/zorev/tmp/T-5s0000") == "one"; }));
  PeerCreatesTx();
  ASSERT_EQ(KS_DriverSendDefault("two", 3), 0);
  ASSERT_TRUE(Eventually([&] { return drive_.ReadFile("/zorev/tmp/T-5s0001") == "two"; }));
  fs::remove(drive_.Real("/zorev/tmp/T-5s0000"));  // the driver takes them
  fs::remove(drive_.Real("/zorev/tmp/T-5s0001"));
  ASSERT_EQ(KS_DriverSendDefault("three", 5), 0);
  EXPECT_EQ(PeerRead(), "three");
  EXPECT_TRUE(SpoolNames("T-5s").empty());
}

TEST_F(ChannelTest, SpoolsWhenTheDriverMailslotIsAbsent) {
  setenv("ZOREV_TMP", "X:", 1);  // the drive letter names the current drive here
  ASSERT_EQ(KS_DriverOpen(kKey, 1), 0);
  ASSERT_EQ(KS_DriverSendDefault("one", 3), 0);
  ASSERT_EQ(KS_DriverSendDefault("two", 3), 0);
  ASSERT_TRUE(Eventually([&] { return drive_.ReadFile("/zorev/tmp/T-5s0001") == "two"; }));
  EXPECT_EQ(SpoolNames("T-5s"), (std::vector<std::string>{"T-5s0000", "T-5s0001"}));
  EXPECT_EQ(drive_.ReadFile("/zorev/tmp/T-5s0000"), "one");
}

TEST_F(ChannelTest, MailslotOnlyKeepsAFrameUntilTheDriverAppears) {
  // Fake time: the writer's pause between passes is then a wait the test can see.
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 3, 1));
  ASSERT_EQ(KS_DriverOpen(kKey, 3), 0);  // no spool fallback
  ASSERT_EQ(KS_DriverSendDefault("early", 5), 0);
  // Two passes without a driver, each ending in the pause: no spool file either time.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass > 0) plat::AdvanceFakeClock(250'000'000);
    ASSERT_TRUE(Eventually([] { return plat::FakeSleepersWaiting() == 1; }));
    EXPECT_TRUE(SpoolNames("T-5s").empty());
  }
  PeerCreatesTx();  // while the writer pauses; its next pass finds the driver
  plat::AdvanceFakeClock(250'000'000);
  EXPECT_EQ(PeerRead(), "early");
  EXPECT_EQ(KS_DriverDropped(kKey), 0);
}

TEST_F(ChannelTest, FrameOlderThanTwentySecondsIsDropped) {
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 3, 1));
  ASSERT_EQ(KS_DriverOpen(kKey, 3), 0);
  ASSERT_EQ(KS_DriverSendDefault("stale", 5), 0);
  // The writer holds the frame and sleeps on fake time, which only the test moves.
  ASSERT_TRUE(Eventually([] { return plat::FakeSleepersWaiting() == 1; }));
  plat::AdvanceFakeClock(19'000'000'000);
  // Asleep again with a wake-up past 19 s: it has looked at the frame at 19 s and kept it.
  ASSERT_TRUE(Eventually([] { return plat::FakeSleepersWaiting() == 1; }));
  EXPECT_EQ(KS_DriverDropped(kKey), 0);
  plat::AdvanceFakeClock(2'000'000'000);
  ASSERT_TRUE(Eventually([] { return KS_DriverDropped(kKey) == 1; }));
  PeerCreatesTx();
  ASSERT_EQ(KS_DriverSendDefault("fresh", 5), 0);
  EXPECT_EQ(PeerRead(), "fresh");
  uint32_t next = 0, count = 0;
  ASSERT_TRUE(plat::MailslotInfo(peerIn_, &next, &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(ChannelTest, FullSendRingIsNotReportedAsSent) {
  ASSERT_EQ(KS_DriverOpen(kKey, 3), 0);  // nowhere to deliver: frames pile up
  int queued = 0;
  while (queued < 110 && KS_DriverSend(kKey, "f", 1) == 1) ++queued;
  EXPECT_GE(queued, 100);  // the ring, plus the one the writer holds
  EXPECT_LE(queued, 101);
  EXPECT_EQ(KS_DriverSendDefault("g", 1), -1);
  EXPECT_EQ(KS_DriverDropped(kKey), 0);
}

TEST_F(ChannelTest, WriterSurvivesSpoolFailureAndReportsItOnce) {
  char nome[32];
  for (int i = 0; i <= 9999; ++i) {  // every name holds an unread frame: no rename can succeed
    std::snprintf(nome, sizeof nome, "/zorev/tmp/T-5s%04d", i);
    drive_.WriteFile(nome, "unread");
  }
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 3, 1));
  ASSERT_EQ(KS_DriverOpen(kKey, 1), 0);
  ASSERT_EQ(KS_DriverSendDefault("first", 5), 0);
  // A few failed passes, each ending in the writer's pause on fake time.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(Eventually([] { return plat::FakeSleepersWaiting() == 1; }));
    plat::AdvanceFakeClock(250'000'000);
  }
  ASSERT_TRUE(Eventually([] { return plat::FakeSleepersWaiting() == 1; }));
  EXPECT_NE(drive_.ReadFile("/zorev/tmp/arq_0000.msg").find("gravacao spool driver T-5s"),
            std::string::npos);
  EXPECT_FALSE(drive_.Exists("/zorev/tmp/arq_0001.msg"));
  fs::remove(drive_.Real("/zorev/tmp/T-5s0000"));
  fs::remove(drive_.Real("/zorev/tmp/T-5s0001"));
  plat::AdvanceFakeClock(250'000'000);
  ASSERT_TRUE(Eventually([&] { return drive_.ReadFile("/zorev/tmp/T-5s0000") == "first"; }));
  ASSERT_EQ(KS_DriverSendDefault("second", 6), 0);
  ASSERT_TRUE(Eventually([&] { return drive_.ReadFile("/zorev/tmp/T-5s0001") == "second"; }));
}

TEST_F(ChannelTest, DriverSideExchangesTheNames) {
  ASSERT_EQ(KS_DriverOpen(kKey, 0), 0);  // plays the driver: reads TX, writes RX
  ASSERT_TRUE(Eventually([&] { return (peerOut_ = plat::MailslotOpen(kTx)) != nullptr; }));
  uint32_t n = 0;
  ASSERT_TRUE(plat::MailslotWrite(peerOut_, "to-driver", 9, &n));
  EXPECT_EQ(Receive(), "to-driver");
  ASSERT_EQ(KS_DriverSendDefault("to-module", 9), 0);
  ASSERT_TRUE(Eventually([&] { return drive_.Exists("/zorev/tmp/R-5s0000"); }));
  EXPECT_EQ(drive_.ReadFile("/zorev/tmp/R-5s0000"), "to-module");
}

}  // namespace
