// A transaction from end to end: zorkap with the router and driver stand-ins on a temporary
// drive root, from the terminal's request through the host's reply to the terminal's answer,
// its receipt and the record in the day's log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basico/queues.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/saida_driver.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;
using zorev::testing::kPrazoMs;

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
    ASSERT_TRUE(driver_->WaitForOutput("driver: ready", kPrazoMs)) << driver_->output();
    zorkap_ = std::make_unique<ChildProcess>(std::vector<std::string>{BuiltProgram("module/zorkap")});
    ASSERT_TRUE(zorkap_->started());
  }

  // Runs the router with the messages; its exit status and output.
  static std::pair<int, std::string> Router(const std::vector<std::string>& mensagens, int esperaMs = 5000) {
    std::vector<std::string> argv = {BuiltProgram("switch/pdv-router/pdv-router"), "--trace", "--wait-ms",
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

  // The bytes of every day's log file, concatenated.
  std::string Logs() const {
    std::string tudo;
    std::error_code erro;
    for (const auto& f : std::filesystem::directory_iterator(drive_.Real("/zorev/log"), erro)) {
      std::ifstream in(f.path(), std::ios::binary);
      tudo.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return tudo;
  }

  // The state of the record of PDV00001 with this NSU (any NSU when empty) in the day's log
  // files; -1 when not found.
  int EstadoNoLog(const std::string& nsu) const {
    // identPdv "PDV00001" + NUL, route "007", NSU + NUL: the record's plain leading bytes.
    std::string chave = std::string("PDV00001") + '\0' + "007";
    if (!nsu.empty()) chave += nsu + '\0';
    const std::string dados = Logs();
    const size_t p = dados.find(chave);
    if (p != std::string::npos && p + kTamRegistroLog <= dados.size()) {
      return static_cast<uint8_t>(dados[p + offsetof(RegistroLog, estado)]);
    }
    return -1;
  }

  // Polls the log until the record has the state (bounded).
  bool EsperaEstado(const std::string& nsu, int estado, int ms = kPrazoMs) const {
    for (int t = 0; t < ms; t += 50) {
      if (EstadoNoLog(nsu) == estado) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return EstadoNoLog(nsu) == estado;
  }

  static std::string Confirmacao(const std::string& mmdd, const std::string& nsu) {
    return "type=80 func=00 pdv=PDV00001 route=007 company=EMPR0001 answers=0 data=" + mmdd + nsu;
  }

  // A zorkap started with no router running waits for the PDV answer queue before it opens
  // its driver channel: the test holds that queue for it, as the router would.
  void AbreFilaRespostas() { ASSERT_EQ(DosCreateQueue(&respostas_, "Zorev/queues/pdvrd.5s", 3), KS_OK); }
  void TearDown() override {
    zorkap_.reset();
    if (respostas_) DosCloseQueue(respostas_);
    DriveTest::TearDown();
  }

  std::unique_ptr<ChildProcess> driver_;
  std::unique_ptr<ChildProcess> zorkap_;
  KS_Queue* respostas_ = nullptr;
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
  EXPECT_TRUE(driver_->WaitForOutput("message 0200", kPrazoMs)) << driver_->output();

  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_EQ(nsu.size(), 6u) << saida;
  EXPECT_NE(saida.find(std::string("KAP             ") + nsu), std::string::npos) << saida;  // 'H' block
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoAguardaConfirmacao)) << EstadoNoLog(nsu);

  auto [status2, saida2] = Router({Confirmacao(mmdd, nsu)});
  ASSERT_EQ(status2, 0) << saida2;
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoFinal)) << EstadoNoLog(nsu) << zorkap_->output();
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

