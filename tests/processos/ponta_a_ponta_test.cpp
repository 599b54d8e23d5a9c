// A transaction from end to end: zorkap with the router and driver stand-ins on a temporary
// drive root, from the terminal's request through the host's reply to the terminal's answer,
// its receipt and the record in the day's log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"
#include "txlog/registro.h"

namespace {

using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;

// The store of the demo configuration; its logical terminal is 8 digits, as the host's
// bit 41 must be.
const char kKapIni[] =
    "[empr0001]\r\ncodigoestabelecimento=12345\r\nterminallogico=00000001\r\n"
    "coletalocalatendimento=1\r\ncoletatelefone=1\r\n";
const char kAbre[] = "type=01 func=01 pdv=PDV00001 route=007 company=EMPR0001";
const char kAcumulo[] =
    "type=01 func=F0 pdv=PDV00001 route=007 company=EMPR0001 sep=| "
    "data=|Adm:12345678;654321;CAIXA 3;x;OPER;|2|42|12345678901|1187654321|1500|2";

size_t Conta(const std::string& texto, const std::string& parte) {
  size_t n = 0;
  for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

// The driver's heading line of its n-th received frame ("" when absent).
std::string LinhaQuadro(const std::string& saida, int n) {
  const size_t p = saida.find("== frame " + std::to_string(n) + ":");
  if (p == std::string::npos) return "";
  return saida.substr(p, saida.find('\n', p) - p);
}

class PontaAPontaTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    ChildProcess config({BuiltProgram("switch/demo-config/demo-config")});
    ASSERT_EQ(config.Wait(10000), 0) << config.output();
    drive_.WriteFile("/zorev/config/kap.ini", kKapIni);
  }

  // The store's host time-out in seconds (the .cnf's u16 at 16).
  void TimeoutHost(uint16_t segundos) {
    std::string cnf = drive_.ReadFile("/zorev/config/EMPR0001.cnf");
    ASSERT_GE(cnf.size(), 688u);
    cnf[16] = static_cast<char>(segundos & 0xFF);
    cnf[17] = static_cast<char>(segundos >> 8);
    drive_.WriteFile("/zorev/config/EMPR0001.cnf", cnf);
  }

  // Starts the driver (with its options) and then zorkap.
  void Inicia(std::vector<std::string> opcoesDriver) {
    opcoesDriver.insert(opcoesDriver.begin(), BuiltProgram("switch/driver/driver"));
    driver_ = std::make_unique<ChildProcess>(opcoesDriver);
    ASSERT_TRUE(driver_->WaitForOutput("driver: ready", 5000)) << driver_->output();
    zorkap_ = std::make_unique<ChildProcess>(std::vector<std::string>{BuiltProgram("module/zorkap")});
    ASSERT_TRUE(zorkap_->started());
  }

  // Runs the router with the messages; its exit status and output.
  static std::pair<int, std::string> Router(const std::vector<std::string>& mensagens, int esperaMs = 5000) {
    std::vector<std::string> argv = {BuiltProgram("switch/pdv-router/pdv-router"), "--wait-ms",
                                     std::to_string(esperaMs), "--open-wait-ms", "10000"};
    argv.insert(argv.end(), mensagens.begin(), mensagens.end());
    ChildProcess router(argv);
    const int status = router.Wait(esperaMs * static_cast<int>(mensagens.size()) + 15000);
    return {status, router.output()};
  }

  // The 'Z' block of the router's printed answer: MMDD and NSU ("" when absent).
  static std::pair<std::string, std::string> DataNsu(const std::string& saida) {
    const std::string marca = "type='Z' \"";
    const size_t p = saida.rfind(marca);
    if (p == std::string::npos || p + marca.size() + 10 > saida.size()) return {};
    return {saida.substr(p + marca.size(), 4), saida.substr(p + marca.size() + 4, 6)};
  }

