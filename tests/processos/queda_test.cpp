// zorkap killed (SIGKILL) at unforeseen moments while several terminals keep it busy, and
// started again each time: every approval any terminal got is in the day's log afterwards,
// approved (state 2), no NSU was handed out twice, and every transaction a kill left waiting
// for the host has been closed by a start-up sweep and undone at the host with its 0420.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basico/queues.h"
#include "tests/support/pedido_pdv.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/saida_driver.h"
#include "txlog/registro.h"

namespace {

using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;

constexpr size_t kCabecalho = 30;
constexpr int kTerminais = 6;

const char kKapIni[] =
    "[empr0001]\r\ncodigoestabelecimento=12345\r\nterminallogico=00000001\r\n"
    "coletalocalatendimento=1\r\ncoletatelefone=1\r\n";

// An approval's NSU: the 6 characters after the module tag and its spaces in the 'H' block.
std::string NsuDaAprovacao(const uint8_t* a, uint32_t n) {
  const std::string s(reinterpret_cast<const char*>(a), n);
  const size_t p = s.find("KAP             ");
  return p == std::string::npos || p + 22 > s.size() ? "" : s.substr(p + 16, 6);
}

class QuedaTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    ChildProcess config({BuiltProgram("switch/demo-config/demo-config")});
    ASSERT_EQ(config.Wait(10000), 0) << config.output();
    drive_.WriteFile("/zorev/config/kap.ini", kKapIni);
    ASSERT_EQ(DosCreateQueue(&respostas_, "Zorev/queues/pdvrd.5s", 3), KS_OK);
    leitor_ = std::thread([this] { Le(); });
  }
  void TearDown() override {
    parar_ = true;
    KS_Queue* acorda = nullptr;
    if (DosOpenQueue(&acorda, "Zorev/queues/pdvrd.5s", 5) == KS_OK) {
      const uint8_t nada[1] = {0};
      DosWriteQueue(acorda, nada, sizeof nada);
      DosCloseQueue(acorda);
    }
    if (leitor_.joinable()) leitor_.join();
    if (respostas_) DosCloseQueue(respostas_);
    DriveTest::TearDown();
  }

  // The router's reader: approvals by PDV, every other answer counted.
  void Le() {
    std::vector<uint8_t> buf(70000);
    while (!parar_) {
      uint32_t len = 0;
      if (KS_MsgQueueRead(respostas_, buf.data(), static_cast<uint32_t>(buf.size()), &len) != KS_OK) continue;
      if (len < 2 + kCabecalho || buf[2 + 3] == 0xFE) continue;
      const uint8_t* a = buf.data() + 2;
      std::lock_guard<std::mutex> l(mu_);
      ++respondidas_[std::string(reinterpret_cast<const char*>(a + 4), 8)];
      if (a[2] == 0) aprovadas_.push_back(NsuDaAprovacao(a, len - 2));
    }
  }

  // The records of the day's log files by NSU (the PDV ids begin with a letter: plain bytes):
  // state and response code.
  std::map<std::string, std::pair<int, std::string>> EstadosNoLog() const {
    std::map<std::string, std::pair<int, std::string>> estados;
    std::error_code erro;
    for (const auto& f : std::filesystem::directory_iterator(drive_.Real("/zorev/log"), erro)) {
      std::ifstream in(f.path(), std::ios::binary);
      const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (size_t p = kTamRegistroLog; p + kTamRegistroLog <= d.size(); p += kTamRegistroLog) {
        const std::string nsu = d.substr(p + offsetof(RegistroLog, nsu), 6);
        estados[nsu] = {static_cast<uint8_t>(d[p + offsetof(RegistroLog, estado)]),
                        d.substr(p + offsetof(RegistroLog, codResposta), 3)};
      }
    }
    return estados;
  }
  // NSUs of the records a start-up sweep closed: state 6 with the response code "000".
  std::set<std::string> Varridos() const {
    std::set<std::string> nsus;
    for (const auto& [nsu, e] : EstadosNoLog()) {
      if (e.first == kEstadoDesfeitoPdv && e.second == "000") nsus.insert(nsu);
    }
    return nsus;
  }

  size_t Aprovadas() {
    std::lock_guard<std::mutex> l(mu_);
    return aprovadas_.size();
  }

  KS_Queue* respostas_ = nullptr;
  std::thread leitor_;
  std::atomic<bool> parar_{false};
  std::mutex mu_;
  std::map<std::string, int> respondidas_;
  std::vector<std::string> aprovadas_;
};