// A logical terminal that is not 8 decimal digits (kap.ini edited by hand) could send
// requests whose approvals are never taken: the store is not served, its terminal is told at
// once, and the host hears nothing. Mended, the store is served without a restart.
TEST_F(PontaAPontaTest, LogicalTerminalThatIsNotEightDigitsIsRefusedAtOnce) {
  Inicia({"--mode", "approve"});
  for (const char* terminal : {"ABCD1234", "0000001A", "1234 678", "1234567"}) {
    SCOPED_TRACE(terminal);
    drive_.WriteFile("/zorev/config/kap.ini", std::string("[empr0001]\r\ncodigoestabelecimento=12345\r\n"
                                                          "terminallogico=") +
                                                  terminal + "\r\n");
    auto [status, saida] = Router({kAbre, kAcumulo});
    ASSERT_EQ(status, 0) << saida << zorkap_->output();
    EXPECT_EQ(Conta(saida, "answer: code 255 \"Nao existe conf.\""), 2u) << saida;
  }
  EXPECT_EQ(EstadoNoLog(""), -1) << "no record, so nothing waits for the host";

  drive_.WriteFile("/zorev/config/kap.ini", kKapIni);
  auto [status, saida] = Router({kAbre, kAcumulo});
  ASSERT_EQ(status, 0) << saida;
  EXPECT_NE(saida.find("code=0 func=0x02"), std::string::npos) << saida << driver_->output();
  // The channel keeps the module's order: had a refused request reached the host, it would
  // be ahead of this one, which is the host's first frame.
  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_EQ(nsu.size(), 6u) << saida;
  const std::string id = "id \"00" + nsu + "\"";
  ASSERT_TRUE(driver_->WaitForOutput(id, kPrazoMs)) << driver_->output();
  EXPECT_NE(LinhaQuadro(driver_->output(), 1).find(id), std::string::npos) << driver_->output();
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
  ASSERT_TRUE(driver_->WaitForOutput("message 0420", kPrazoMs)) << driver_->output();
  // The undo entry expires unanswered after another time-out and is not sent again.
  driver_->WaitForOutput("no such line", 7000);  // well past the undo entry's own time-out
  EXPECT_EQ(Conta(driver_->output(), "message 0420"), 1u) << driver_->output();
}

TEST_F(PontaAPontaTest, ScrambledDriverGetsScrambledFrames) {
  Inicia({"--mode", "approve", "--scramble"});
  auto [status, saida] = Router({kAbre, kAcumulo});
  ASSERT_EQ(status, 0) << saida << driver_->output();
  EXPECT_NE(saida.find("code=0 func=0x02"), std::string::npos) << saida;  // the scrambled reply was read
  // The module spoke plainly first; after the driver's scrambled answer it scrambles too.
  ASSERT_TRUE(driver_->WaitForOutput("== frame 1:", kPrazoMs)) << driver_->output();
  EXPECT_EQ(LinhaQuadro(driver_->output(), 1).find("scrambled"), std::string::npos) << driver_->output();
  auto [status2, saida2] = Router({kAcumulo});
  ASSERT_EQ(status2, 0) << saida2 << driver_->output();
  EXPECT_NE(saida2.find("code=0 func=0x02"), std::string::npos) << saida2;
  ASSERT_TRUE(driver_->WaitForOutput("== frame 2:", kPrazoMs)) << driver_->output();
  ASSERT_TRUE(driver_->WaitForCount("message 0200", 2, kPrazoMs)) << driver_->output();  // the frame's heading line whole
  EXPECT_NE(LinhaQuadro(driver_->output(), 2).find("scrambled"), std::string::npos) << driver_->output();
}

// The other host transaction kinds, each from the request to the confirmation.
struct CasoTransacao {
  const char* nome;
  const char* dados;        // the request's data after the operator item
  const char* funcao;       // the answer's code and function
  const char* mensagem;     // the host message the driver gets
  const char* linhaPontos;  // the customer copy's points line
};

void PrintTo(const CasoTransacao& c, std::ostream* os) { *os << c.nome; }

class TransacaoHostTest : public PontaAPontaTest, public ::testing::WithParamInterface<CasoTransacao> {};

TEST_P(TransacaoHostTest, IsAnsweredWithReceiptAndConfirmed) {
  const CasoTransacao& c = GetParam();
  Inicia({"--mode", "approve", "--receipt-text", "VOLTE SEMPRE", "--display", "PONTOS OK", "--points", "150",
          "--balance", "2350"});
  const std::string pedido =
      std::string("type=01 func=F0 pdv=PDV00001 route=007 company=EMPR0001 sep=| "
                  "data=|Adm:12345678;654321;CAIXA 3;x;OPER;|") + c.dados;
  auto [status, saida] = Router({kAbre, pedido, "confirm-last"});
  ASSERT_EQ(status, 0) << saida << driver_->output() << zorkap_->output();
  EXPECT_NE(saida.find(c.funcao), std::string::npos) << saida;
  EXPECT_NE(saida.find("type='D' \"PONTOS OK           \""), std::string::npos) << saida;
  EXPECT_NE(saida.find("1a VIA-CLIENTE"), std::string::npos) << saida;
  EXPECT_NE(saida.find("| CPF: 123.456.789-01"), std::string::npos) << saida;
  EXPECT_NE(saida.find(std::string("| ") + c.linhaPontos), std::string::npos) << saida;
  EXPECT_NE(saida.find("| SALDO ATUAL: 2.350"), std::string::npos) << saida;
  EXPECT_NE(saida.find("2a VIA-ESTABELECIMENTO"), std::string::npos) << saida;
  EXPECT_EQ(Conta(saida, "VOLTE SEMPRE"), 2u) << saida;
  EXPECT_NE(saida.find("type='H' \"00"), std::string::npos) << saida;
  EXPECT_TRUE(driver_->WaitForOutput(c.mensagem, kPrazoMs)) << driver_->output();

  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_EQ(nsu.size(), 6u) << saida;
  EXPECT_NE(saida.find("confirm-last: " + mmdd + " " + nsu), std::string::npos) << saida;
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoFinal)) << EstadoNoLog(nsu) << zorkap_->output();
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

