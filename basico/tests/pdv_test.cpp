#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basico/monitor.h"
#include "basico/queues.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "tests/support/drive_fixture.h"

namespace {

using ::testing::HasSubstr;
using zorev::testing::DriveTest;

constexpr uint32_t kWaitMs = 5000;

// The test plays the PDV router: it holds the answer queue and writes into the module's.
class PdvTest : public DriveTest {
 protected:
  void TearDown() override {
    DefineTracePdv(false);
    ::testing::internal::CaptureStdout();  // FechaFilasPdv prints "Disconnected"
    FechaFilasPdv();
    ::testing::internal::GetCapturedStdout();
    if (pdv_) DosCloseQueue(pdv_);
    if (router_) DosCloseQueue(router_);
    LimpaMascaraPdv();
    DriveTest::TearDown();
  }
  void CreateRouterQueue() { ASSERT_EQ(DosCreateQueue(&router_, kFilaSaidaPdv, 3), KS_OK); }
  void Start() {
    CreateRouterQueue();
    inicializa_comunicacao_pdv();
    ASSERT_EQ(DosOpenQueue(&pdv_, kFilaEntradaPdv, 5), KS_OK);
  }
  // The next answer as it came off the wire (prefix included); empty when none came.
  std::vector<uint8_t> NextAnswer(uint32_t ms = kWaitMs) {
    std::vector<uint8_t> buf(KS_QUEUE_PIECE);
    uint32_t got = 0;
    if (!plat::MailslotRead(router_->slot, buf.data(), static_cast<uint32_t>(buf.size()), &got,
                            ms)) {
      return {};
    }
    buf.resize(got);
    return buf;
  }
  uint32_t Waiting() {
    uint32_t count = 0;
    plat::MailslotInfo(router_->slot, nullptr, &count);
    return count;
  }
  void SendRequest(const std::vector<uint8_t>& msg) {
    ASSERT_EQ(DosWriteQueue(pdv_, msg.data(), static_cast<uint32_t>(msg.size())), KS_OK);
  }
  std::string MonitorText(int n) {
    char name[40];
    std::snprintf(name, sizeof name, "/zorev/tmp/arq_%04d.msg", n);
    std::string file = drive_.ReadFile(name);
    if (file.size() != sizeof(MsgMonitor)) return "<missing>";
    return std::string(file.c_str() + 8);
  }

  KS_Queue* router_ = nullptr;
  KS_Queue* pdv_ = nullptr;
};

std::vector<uint8_t> Answer(size_t len, const char* digits) {
  std::vector<uint8_t> msg(len);
  for (size_t i = 0; i < len; ++i) msg[i] = static_cast<uint8_t>('A' + i % 26);
  std::memcpy(msg.data() + 12, digits, std::strlen(digits));
  return msg;
}

struct PrefixCase {
  const char* digits;
  uint16_t prefix;
};

TEST_F(PdvTest, AnswerGoesOutWithItsRoutingPrefixAndIsZeroedAfterwards) {
  Start();
  const PrefixCase cases[] = {{"007", 7},  {"abc", 0}, {"999", 999},
                              {" 42", 42}, {"1x2", 1}, {"-01", 0xFFFF}};
  for (const auto& c : cases) {
    std::vector<uint8_t> msg = Answer(40, c.digits);
    const std::vector<uint8_t> sent = msg;
    EnviaMsgPdv(msg.data(), 40);
    EXPECT_EQ(msg, std::vector<uint8_t>(40, 0)) << c.digits;
    std::vector<uint8_t> wire = NextAnswer();
    ASSERT_EQ(wire.size(), 42u) << c.digits;
    EXPECT_EQ(wire[0], c.prefix & 0xFF) << c.digits;
    EXPECT_EQ(wire[1], c.prefix >> 8) << c.digits;
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), wire.begin() + 2)) << c.digits;
  }
}

TEST_F(PdvTest, PrefixIsReadOnlyFromTheAnswersOwnBytes) {
  Start();
  // The buffer goes on with digits, but the answer ends after "12".
  std::vector<uint8_t> buf = Answer(20, "129");
  EnviaMsgPdv(buf.data(), 14);
  std::vector<uint8_t> wire = NextAnswer();
  ASSERT_EQ(wire.size(), 16u);
  EXPECT_EQ(wire[0], 12);
  EXPECT_EQ(buf[14], '9');  // beyond len: untouched
  // An answer too short to hold any digit goes out with prefix 0.
  uint8_t tiny[5] = {1, 2, 3, 4, 5};
  EnviaMsgPdv(tiny, 5);
  wire = NextAnswer();
  ASSERT_EQ(wire.size(), 7u);
  EXPECT_EQ(wire[0], 0);
  EXPECT_EQ(wire[1], 0);
}