// Reads the driver's output on a thread of its own, so that it never stalls on a full pipe,
// and keeps the NSUs of the 0420s it printed.
class LeitorDriver {
 public:
  explicit LeitorDriver(ChildProcess& driver) : driver_(driver), leitor_([this] { Le(); }) {}
  ~LeitorDriver() {
    fim_ = true;
    leitor_.join();
  }
  std::set<std::string> Avisos() {
    std::lock_guard<std::mutex> l(mu_);
    const std::vector<std::string> nsus = zorev::testing::NsusDasMensagens(saida_, "0420");
    return std::set<std::string>(nsus.begin(), nsus.end());
  }

 private:
  void Le() {
    while (!fim_) {
      driver_.WaitForOutput("no such line", 200);
      std::lock_guard<std::mutex> l(mu_);
      if (saida_.size() != driver_.output().size()) saida_ = driver_.output();
    }
  }
  ChildProcess& driver_;
  std::mutex mu_;
  std::string saida_;
  std::atomic<bool> fim_{false};
  std::thread leitor_;
};

TEST_F(QuedaTest, KilledUnderLoadLosesNoApprovalAnyTerminalGot) {
  ChildProcess driver({BuiltProgram("switch/driver/driver"), "--mode", "approve"});
  ASSERT_TRUE(driver.WaitForOutput("driver: ready", zorev::testing::kPrazoMs)) << driver.output();
  LeitorDriver leitorDriver(driver);
  std::mt19937 sorte(std::random_device{}());
  for (int rodada = 0; rodada < 4; ++rodada) {
    auto zorkap = std::make_unique<ChildProcess>(std::vector<std::string>{BuiltProgram("module/zorkap")});
    ASSERT_TRUE(zorkap->started());
    KS_Queue* modulo = nullptr;
    for (int i = 0; i < 500 && DosOpenQueue(&modulo, "Zorev/queues/pdvwr.5s", 5) != KS_OK; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(modulo, nullptr) << zorkap->output();
    // Each terminal sends its next request as soon as the last one is answered (or after a
    // short wait, since the module may die with the request).
    std::atomic<bool> fim{false};
    std::mutex muEnvio;
    std::vector<std::thread> terminais;
    for (int t = 0; t < kTerminais; ++t) {
      terminais.emplace_back([&, t] {
        const std::string pdv = "PDV0000" + std::to_string(t + 1);
        const std::vector<uint8_t> pedido = zorev::testing::PedidoAcumulo(pdv);
        while (!fim) {
          int antes = 0;
          {
            std::lock_guard<std::mutex> l(mu_);
            antes = respondidas_[pdv];
          }
          {
            std::lock_guard<std::mutex> l(muEnvio);
            DosWriteQueue(modulo, pedido.data(), static_cast<uint32_t>(pedido.size()));
          }
          for (int espera = 0; espera < 200 && !fim; ++espera) {
            {
              std::lock_guard<std::mutex> l(mu_);
              if (respondidas_[pdv] > antes) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
      });
    }
    // Killed amid the traffic, once this round has had a few approvals (how many is drawn
    // anew each round): the kill lands at a different point each time, whatever the speed.
    const size_t alvo = Aprovadas() + 6 + sorte() % 10;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Aprovadas() < alvo && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    zorkap->Kill();
    fim = true;
    for (auto& t : terminais) t.join();
    DosCloseQueue(modulo);
  }
  // A module started after the last kill sweeps the log at start-up and undoes at the host
  // what it closes (and what earlier sweeps closed); the approvals stay.
  ChildProcess ultimo({BuiltProgram("module/zorkap")});
  ASSERT_TRUE(ultimo.started());
  ASSERT_TRUE(ultimo.WaitForOutput("Fim TrataTodoLogThread", 30000)) << ultimo.output();
  const std::set<std::string> varridos = Varridos();
  std::set<std::string> semAviso = varridos;
  for (int t = 0; t < 300 && !semAviso.empty(); ++t) {
    for (const std::string& nsu : leitorDriver.Avisos()) semAviso.erase(nsu);
    if (!semAviso.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ultimo.Kill();
  EXPECT_TRUE(semAviso.empty()) << semAviso.size() << " of " << varridos.size()
                                << " swept records never had their 0420, the first " << *semAviso.begin();

  std::lock_guard<std::mutex> l(mu_);
  ASSERT_GT(aprovadas_.size(), 20u) << "too little load to tell anything";
  const auto estados = EstadosNoLog();
  for (const auto& [nsu, e] : estados) EXPECT_NE(e.first, kEstadoAguardaHost) << nsu << " still waits for the host";
  std::set<std::string> vistas;
  for (const std::string& nsu : aprovadas_) {
    ASSERT_EQ(nsu.size(), 6u);
    EXPECT_TRUE(vistas.insert(nsu).second) << "NSU " << nsu << " approved twice";
    const auto it = estados.find(nsu);
    ASSERT_NE(it, estados.end()) << "approved NSU " << nsu << " is not in the log";
    EXPECT_EQ(it->second.first, kEstadoAguardaConfirmacao) << nsu;
  }
}

}  // namespace