INSTANTIATE_TEST_SUITE_P(
    Tipos, TransacaoHostTest,
    ::testing::Values(
        CasoTransacao{"Cadastro", "1|42|12345678901|1187654321", "code=0 func=0x01", "message 0200",
                      "PONTOS ACUMULADOS: 150"},
        CasoTransacao{"Estorno", "3|42|12345678901|1500|123456|ABCDEF0123456789ZZ", "code=0 func=0x03",
                      "message 0400", "PONTOS ESTORNADOS: 150"},
        CasoTransacao{"Resgate", "4|42|12345678901|ABCDEF0123456789ZZ|2|3|1234|10|5", "code=0 func=0x04",
                      "message 0200", "PONTOS RESGATADOS: 150"}),
    [](const ::testing::TestParamInfo<CasoTransacao>& i) { return std::string(i.param.nome); });

// Under a umask that would let every account in, each kind of transaction with the mirror on
// leaves the log, the audit trail, the mirror and the monitor's messages to the owner and the
// group only: files rw-r-----, folders rwxr-x---.
class ModosTest : public PontaAPontaTest {
 protected:
  void SetUp() override {
    anterior_ = umask(0);
    PontaAPontaTest::SetUp();
  }
  void TearDown() override {
    PontaAPontaTest::TearDown();
    umask(anterior_);
  }
  // "path mode" of every entry under a system folder that does not have the mode of its kind.
  std::string ForaDoModo(const std::string& pasta, size_t* arquivos) const {
    std::string fora;
    *arquivos = 0;
    auto confere = [&](const std::filesystem::path& p) {
      struct stat st;
      if (lstat(p.c_str(), &st) != 0) return;
      const mode_t esperado = S_ISDIR(st.st_mode) ? 0750 : 0640;
      if (S_ISREG(st.st_mode)) ++*arquivos;
      if ((st.st_mode & 07777) != esperado) {
        char modo[8];
        std::snprintf(modo, sizeof modo, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        fora += p.string() + " " + modo + "\n";
      }
    };
    const std::filesystem::path raiz = drive_.Real(pasta);
    confere(raiz);
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz)) confere(e.path());
    return fora;
  }
  mode_t anterior_ = 0;
};

TEST_F(ModosTest, DataFilesAreNeverOpenToOtherAccounts) {
  drive_.WriteFile("/zorev/config/zorev.ini", "[EspelhoLog]\r\nGeraEspelhoLog=1\r\n");
  Inicia({"--mode", "approve", "--points", "150", "--balance", "2350"});
  const std::string pedido = "type=01 func=F0 pdv=PDV00001 route=007 company=EMPR0001 sep=| "
                             "data=|Adm:12345678;654321;CAIXA 3;x;OPER;|";
  auto [status, saida] = Router({kAbre, pedido + "1|42|12345678901|1187654321", "confirm-last",
                                 pedido + "2|42|12345678901|1187654321|1500|2", "confirm-last",
                                 pedido + "3|42|12345678901|1500|123456|ABCDEF0123456789ZZ", "confirm-last",
                                 pedido + "4|42|12345678901|ABCDEF0123456789ZZ|2|3|1234|10|5", "confirm-last"});
  ASSERT_EQ(status, 0) << saida << zorkap_->output();
  ASSERT_EQ(Conta(saida, "type='H' \"00"), 4u) << saida;
  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_TRUE(EsperaEstado(nsu, kEstadoFinal)) << zorkap_->output();
  zorkap_.reset();  // everything it writes is on disk

  for (const char* pasta : {"/zorev/log", "/zorev/audit", "/zorev/espelho.log", "/zorev/tmp"}) {
    SCOPED_TRACE(pasta);
    size_t arquivos = 0;
    EXPECT_EQ(ForaDoModo(pasta, &arquivos), "");
    EXPECT_GT(arquivos, 0u);
  }
}