  // The state of the record of PDV00001 with this NSU in the day's log files; -1 when not found.
  int EstadoNoLog(const std::string& nsu) const {
    // identPdv "PDV00001" + NUL, route "007", NSU + NUL: the record's plain leading bytes.
    const std::string chave = std::string("PDV00001") + '\0' + "007" + nsu + '\0';
    std::error_code erro;
    for (const auto& f : std::filesystem::directory_iterator(drive_.Real("/zorev/log"), erro)) {
      std::ifstream in(f.path(), std::ios::binary);
      const std::string dados((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t p = dados.find(chave);
      if (p != std::string::npos && p + kTamRegistroLog <= dados.size()) {
        return static_cast<uint8_t>(dados[p + offsetof(RegistroLog, estado)]);
      }
    }
    return -1;
  }

  // Polls the log until the record has the state (bounded).
  bool EsperaEstado(const std::string& nsu, int estado, int ms = 5000) const {
    for (int t = 0; t < ms; t += 50) {
      if (EstadoNoLog(nsu) == estado) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return EstadoNoLog(nsu) == estado;
  }

  static std::string Confirmacao(const std::string& mmdd, const std::string& nsu) {
    return "type=80 func=00 pdv=PDV00001 route=007 company=EMPR0001 answers=0 data=" + mmdd + nsu;
  }

  std::unique_ptr<ChildProcess> driver_;
  std::unique_ptr<ChildProcess> zorkap_;
};

TEST_F(PontaAPontaTest, ApprovedAccumulationIsAnsweredWithReceiptAndConfirmed) {
  Inicia({"--mode", "approve", "--receipt-text", "OBRIGADO PELA PREFERENCIA", "--display", "PONTOS CREDITADOS",
          "--points", "150", "--balance", "2350"});
  auto [status, saida] = Router({kAbre, kAcumulo});
  ASSERT_EQ(status, 0) << saida << driver_->output() << zorkap_->output();
  EXPECT_NE(saida.find("\"Terminal Aberto\""), std::string::npos) << saida;
  EXPECT_NE(saida.find("code=0 func=0x02"), std::string::npos) << saida;
  EXPECT_NE(saida.find("type='D' \"PONTOS CREDITADOS   \""), std::string::npos) << saida;
  EXPECT_NE(saida.find("1a VIA-CLIENTE"), std::string::npos) << saida;
  EXPECT_NE(saida.find("| PONTOS ACUMULADOS: 150"), std::string::npos) << saida;
  EXPECT_NE(saida.find("| SALDO ATUAL: 2.350"), std::string::npos) << saida;
  EXPECT_NE(saida.find("2a VIA-ESTABELECIMENTO"), std::string::npos) << saida;
  EXPECT_NE(saida.find("| VLR DA TRANSACAO:"), std::string::npos) << saida;
  EXPECT_NE(saida.find("| NRO TRANS GALVORA: 000000123456"), std::string::npos) << saida;
  EXPECT_EQ(Conta(saida, "OBRIGADO PELA PREFERENCIA"), 2u) << saida;  // one per copy
  EXPECT_NE(saida.find("  ----"), std::string::npos) << saida;        // the '/' between the copies
  EXPECT_NE(saida.find("type='H' \"00"), std::string::npos) << saida;
  EXPECT_TRUE(driver_->WaitForOutput("message 0200", 1000)) << driver_->output();

  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_EQ(nsu.size(), 6u) << saida;
  EXPECT_NE(saida.find(std::string("KAP             ") + nsu), std::string::npos) << saida;  // 'H' block
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoAguardaConfirmacao)) << EstadoNoLog(nsu);

  auto [status2, saida2] = Router({Confirmacao(mmdd, nsu)});
  ASSERT_EQ(status2, 0) << saida2;
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoFinal)) << EstadoNoLog(nsu) << zorkap_->output();
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

TEST_F(PontaAPontaTest, DeclineIsAnsweredWithItsCodeAndIsFinal) {
  Inicia({"--mode", "decline", "--code", "05"});
  auto [status, saida] = Router({kAbre, kAcumulo});
  ASSERT_EQ(status, 0) << saida << driver_->output();
  EXPECT_NE(saida.find("code=5 func=0x02"), std::string::npos) << saida;
  EXPECT_NE(saida.find("type='H' \"05"), std::string::npos) << saida;
  EXPECT_EQ(saida.find("1a VIA-CLIENTE"), std::string::npos) << saida;  // no receipt
  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_EQ(nsu.size(), 6u) << saida;
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoFinal)) << EstadoNoLog(nsu);
}

TEST_F(PontaAPontaTest, SilentHostTimesOutWithOneUndoAdvice) {
  TimeoutHost(2);
  Inicia({"--mode", "silent"});
  auto [status, saida] = Router({kAbre, kAcumulo}, 8000);
  ASSERT_EQ(status, 0) << saida << driver_->output();
  EXPECT_NE(saida.find("code=131 func=0x02"), std::string::npos) << saida;
  EXPECT_NE(saida.find("type='D' \"Servico indisp.\""), std::string::npos) << saida;
  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_EQ(nsu.size(), 6u) << saida;
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoDesfeitoTempo)) << EstadoNoLog(nsu);
  ASSERT_TRUE(driver_->WaitForOutput("message 0420", 3000)) << driver_->output();
  // The undo entry expires unanswered after another time-out and is not sent again.
  driver_->WaitForOutput("no such line", 3500);
  EXPECT_EQ(Conta(driver_->output(), "message 0420"), 1u) << driver_->output();
}

TEST_F(PontaAPontaTest, ScrambledDriverGetsScrambledFrames) {
  Inicia({"--mode", "approve", "--scramble"});
  auto [status, saida] = Router({kAbre, kAcumulo});
  ASSERT_EQ(status, 0) << saida << driver_->output();
  EXPECT_NE(saida.find("code=0 func=0x02"), std::string::npos) << saida;  // the scrambled reply was read
  // The module spoke plainly first; after the driver's scrambled answer it scrambles too.
  ASSERT_TRUE(driver_->WaitForOutput("== frame 1:", 1000)) << driver_->output();
  EXPECT_EQ(LinhaQuadro(driver_->output(), 1).find("scrambled"), std::string::npos) << driver_->output();
  auto [status2, saida2] = Router({kAcumulo});
  ASSERT_EQ(status2, 0) << saida2 << driver_->output();
  EXPECT_NE(saida2.find("code=0 func=0x02"), std::string::npos) << saida2;
  ASSERT_TRUE(driver_->WaitForOutput("== frame 2:", 1000)) << driver_->output();
  driver_->WaitForOutput("message 0200", 500);  // the rest of the frame's lines
  EXPECT_NE(LinhaQuadro(driver_->output(), 2).find("scrambled"), std::string::npos) << driver_->output();
}

}  // namespace