TEST_F(PdvTest, WriteFailureReopensAndResendsOnce) {
  Start();
  // The router restarts: its queue goes and comes back under the same name.
  DosCloseQueue(router_);
  router_ = nullptr;
  CreateRouterQueue();

  std::vector<uint8_t> msg = Answer(40, "007");
  const std::vector<uint8_t> sent = msg;
  EnviaMsgPdv(msg.data(), 40);
  EXPECT_EQ(msg, std::vector<uint8_t>(40, 0));
  std::vector<uint8_t> wire = NextAnswer();
  ASSERT_EQ(wire.size(), 42u);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), wire.begin() + 2));
  EXPECT_EQ(Waiting(), 0u);  // sent once
  EXPECT_EQ(MonitorText(0), "Erro - DosWriteQueue 2");

  // The reopened queue serves the next answer directly.
  msg = Answer(30, "001");
  EnviaMsgPdv(msg.data(), 30);
  EXPECT_EQ(NextAnswer().size(), 32u);
  EXPECT_FALSE(drive_.Exists("/zorev/tmp/arq_0001.msg"));
}

TEST_F(PdvTest, AnswerIsDroppedWhileTheRouterIsAway) {
  Start();
  DosCloseQueue(router_);
  router_ = nullptr;
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 5, 10));

  // The failed write closes the queue; the resend finds no queue in ten tries.
  std::vector<uint8_t> msg = Answer(40, "007");
  EnviaMsgPdv(msg.data(), 40);
  // The next answer starts with the queue closed: ten tries, 200 ms apart, then nothing.
  msg = Answer(40, "007");
  const std::vector<uint8_t> kept = msg;
  const int64_t before = plat::MonotonicMs();
  EnviaMsgPdv(msg.data(), 40);
  EXPECT_EQ(plat::MonotonicMs() - before, 2000);
  EXPECT_EQ(msg, std::vector<uint8_t>(40, 0));  // handed over all the same
  // Each dropped answer leaves one monitor message.
  EXPECT_EQ(MonitorText(0), "Erro - DosWriteQueue 2");
  EXPECT_EQ(MonitorText(1), "Erro - DosOpenQueue: resposta ao PDV descartada");
  EXPECT_EQ(MonitorText(2), "Erro - DosOpenQueue: resposta ao PDV descartada");

  // Once the router is back, the next answer reopens the queue and goes out.
  CreateRouterQueue();
  msg = kept;
  EnviaMsgPdv(msg.data(), 40);
  std::vector<uint8_t> wire = NextAnswer();
  ASSERT_EQ(wire.size(), 42u);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), wire.begin() + 2));
}

TEST_F(PdvTest, StartUpWaitsForTheRoutersQueue) {
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 5, 10));
  const int64_t start = plat::MonotonicMs();
  std::atomic<bool> created{false};
  std::thread router([&] {
    // The router comes up 300 ms (of the module's clock) later.
    while (plat::MonotonicMs() < start + 300) std::this_thread::yield();
    created = DosCreateQueue(&router_, kFilaSaidaPdv, 3) == KS_OK;
  });
  DefineTracePdv(true);
  ::testing::internal::CaptureStdout();
  inicializa_comunicacao_pdv();
  const std::string trace = ::testing::internal::GetCapturedStdout();
  router.join();
  ASSERT_TRUE(created);
  const int64_t waited = plat::MonotonicMs() - start;
  EXPECT_GE(waited, 400);
  EXPECT_EQ(waited % 200, 0);
  EXPECT_EQ(trace,
            "DosCreateQueue WR (Zorev/queues/pdvwr.5s) rc 0\n"
            "Entrando loop DosOpenQueue RD (Zorev/queues/pdvrd.5s)\n"
            "DosOpenQueue RD (Zorev/queues/pdvrd.5s) rc 0\n");

  std::vector<uint8_t> msg = Answer(40, "003");
  EnviaMsgPdv(msg.data(), 40);
  EXPECT_EQ(NextAnswer().size(), 42u);
}