TEST_F(PontaAPontaTest, NonConfirmationSendsTheUndoAdvice) {
  Inicia({"--mode", "approve"});
  auto [status, saida] = Router({kAbre, kAcumulo, "confirm-last type=81"});
  ASSERT_EQ(status, 0) << saida << driver_->output();
  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_EQ(nsu.size(), 6u) << saida;
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoDesfeitoPdv)) << EstadoNoLog(nsu) << zorkap_->output();
  ASSERT_TRUE(driver_->WaitForOutput("-> answer 0430", kPrazoMs)) << driver_->output();
  EXPECT_NE(LinhaQuadro(driver_->output(), 2).find("id \"PDV00001\""), std::string::npos) << driver_->output();
  EXPECT_EQ(Conta(driver_->output(), "message 0420"), 1u) << driver_->output();
  EXPECT_EQ(Conta(saida, "answer prefix="), 2u) << saida;  // the terminal is not answered
  // The host puts back the points of the transaction the advice undoes.
  EXPECT_NE(driver_->output().find("-> balance: change undone"), std::string::npos) << driver_->output();
}

// The terminal asks to undo its transaction while the host's answer is still due: it is told
// 0 at once, and the late approval is undone with a 0420.
TEST_F(PontaAPontaTest, UndoAskedWhileTheHostIsSlowIsSentWhenTheReplyComes) {
  Inicia({"--mode", "approve", "--delay-ms", "5000"});
  std::string semResposta = kAcumulo;  // its answer is the host's, not awaited here
  semResposta.insert(semResposta.find("sep="), "answers=0 ");
  auto [status, saida] = Router({kAbre, semResposta, "type=08 func=F0 pdv=PDV00001 route=007 company=EMPR0001 b15=9"});
  ASSERT_EQ(status, 0) << saida << driver_->output();
  EXPECT_NE(saida.find("code=0 func=0xf0"), std::string::npos) << saida;
  EXPECT_NE(saida.find("datalen=0"), std::string::npos) << saida;
  EXPECT_EQ(EstadoNoLog(""), kEstadoAguardaHost) << zorkap_->output();
  ASSERT_TRUE(driver_->WaitForOutput("message 0420", kPrazoMs)) << driver_->output();
  EXPECT_TRUE(EsperaEstado("", kEstadoDesfeitoPdv)) << EstadoNoLog("") << zorkap_->output();
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

// A terminal id that begins with a digit: the log scrambles the record's leading 20 bytes on
// disk; answers and frames carry it plainly. The non-confirmation reads the record back and
// sends its 0420 with the id as frame id.
TEST_F(PontaAPontaTest, TerminalIdStartingWithADigitIsScrambledOnlyOnDisk) {
  Inicia({"--mode", "approve"});
  auto [status, saida] = Router({"type=01 func=01 pdv=1PDV0001 route=007 company=EMPR0001",
                                 "type=01 func=F0 pdv=1PDV0001 route=007 company=EMPR0001 sep=| "
                                 "data=|Adm:12345678;654321;CAIXA 3;x;OPER;|2|42|12345678901|1187654321|1500|2",
                                 "confirm-last type=81"});
  ASSERT_EQ(status, 0) << saida << driver_->output();
  EXPECT_NE(saida.find("code=0 func=0x02 pdv=\"1PDV0001\""), std::string::npos) << saida;
  EXPECT_NE(saida.find("confirm-last: "), std::string::npos) << saida;
  ASSERT_TRUE(driver_->WaitForOutput("== frame 2:", kPrazoMs)) << driver_->output();
  ASSERT_TRUE(driver_->WaitForOutput("message 0420", kPrazoMs)) << driver_->output();
  EXPECT_NE(LinhaQuadro(driver_->output(), 2).find("id \"1PDV0001\""), std::string::npos) << driver_->output();
  EXPECT_EQ(Conta(driver_->output(), "message 0420"), 1u) << driver_->output();

  // The one record of the store: its leading 20 bytes are scrambled, the rest is plain.
  const std::string plano = std::string("1PDV0001") + '\0' + "007";
  std::string registro;
  for (int t = 0; t < kPrazoMs; t += 50) {
    const std::string dados = Logs();
    EXPECT_EQ(dados.find(plano), std::string::npos);
    const std::string empresa = std::string("EMPR0001") + '\0';
    const size_t p = dados.find(empresa);
    if (p != std::string::npos && p >= offsetof(RegistroLog, empresa) &&
        p - offsetof(RegistroLog, empresa) + kTamRegistroLog <= dados.size()) {
      registro = dados.substr(p - offsetof(RegistroLog, empresa), kTamRegistroLog);
      if (static_cast<uint8_t>(registro[offsetof(RegistroLog, estado)]) == kEstadoDesfeitoPdv) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(registro.size(), kTamRegistroLog);
  EXPECT_EQ(static_cast<uint8_t>(registro[offsetof(RegistroLog, rede)]), 208);
  EXPECT_EQ(static_cast<uint8_t>(registro[offsetof(RegistroLog, estado)]), kEstadoDesfeitoPdv);
  EXPECT_NE(registro.substr(0, 20).find("1PDV0001"), 0u);
  EXPECT_GE(registro[0], 'a');
  EXPECT_LE(registro[0], 'j');
}

// A second module started on the same drive root while the first one's transaction waits
// for the host stops before it touches anything: the record keeps waiting, the host's late
// approval reaches the terminal, and each second start names the lock and the running module.
TEST_F(PontaAPontaTest, SecondModuleLeavesTheRunningTransactionAlone) {
  Inicia({"--mode", "approve", "--delay-ms", "4000"});
  ChildProcess router({BuiltProgram("switch/pdv-router/pdv-router"), "--trace", "--wait-ms", "15000", "--open-wait-ms",
                       "10000", kAbre, kAcumulo});
  ASSERT_TRUE(EsperaEstado("", kEstadoAguardaHost)) << router.output() << zorkap_->output();
  const std::string antes = Logs();
  const std::string linha = "zorkap.lock is held by zorkap process " + std::to_string(zorkap_->pid());
  for (int vez = 0; vez < 3; ++vez) {
    ChildProcess segundo({BuiltProgram("module/zorkap")});
    EXPECT_EQ(segundo.Wait(10000), 255) << segundo.output();
    EXPECT_NE(segundo.output().find(linha), std::string::npos) << segundo.output();
    EXPECT_NE(segundo.output().find("Assertion failed: rc == KS_OK, file basico\\interpdv, line 106"),
              std::string::npos)
        << segundo.output();
    EXPECT_EQ(segundo.output().find("TrataTodoLogThread"), std::string::npos) << segundo.output();
    EXPECT_EQ(Logs(), antes);
  }
  EXPECT_EQ(EstadoNoLog(""), kEstadoAguardaHost);
  ASSERT_EQ(router.Wait(30000), 0) << router.output() << driver_->output();
  EXPECT_NE(router.output().find("code=0 func=0x02"), std::string::npos) << router.output();
  const auto [mmdd, nsu] = DataNsu(router.output());
  ASSERT_EQ(nsu.size(), 6u) << router.output();
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoAguardaConfirmacao)) << EstadoNoLog(nsu);
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

// The day's log removed, then cut shorter, under the running module: every later approval
// lands in the file at the log's path, no NSU is handed out twice, a confirmation after the
// removal finds its record, and the operator hears of each change.
TEST_F(PontaAPontaTest, DayLogRemovedOrCutUnderTheModule) {
  Inicia({"--mode", "approve"});
  auto [status, saida] = Router({kAbre, kAcumulo});
  ASSERT_EQ(status, 0) << saida << driver_->output();
  const auto [mmdd, nsu1] = DataNsu(saida);
  ASSERT_EQ(nsu1.size(), 6u) << saida;
  const std::string log = "/zorev/log/LOG_" + mmdd + ".kap";
  ASSERT_TRUE(EsperaEstado(nsu1, kEstadoAguardaConfirmacao)) << EstadoNoLog(nsu1);

  std::filesystem::remove(drive_.Real(log));
  auto [status2, saida2] = Router({kAcumulo, "confirm-last"});
  ASSERT_EQ(status2, 0) << saida2 << driver_->output();
  const auto [mmdd2, nsu2] = DataNsu(saida2);
  ASSERT_EQ(nsu2.size(), 6u) << saida2;
  EXPECT_NE(nsu2, nsu1);
  EXPECT_TRUE(EsperaEstado(nsu2, kEstadoFinal)) << EstadoNoLog(nsu2);
  EXPECT_EQ(EstadoNoLog(nsu1), kEstadoAguardaConfirmacao);  // put back with the file

  std::filesystem::resize_file(drive_.Real(log), kTamRegistroLog);  // the header only
  auto [status3, saida3] = Router({kAcumulo, "confirm-last"});
  ASSERT_EQ(status3, 0) << saida3 << driver_->output();
  const auto [mmdd3, nsu3] = DataNsu(saida3);
  ASSERT_EQ(nsu3.size(), 6u) << saida3;
  EXPECT_NE(nsu3, nsu1);
  EXPECT_NE(nsu3, nsu2);
  EXPECT_TRUE(EsperaEstado(nsu3, kEstadoFinal)) << EstadoNoLog(nsu3);
  EXPECT_EQ(std::filesystem::file_size(drive_.Real(log)), 4 * kTamRegistroLog);

  std::string mensagens;
  for (const auto& e : std::filesystem::directory_iterator(drive_.Real("/zorev/tmp"))) {
    const std::string m = drive_.ReadFile("/zorev/tmp/" + e.path().filename().string());
    if (m.size() == 264) mensagens += std::string(m.c_str() + 8) + "\n";
  }
  EXPECT_NE(mensagens.find("Log removido, recriado: " + log), std::string::npos) << mensagens;
  EXPECT_NE(mensagens.find("Log encurtado: " + log), std::string::npos) << mensagens;
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

TEST_F(PontaAPontaTest, ReplyWithAnotherNsuIsDroppedAndTheTimeOutSettles) {
  TimeoutHost(2);
  Inicia({"--mode", "approve", "--nsu", "999999"});
  auto [status, saida] = Router({kAbre, kAcumulo}, 8000);
  ASSERT_EQ(status, 0) << saida << driver_->output();
  EXPECT_NE(saida.find("code=131 func=0x02"), std::string::npos) << saida;
  EXPECT_EQ(saida.find("code=0 func=0x02"), std::string::npos) << saida;
  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_EQ(nsu.size(), 6u) << saida;
  EXPECT_NE(nsu, "999999");
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoDesfeitoTempo)) << EstadoNoLog(nsu);
  EXPECT_TRUE(driver_->WaitForOutput("message 0420", kPrazoMs)) << driver_->output();
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

// A reply cut at every length (one frame each, never whole) is dropped every time; the
// transaction is settled by its time-out and the module goes on.
TEST_F(PontaAPontaTest, RepliesCutAtEveryByteAreDroppedAndTheTimeOutSettles) {
  TimeoutHost(2);
  Inicia({"--mode", "approve", "--receipt-text", "VOLTE SEMPRE", "--corrupt", "cut=every"});
  auto [status, saida] = Router({kAbre, kAcumulo}, 8000);
  ASSERT_EQ(status, 0) << saida << driver_->output();
  ASSERT_TRUE(driver_->WaitForOutput("cut at every length", kPrazoMs)) << driver_->output();
  EXPECT_NE(saida.find("code=131 func=0x02"), std::string::npos) << saida;
  EXPECT_EQ(Conta(saida, "answer prefix="), 2u) << saida;  // the open and the time-out only
  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_EQ(nsu.size(), 6u) << saida;
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoDesfeitoTempo)) << EstadoNoLog(nsu);
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
  // Still serving: the next terminal message is answered.
  auto [status2, saida2] = Router({"type=01 func=02 pdv=PDV00001 route=007 company=EMPR0001"});
  EXPECT_EQ(status2, 0) << saida2;
  EXPECT_NE(saida2.find("\"Terminal Fechado\""), std::string::npos) << saida2;
}

