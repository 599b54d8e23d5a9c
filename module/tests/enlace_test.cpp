#include "module/enlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basico/channel.h"
#include "basico/crypto.h"
#include "module/contexto.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "tests/support/drive_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kTxDriver[] = "//./mailslot/Zorev/Drivers/TX-5s";
constexpr char kRxDriver[] = "//./mailslot/Zorev/Drivers/RX-5s";

Bytes Texto(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Monitor message texts posted so far.
std::vector<std::string> Monitor(const zorev::testing::TempDrive& drive) {
  std::vector<std::string> textos;
  const std::string dir = drive.Real("/zorev/tmp");
  if (!std::filesystem::exists(dir)) return textos;
  std::vector<std::string> nomes;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    if (f.path().extension() == ".msg") nomes.push_back(f.path().string());
  }
  std::sort(nomes.begin(), nomes.end());
  for (const auto& n : nomes) {
    std::ifstream in(n, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    if (s.size() > 8) textos.emplace_back(s.c_str() + 8);
  }
  return textos;
}

// The module's side of the channel, and the driver's two mailslots played by the test.
class EnlaceTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    ctx_ = std::make_unique<ContextoModulo>();
    driverTx_ = plat::MailslotCreate(kTxDriver, 0);
    ASSERT_NE(driverTx_, nullptr);
    ASSERT_GE(KS_DriverOpen(208, KS_DRIVER_MODULE_SIDE | KS_DRIVER_NO_SPOOL), 0);
    for (int i = 0; i < 200 && !driverRx_; ++i) {
      driverRx_ = plat::MailslotOpen(kRxDriver);
      if (!driverRx_) plat::SleepMs(10);
    }
    ASSERT_NE(driverRx_, nullptr);
  }
  void TearDown() override {
    KS_DriverCloseAll();
    if (driverRx_) plat::MailslotWriterClose(driverRx_);
    if (driverTx_) plat::MailslotClose(driverTx_);
    DriveTest::TearDown();
  }

  // The driver sends a frame as it stands.
  void Chega(const Bytes& quadro) {
    uint32_t escritos = 0;
    ASSERT_TRUE(plat::MailslotWrite(driverRx_, quadro.data(), static_cast<uint32_t>(quadro.size()), &escritos));
  }
  // The driver sends a payload under a frame type, scrambled when bit 7 is set.
  void ChegaPayload(uint8_t tipo, Bytes payload) {
    if (tipo & 0x80) KS_Scramble(payload.data(), payload.size());
    Bytes q{tipo, '0', '0', '1', '2', '3', '4', '5', '6'};
    q.insert(q.end(), payload.begin(), payload.end());
    Chega(q);
  }
  // The next frame the module sent to the driver; empty when none came within 10 s.
  Bytes Saiu() {
    uint8_t buf[4096];
    uint32_t n = 0;
    if (!plat::MailslotRead(driverTx_, buf, sizeof buf, &n, 10'000)) return {};
    return Bytes(buf, buf + n);
  }
  Bytes Recebe() {
    uint8_t buf[kTamanhoMsgHost];
    const int32_t n = RecebeQuadroHostAte(*ctx_, buf, sizeof buf, 10);
    if (n < 0) return {};
    return Bytes(buf, buf + n);
  }

  std::unique_ptr<ContextoModulo> ctx_;
  plat::Mailslot* driverTx_ = nullptr;
  plat::MailslotWriter* driverRx_ = nullptr;
};

TEST_F(EnlaceTest, AnswersInTheFormTheDriverLastUsed) {
  const Bytes msg = Texto("0200 request body");
  // Nothing received yet: plain, type 0.
  EnviaQuadroHost(*ctx_, 0, "00123456", msg.data(), static_cast<uint16_t>(msg.size()));
  Bytes q = Saiu();
  ASSERT_EQ(q.size(), msg.size() + 9);
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(std::string(q.begin() + 1, q.begin() + 9), "00123456");
  EXPECT_EQ(Bytes(q.begin() + 9, q.end()), msg);

  struct Caso {
    uint8_t recebido;
    bool embaralha;
  } casos[] = {{0x80, true}, {0x00, false}, {0x7F, true}, {0x01, false}, {0x85, true}, {0x7E, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(static_cast<int>(c.recebido));
    const Bytes resposta = Texto("0210 reply " + std::to_string(c.recebido));
    ChegaPayload(c.recebido, resposta);
    EXPECT_EQ(Recebe(), resposta);  // unscrambled when bit 7 was set

    EnviaQuadroHost(*ctx_, 0, "ABCDEFGH", msg.data(), static_cast<uint16_t>(msg.size()));
    q = Saiu();
    ASSERT_EQ(q.size(), msg.size() + 9);
    EXPECT_EQ(q[0], c.embaralha ? 0x80 : 0x00);
    Bytes payload(q.begin() + 9, q.end());
    if (c.embaralha) {
      EXPECT_NE(payload, msg);
      KS_Unscramble(payload.data(), payload.size());
    }
    EXPECT_EQ(payload, msg);
  }
}

TEST_F(EnlaceTest, FramesShorterThanTheirHeadAreDropped) {
  for (size_t n = 1; n < 9; ++n) Chega(Bytes(n, 0x80));
  const Bytes resposta = Texto("after the short ones");
  ChegaPayload(0x00, resposta);
  EXPECT_EQ(Recebe(), resposta);
  EXPECT_EQ(ctx_->enlace.embaralha.load(), 0);  // the short 0x80 frames had no say

  // A frame with only its head: an empty payload, and it still sets the mode.
  ChegaPayload(0x80, {});
  uint8_t buf[16];
  EXPECT_EQ(RecebeQuadroHostAte(*ctx_, buf, sizeof buf, 10), 0);
  EXPECT_EQ(ctx_->enlace.embaralha.load(), 1);

  // Longer than the caller's buffer: dropped by the channel, the next one comes.
  ChegaPayload(0x00, Bytes(100, 'x'));
  ChegaPayload(0x00, Texto("fits"));
  EXPECT_EQ(RecebeQuadroHostAte(*ctx_, buf, sizeof buf, 10), 4);
  EXPECT_EQ(std::string(buf, buf + 4), "fits");
}

TEST_F(EnlaceTest, WaitingEndsWhenTheFrameArrives) {
  // The receive loop sleeps on the channel, not for a fixed pause: a frame sent while it
  // waits is returned by the same wait.
  const Bytes resposta = Texto("late");
  std::thread driver([&] {
    plat::SleepMs(50);
    ChegaPayload(0x00, resposta);
  });
  uint8_t buf[64];
  const int32_t n = RecebeQuadroHostAte(*ctx_, buf, sizeof buf, 1);
  driver.join();
  ASSERT_EQ(n, 4);
  EXPECT_EQ(Bytes(buf, buf + n), resposta);
}

class EnlaceSemCanalTest : public zorev::testing::DriveTest {
 protected:
  void TearDown() override {
    plat::RemoveFakeClock();
    DriveTest::TearDown();
  }
};

TEST_F(EnlaceSemCanalTest, ChannelErrorsAreReportedOncePerPause) {
  KS_DriverCloseAll();
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 6, 12));
  auto ctx = std::make_unique<ContextoModulo>();
  uint8_t buf[32];
  const int64_t antes = plat::MonotonicMs();
  EXPECT_EQ(RecebeQuadroHostAte(*ctx, buf, sizeof buf, 3), -1);
  EXPECT_GE(plat::MonotonicMs() - antes, 1500);
  EXPECT_EQ(Monitor(drive_), (std::vector<std::string>(3, "Erro Recepcao Host")));

  const uint8_t msg[] = "x";
  EnviaQuadroHost(*ctx, 0, "id", msg, 1);
  EXPECT_EQ(Monitor(drive_).back(), "Erro -1 envio Host");
}

TEST(MascaraHost, HoldsSixteenRegionsFromTheMessageStart) {
  auto ctx = std::make_unique<ContextoModulo>();
  uint8_t msg[64] = {};
  IncluiMascaraHost(*ctx, msg + 10, msg + 9, 4);  // before the start: ignored
  EXPECT_EQ(ctx->enlace.quantidadeMascaras, 0);
  for (uint16_t i = 0; i < 17; ++i) IncluiMascaraHost(*ctx, msg, msg + i * 2, static_cast<uint16_t>(i + 1));
  ASSERT_EQ(ctx->enlace.quantidadeMascaras, kMaxMascarasHost);
  EXPECT_EQ(ctx->enlace.mascaras[15].offset, 30);
  EXPECT_EQ(ctx->enlace.mascaras[15].length, 16);
  LimpaMascaraHost(*ctx);
  EXPECT_EQ(ctx->enlace.quantidadeMascaras, 0);
}

}  // namespace