TEST_F(PdvTest, OverlongAndBrokenRequestsAreSkipped) {
  Start();
  std::vector<uint8_t> good = Answer(60, "001");
  SendRequest(std::vector<uint8_t>(1600, 'x'));   // longer than the receiver's buffer
  SendRequest(std::vector<uint8_t>(20000, 'y'));  // two pieces, neither fits
  // A first piece whose next "piece" is one byte.
  plat::MailslotWriter* raw = plat::MailslotOpen(pdv_->name);
  ASSERT_NE(raw, nullptr);
  const uint8_t piece[4] = {0xFF, 0xFF, 1, 2};
  const uint8_t stub[1] = {9};
  ASSERT_TRUE(plat::MailslotWrite(raw, piece, 4, nullptr));
  ASSERT_TRUE(plat::MailslotWrite(raw, stub, 1, nullptr));
  plat::MailslotWriterClose(raw);
  SendRequest(good);

  std::vector<uint8_t> buf(1500, 0xEE);
  const uint16_t len = RecebeMsgPdv(buf.data(), 1500);
  ASSERT_EQ(len, 60u);
  EXPECT_TRUE(std::equal(good.begin(), good.end(), buf.begin()));
  EXPECT_EQ(buf[60], 0);  // the buffer was zeroed first
  EXPECT_EQ(MonitorText(0), "Erro - KS_MsgQueueRead retornou 90");
  EXPECT_EQ(MonitorText(1), "Erro - KS_MsgQueueRead retornou 90");
  EXPECT_EQ(MonitorText(2), "Erro - KS_MsgQueueRead retornou 90");
  EXPECT_EQ(MonitorText(3), "Erro - KS_MsgQueueRead retornou 74");
  EXPECT_FALSE(drive_.Exists("/zorev/tmp/arq_0004.msg"));
}

TEST_F(PdvTest, MaskListKeepsSixteenRegionsAndShiftsOnlyForward) {
  LimpaMascaraPdv();
  uint8_t area[300];
  IncluiMascaraPdv(area, area + 10, 4);
  IncluiMascaraPdv(area + 20, area + 10, 4);  // position below the base: ignored
  const MascaraAudit* list = nullptr;
  ASSERT_EQ(MascarasPdv(&list), 1u);
  EXPECT_EQ(list[0].offset, 10);
  EXPECT_EQ(list[0].length, 4);

  DeslocaMascaraPdv(area + 50, area + 40);  // negative: nothing
  DeslocaMascaraPdv(area + 40, area + 40);  // zero: nothing
  EXPECT_EQ(list[0].offset, 10);
  DeslocaMascaraPdv(area + 40, area + 70);
  EXPECT_EQ(list[0].offset, 40);

  for (int i = 1; i < 20; ++i) IncluiMascaraPdv(area, area + i, 1);
  EXPECT_EQ(MascarasPdv(nullptr), 16u);
  EXPECT_EQ(list[15].offset, 15);
  LimpaMascaraPdv();
  EXPECT_EQ(MascarasPdv(nullptr), 0u);
  DeslocaMascaraPdv(area, area + 5);  // no entries: nothing to shift
}

// ---- Fatal stops ----------------------------------------------------------------------------

using PdvDeathTest = PdvTest;

TEST_F(PdvDeathTest, InputQueueHeldByAnotherProcessStopsTheModule) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this drive root
  KS_Queue* holder = nullptr;
  ASSERT_EQ(DosCreateQueue(&holder, kFilaEntradaPdv, 3), KS_OK);
  EXPECT_EXIT(inicializa_comunicacao_pdv(), ::testing::ExitedWithCode(255),
              HasSubstr("Assertion failed: rc == KS_OK, file basico\\interpdv, line 106\n"));
  DosCloseQueue(holder);
}

TEST_F(PdvDeathTest, ReadErrorOtherThanSizeStopsTheModule) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // No input queue: the read fails with KS_EINVAL, reported, then the stop.
  uint8_t buf[64];
  EXPECT_EXIT(RecebeMsgPdv(buf, sizeof buf), ::testing::ExitedWithCode(255),
              HasSubstr("Assertion failed: erro critico de leitura em KS_MsgQueueRead, file "
                        "basico\\interpdv, line 155\n"));
  // The child spooled the monitor message into this drive root before it stopped.
  EXPECT_EQ(MonitorText(0), "Erro - KS_MsgQueueRead retornou 22");
}

TEST(PdvNumberTest, PreencheNumeroZerosPadsToTheWidth) {
  char field[6];
  std::memset(field, 'x', sizeof field);
  PreencheNumeroZeros(7, field, 3);
  EXPECT_EQ(std::string(field, 4), "007x");
  PreencheNumeroZeros(65535, field, 5);
  EXPECT_EQ(std::string(field, 5), "65535");
  PreencheNumeroZeros(1234, field, 2);
  EXPECT_EQ(std::string(field, 2), "34");
}

}  // namespace