// Sub-fields that claim more than their field holds are skipped (the fields themselves fit):
// the approval is answered with the default display text and without the host's texts.
TEST_F(PontaAPontaTest, OversizedSubFieldsAreSkippedAndTheApprovalStands) {
  Inicia({"--mode", "approve", "--receipt-text", "VOLTE SEMPRE", "--display", "PONTOS CREDITADOS", "--corrupt",
          "oversize"});
  auto [status, saida] = Router({kAbre, kAcumulo, "confirm-last"});
  ASSERT_EQ(status, 0) << saida << driver_->output();
  ASSERT_TRUE(driver_->WaitForOutput("oversized sub-fields", kPrazoMs)) << driver_->output();
  EXPECT_NE(saida.find("code=0 func=0x02"), std::string::npos) << saida;
  EXPECT_NE(saida.find("type='D' \"Trn Aprovada\""), std::string::npos) << saida;
  EXPECT_EQ(saida.find("PONTOS CREDITADOS"), std::string::npos) << saida;
  EXPECT_EQ(saida.find("VOLTE SEMPRE"), std::string::npos) << saida;
  EXPECT_EQ(saida.find("000000123456"), std::string::npos) << saida;
  const auto [mmdd, nsu] = DataNsu(saida);
  ASSERT_EQ(nsu.size(), 6u) << saida;
  EXPECT_TRUE(EsperaEstado(nsu, kEstadoFinal)) << EstadoNoLog(nsu);
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

// ---- A restart after a stop: the start-up sweep ---------------------------------------------

// Records left in the day's logs by a module that stopped, written here as it would have
// written them: PDV00001 of EMPR0001, accumulations.
class ReinicioTest : public PontaAPontaTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PontaAPontaTest::SetUp());
    ASSERT_EQ(DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, 208, 0, 20, 0, 0), 0);
  }
  void TearDown() override {
    if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
    EncerraLog();
    PontaAPontaTest::TearDown();
  }
  // Appends a record to the log of today (ontem false) or yesterday; its NSU and day.
  static std::pair<std::string, std::string> Anexa(bool ontem, uint8_t rede, uint8_t estado, const char* codigo) {
    if (ontem) {
      const auto agora = std::chrono::system_clock::now().time_since_epoch();
      plat::InstallFakeClock(std::chrono::duration_cast<std::chrono::nanoseconds>(agora).count() -
                             86'400'000'000'000LL);
    }
    RegistroLog r{};
    std::strcpy(r.identPdv, "PDV00001");
    std::memcpy(r.rotaResposta, "007", 3);
    r.estado = estado;
    r.tipo = kTipoAcumuloPontos;
    std::strcpy(r.codProcessamento, "003000");
    std::strcpy(r.valor, "1500");
    std::strcpy(r.codFuncionario, "0042");
    std::strcpy(r.cpf, "12345678901");
    std::memcpy(r.codResposta, codigo, strnlen(codigo, sizeof r.codResposta));
    r.rede = rede;
    r.sequenciaPdv = 5;
    std::strcpy(r.estabelecimento, "0000000000012345");
    std::strcpy(r.empresa, "EMPR0001");
    std::strcpy(r.terminalLogico, "00000001");
    EXPECT_EQ(GravaLog("EMPR0001", &r, nullptr, nullptr, kGravaNsuZ, r.nsu, kGravaMmddZ, r.mmdd, kGravaAnoZ, r.ano,
                       kGravaHoraZ, r.hora, 0),
              0);
    if (ontem) plat::RemoveFakeClock();
    return {r.nsu, r.mmdd};
  }
  // The NSUs of the 0420s the driver printed, once at least n came (bounded), sorted.
  std::vector<std::string> Avisos(size_t n, int ms = 10000) {
    for (int t = 0; t < ms; t += 100) {
      if (zorev::testing::NsusDasMensagens(driver_->output(), "0420").size() >= n) break;
      driver_->WaitForOutput("no such line", 100);
    }
    std::vector<std::string> nsus = zorev::testing::NsusDasMensagens(driver_->output(), "0420");
    std::sort(nsus.begin(), nsus.end());
    return nsus;
  }
};

// A transaction waits for the host when zorkap is killed. The next zorkap closes its record
// (6, "000") and sends its 0420 once; the host's 0430 settles it, so no repeat follows.
TEST_F(PontaAPontaTest, TransactionWaitingAtAKillIsUndoneAtTheHostOnce) {
  TimeoutHost(5);
  Inicia({"--mode", "approve", "--delay-ms", "1500"});
  std::string semResposta = kAcumulo;
  semResposta.insert(semResposta.find("sep="), "answers=0 ");
  auto [status, saida] = Router({kAbre, semResposta});
  ASSERT_EQ(status, 0) << saida << driver_->output();
  ASSERT_TRUE(driver_->WaitForOutput("message 0200", kPrazoMs)) << driver_->output();
  zorkap_->Kill();
  ASSERT_TRUE(driver_->WaitForOutput("    bit 011", kPrazoMs)) << driver_->output();
  const std::vector<std::string> pedidos = zorev::testing::NsusDasMensagens(driver_->output(), "0200");
  ASSERT_EQ(pedidos.size(), 1u) << driver_->output();
  const std::string nsu = pedidos[0];
  ASSERT_EQ(EstadoNoLog(nsu), kEstadoAguardaHost);

  ASSERT_NO_FATAL_FAILURE(AbreFilaRespostas());
  zorkap_ = std::make_unique<ChildProcess>(std::vector<std::string>{BuiltProgram("module/zorkap")});
  ASSERT_TRUE(zorkap_->started());
  ASSERT_TRUE(EsperaEstado(nsu, kEstadoDesfeitoPdv)) << EstadoNoLog(nsu) << zorkap_->output();
  const std::string logs = Logs();
  const size_t p = logs.find(std::string("PDV00001") + '\0' + "007" + nsu + '\0');
  ASSERT_NE(p, std::string::npos);
  EXPECT_EQ(logs.substr(p + offsetof(RegistroLog, codResposta), 3), "000");
  ASSERT_TRUE(driver_->WaitForOutput("-> answer 0430", kPrazoMs)) << driver_->output();
  driver_->WaitForOutput("no such line", 7000);  // past the store's time-out: a repeat would show
  EXPECT_EQ(zorev::testing::NsusDasMensagens(driver_->output(), "0420"), std::vector<std::string>{nsu})
      << driver_->output();
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

// Yesterday's record still waiting for the host is closed and undone at the host, with
// today's log present (its waiting record too) or absent; confirmed, undone and other
// networks' records stay byte for byte, and nothing else reaches the host.
class ReinicioDiasTest : public ReinicioTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReinicioDiasTest, WaitingRecordsOfYesterdayAndTodayAreUndoneAtTheHost) {
  const bool comHoje = GetParam();
  std::vector<std::string> esperados = {Anexa(true, 208, kEstadoAguardaHost, "").first};
  Anexa(true, 208, kEstadoFinal, "00");
  Anexa(true, 208, kEstadoDesfeitoPdv, "00");
  Anexa(true, 99, kEstadoAguardaHost, "");
  const std::string ontem = Anexa(true, 208, kEstadoAguardaConfirmacao, "00").second;
  std::string hoje;
  if (comHoje) {
    hoje = Anexa(false, 208, kEstadoFinal, "00").second;
    esperados.push_back(Anexa(false, 208, kEstadoAguardaHost, "").first);
    Anexa(false, 208, kEstadoDesfeitoTempo, "");
  }
  std::sort(esperados.begin(), esperados.end());
  const std::string arquivoOntem = "/zorev/log/LOG_" + ontem + ".kap";
  const std::string arquivoHoje = "/zorev/log/LOG_" + hoje + ".kap";
  const std::string antesOntem = drive_.ReadFile(arquivoOntem);
  const std::string antesHoje = comHoje ? drive_.ReadFile(arquivoHoje) : "";

  TimeoutHost(60);
  ASSERT_NO_FATAL_FAILURE(AbreFilaRespostas());
  Inicia({"--mode", "silent"});
  EXPECT_EQ(Avisos(esperados.size()), esperados) << driver_->output();
  // Every advice is scheduled once the sweep has ended, and the module's next pass (once a
  // second) sends them all: an advice of a record left alone would come within that pass.
  ASSERT_TRUE(zorkap_->WaitForOutput("Fim TrataTodoLogThread", kPrazoMs)) << zorkap_->output();
  driver_->WaitForOutput("no such line", 1500);
  EXPECT_EQ(Avisos(0), esperados) << driver_->output();

  // Only the waiting record (slot 1 of yesterday's file, slot 2 of today's) changed: its
  // state and response code.
  const auto confere = [](std::string antes, const std::string& depois, size_t slot) {
    const size_t pos = slot * kTamRegistroLog;
    antes[pos + offsetof(RegistroLog, estado)] = static_cast<char>(kEstadoDesfeitoPdv);
    antes.replace(pos + offsetof(RegistroLog, codResposta), 3, "000");
    EXPECT_EQ(depois, antes) << "slot " << slot;
  };
  confere(antesOntem, drive_.ReadFile(arquivoOntem), 1);
  if (comHoje) confere(antesHoje, drive_.ReadFile(arquivoHoje), 2);
  EXPECT_EQ(drive_.Exists(arquivoHoje), comHoje);
}

INSTANTIATE_TEST_SUITE_P(HojeComESemLog, ReinicioDiasTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "ComHoje" : "SemHoje");
                         });

// With the host silent the sweep's 0420 goes again at each of the store's time-outs,
// RetryDesfazimento times, and then no more.
TEST_F(ReinicioTest, SilentHostGetsTheAdviceRepeatedAsConfigured) {
  ASSERT_TRUE(plat::ProfileWriteString("KAP", "RetryDesfazimento", "1", "/zorev/config/zorevcfg.ini"));
  const std::string nsu = Anexa(false, 208, kEstadoAguardaHost, "").first;
  TimeoutHost(2);
  ASSERT_NO_FATAL_FAILURE(AbreFilaRespostas());
  Inicia({"--mode", "silent"});
  ASSERT_EQ(Avisos(1).size(), 1u) << driver_->output();
  driver_->WaitForOutput("no such line", 9000);  // two time-outs past the repeat
  EXPECT_EQ(Avisos(0), (std::vector<std::string>{nsu, nsu})) << driver_->output();
}

}  // namespace
