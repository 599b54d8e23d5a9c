// zorkap over many stores, one log file each (log per company): the open descriptors a fresh
// module holds after serving them under the usual limits, what it does when the descriptors run
// out under it, and the host telling apart stores whose logs number alike.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "basico/memtext.h"
#include "basico/queues.h"
#include "tests/support/audit_textos.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/pedido_pdv.h"
#include "txlog/registro.h"

namespace {

namespace fs = std::filesystem;
using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;

constexpr size_t kCabecalho = 30;
constexpr char kPdv[] = "PDV00001";

std::string Empresa(int n) {
  char codigo[16];
  std::snprintf(codigo, sizeof codigo, "EMPR%04d", n);
  return codigo;
}

int DescritoresDe(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// The lowest descriptor number the process has free.
int MenorLivre(pid_t pid) {
  std::vector<bool> usados;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const size_t fd = std::stoul(it->path().filename().string());
    if (fd >= usados.size()) usados.resize(fd + 1);
    usados[fd] = true;
  }
  size_t i = 0;
  while (i < usados.size() && usados[i]) ++i;
  return static_cast<int>(i);
}

// Whether a child can be given this limit (no one raises a hard limit without privilege).
bool PodeDar(uint64_t limite) {
  rlimit nosso{};
  return getrlimit(RLIMIT_NOFILE, &nosso) == 0 && (nosso.rlim_max == RLIM_INFINITY || nosso.rlim_max >= limite);
}

bool LimiteSuave(pid_t pid, rlim_t suave) {
  rlimit atual{};
  if (prlimit(pid, RLIMIT_NOFILE, nullptr, &atual) != 0) return false;
  atual.rlim_cur = suave;
  return prlimit(pid, RLIMIT_NOFILE, &atual, nullptr) == 0;
}

// The router's side, played by the test: one answer queue held for the whole test (a router
// started anew each time would make the module reopen its answer queue).
class Roteador {
 public:
  ~Roteador() {
    if (modulo_) DosCloseQueue(modulo_);
    if (respostas_) DosCloseQueue(respostas_);
  }
  bool Abre() {
    if (DosCreateQueue(&respostas_, "Zorev/queues/pdvrd.5s", 3) != KS_OK) return false;
    for (int i = 0; i < 500 && DosOpenQueue(&modulo_, "Zorev/queues/pdvwr.5s", 5) != KS_OK; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return modulo_ != nullptr;
  }
  bool Envia(const std::vector<uint8_t>& m) {
    return DosWriteQueue(modulo_, m.data(), static_cast<uint32_t>(m.size())) == KS_OK;
  }
  // Sends the request and gives the answer code of its answer (company control messages are
  // not answers); -1 when none came in time. *texto receives the answer's display text.
  int Pede(const std::vector<uint8_t>& m, std::string* texto = nullptr) {
    if (!Envia(m)) return -1;
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < fim) {
      void* bloco = nullptr;
      uint32_t len = 0;
      if (KS_MailslotGet(respostas_, &bloco, &len) != KS_OK) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const std::string a(static_cast<const char*>(bloco), len);
      KS_Free(bloco);
      if (a.size() < 2 + kCabecalho || static_cast<uint8_t>(a[2 + 3]) == 0xFE) continue;
      // The 'D' block comes first: its length byte, then 'D' and the text.
      const size_t d = 2 + kCabecalho;
      if (texto && a.size() > d + 1 && a[d + 1] == 'D') {
        *texto = a.substr(d + 2, static_cast<uint8_t>(a[d]) - 1);
      }
      return static_cast<uint8_t>(a[2 + 2]);
    }
    return -1;
  }

 private:
  KS_Queue* respostas_ = nullptr;
  KS_Queue* modulo_ = nullptr;
};

// The terminal's confirmation (0x80) or non-confirmation (0x81) of the store's record.
std::vector<uint8_t> Confirmacao(const std::string& empresa, const RegistroLog& r, uint8_t tipo = 0x80) {
  std::vector<uint8_t> m(kCabecalho, 0);
  m[2] = tipo;
  std::memcpy(&m[4], kPdv, 8);
  std::memcpy(&m[12], "007", 3);
  std::memcpy(&m[20], empresa.data(), 8);
  m.insert(m.end(), r.mmdd, r.mmdd + 4);
  m.insert(m.end(), r.nsu, r.nsu + 6);
  m.push_back(0);
  m[28] = static_cast<uint8_t>(m.size() - kCabecalho);
  return m;
}

class DescritoresTest : public zorev::testing::DriveTest {
 protected:
  // The demo installation with `lojas` stores, each with a log file of its own and a terminal
  // and an establishment of its own at the host.
  void Instala(int lojas) {
    ChildProcess config({BuiltProgram("switch/demo-config/demo-config")});
    ASSERT_EQ(config.Wait(10000), 0) << config.output();
    drive_.WriteFile("/zorev/config/ConfLog.ini",
                     "[Log]\r\nTipoLog=3\r\nDataInicio=01012024\r\nPathLogsZorev=/zorev/log\r\n");
    const std::string cnf = drive_.ReadFile("/zorev/config/EMPR0001.cnf");
    std::string kap;
    for (int n = 1; n <= lojas; ++n) {
      const std::string e = Empresa(n);
      if (n > 1) drive_.WriteFile("/zorev/config/" + e + ".cnf", cnf);
      char terminal[16];
      std::snprintf(terminal, sizeof terminal, "%08d", n);
      kap += "[" + e + "]\r\ncodigoestabelecimento=" + std::to_string(12344 + n) + "\r\nterminallogico=" +
             terminal + "\r\n";
    }
    drive_.WriteFile("/zorev/config/kap.ini", kap);
  }

  void Inicia(uint64_t limite) {
    driver_ = std::make_unique<ChildProcess>(std::vector<std::string>{BuiltProgram("switch/driver/driver"),
                                                                      "--mode", "approve"});
    ASSERT_TRUE(driver_->WaitForOutput("driver: ready", zorev::testing::kPrazoMs)) << driver_->output();
    zorkap_ = std::make_unique<ChildProcess>(std::vector<std::string>{BuiltProgram("module/zorkap")}, limite);
    ASSERT_TRUE(zorkap_->started());
    ASSERT_TRUE(roteador_.Abre());
  }

  // The store's only record (slot 1 of its day's file); estado 0 when there is none.
  RegistroLog Registro(const std::string& empresa) const {
    RegistroLog r{};
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(drive_.Real("/zorev/log/empresas/" + empresa), ec)) {
      const std::string dados = drive_.ReadFile("/zorev/log/empresas/" + empresa + "/" + f.path().filename().string());
      if (dados.size() >= 2 * sizeof r) std::memcpy(&r, dados.data() + sizeof r, sizeof r);
    }
    return r;
  }

  // Accumulation, approval and confirmation of one store; false when it was not approved.
  bool AcumulaEConfirma(const std::string& empresa) {
    driver_->ReadWaiting();
    zorkap_->ReadWaiting();
    std::string texto;
    const int codigo = roteador_.Pede(zorev::testing::PedidoAcumulo(kPdv, empresa), &texto);
    EXPECT_EQ(codigo, 0) << empresa << " \"" << texto << "\"";
    if (codigo != 0) return false;
    const RegistroLog r = Registro(empresa);  // on disk before the answer left
    EXPECT_EQ(r.estado, kEstadoAguardaConfirmacao) << empresa;
    return roteador_.Envia(Confirmacao(empresa, r));
  }

  // Waits (bounded) until the store's record is final.
  bool Final(const std::string& empresa) const {
    for (int i = 0; i < 400; ++i) {
      if (Registro(empresa).estado == kEstadoFinal) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  std::vector<std::string> MensagensMonitor() const {
    std::vector<std::string> textos;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(drive_.Real("/zorev/tmp"), ec)) {
      const std::string m = drive_.ReadFile("/zorev/tmp/" + f.path().filename().string());
      if (m.size() == 264) textos.emplace_back(m.c_str() + 8);
    }
    return textos;
  }

  std::vector<std::string> TextosAudit() const {
    std::vector<std::string> textos;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(drive_.Real("/zorev/audit"), ec)) {
      const auto t = zorev::testing::TextosAudit(drive_.ReadFile("/zorev/audit/" + f.path().filename().string()));
      textos.insert(textos.end(), t.begin(), t.end());
    }
    return textos;
  }

  void TearDown() override {
    zorkap_.reset();
    driver_.reset();
    DriveTest::TearDown();
  }

  std::unique_ptr<ChildProcess> driver_;
  std::unique_ptr<ChildProcess> zorkap_;
  Roteador roteador_;
};

struct CasoLimite {
  uint64_t limite;    // the module's soft and hard limit
  int maxDescritores;  // what it may hold once every store is served
};

void PrintTo(const CasoLimite& c, std::ostream* os) { *os << c.limite; }

class LimiteTest : public DescritoresTest, public ::testing::WithParamInterface<CasoLimite> {};

// Each of 600 stores accumulates once and confirms. Every store is approved and confirmed,
// and the module ends holding about one descriptor per log file it keeps open: with 1,024
// that is every store's file; with 256 the oldest files give way to the new ones.
TEST_P(LimiteTest, EveryStoreIsServedWithinTheLimit) {
  constexpr int kLojas = 600;
  if (!PodeDar(GetParam().limite)) GTEST_SKIP() << "the hard limit here is lower";
  Instala(kLojas);
  Inicia(GetParam().limite);
  ASSERT_TRUE(zorkap_->WaitForOutput("Limite de arquivos abertos: " + std::to_string(GetParam().limite), 10000))
      << zorkap_->output();
  int aprovadas = 0;
  for (int n = 1; n <= kLojas; ++n) aprovadas += AcumulaEConfirma(Empresa(n));
  EXPECT_EQ(aprovadas, kLojas);
  int finais = 0;
  for (int n = 1; n <= kLojas; ++n) finais += Final(Empresa(n));
  EXPECT_EQ(finais, kLojas);
  EXPECT_LT(DescritoresDe(zorkap_->pid()), GetParam().maxDescritores);
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

INSTANTIATE_TEST_SUITE_P(Lojas600, LimiteTest, ::testing::Values(CasoLimite{1024, 800}, CasoLimite{256, 256}),
                         [](const ::testing::TestParamInfo<CasoLimite>& i) {
                           return "Limite" + std::to_string(i.param.limite);
                         });

// With no descriptor left, a store that needs a file opened is refused as on a failed log
// write ("Servico indisp."), the monitor and the audit trail say why, and what was approved
// before stays. Once descriptors are free again the same store is served, with no restart.
TEST_F(DescritoresTest, RunningOutRefusesCleanlyAndServesAgainOnceFree) {
  if (!PodeDar(1024)) GTEST_SKIP() << "the hard limit here is lower";
  Instala(3);
  Inicia(1024);
  ASSERT_TRUE(AcumulaEConfirma(Empresa(1)));
  ASSERT_TRUE(Final(Empresa(1)));

  // Idle first: a flush still under way holds a descriptor it is about to give back.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(LimiteSuave(zorkap_->pid(), static_cast<rlim_t>(MenorLivre(zorkap_->pid()))));
  std::string texto;
  EXPECT_EQ(roteador_.Pede(zorev::testing::PedidoAcumulo(kPdv, Empresa(2)), &texto), 131);
  EXPECT_EQ(texto, "Servico indisp.");
  EXPECT_EQ(Registro(Empresa(2)).estado, 0);  // nothing written
  driver_->WaitForOutput("no such line", 300);
  const std::string& quadros = driver_->output();
  size_t pedidos = 0;
  for (size_t p = quadros.find("message 0200"); p != std::string::npos; p = quadros.find("message 0200", p + 1)) {
    ++pedidos;
  }
  EXPECT_EQ(pedidos, 1u) << "the host heard of the first store only";
  bool noMonitor = false;
  for (const auto& m : MensagensMonitor()) noMonitor |= m.rfind("Limite de arquivos abertos esgotado (", 0) == 0;
  EXPECT_TRUE(noMonitor);
  bool noAudit = false;
  for (const auto& t : TextosAudit()) noAudit |= t == "Limite de arquivos abertos esgotado";
  EXPECT_TRUE(noAudit);

  ASSERT_TRUE(LimiteSuave(zorkap_->pid(), 1024));
  EXPECT_TRUE(AcumulaEConfirma(Empresa(2)));
  EXPECT_TRUE(Final(Empresa(2)));
  EXPECT_TRUE(AcumulaEConfirma(Empresa(3)));
  EXPECT_TRUE(Final(Empresa(3)));
  EXPECT_EQ(Registro(Empresa(1)).estado, kEstadoFinal);
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

// Each store's log numbers its own transactions, so two stores' first accumulations of the day
// share date and NSU. Not confirmed by the terminal, each is undone at the host (0420): each undo
// reaches its own store's transaction there, none is left standing.
TEST_F(DescritoresTest, EachStoresUndoReachesItsOwnTransactionAtTheHost) {
  Instala(2);
  Inicia(0);
  std::string texto;
  for (int n = 1; n <= 2; ++n) {
    ASSERT_EQ(roteador_.Pede(zorev::testing::PedidoAcumulo(kPdv, Empresa(n)), &texto), 0) << texto;
  }
  const RegistroLog a = Registro(Empresa(1));
  const RegistroLog b = Registro(Empresa(2));
  ASSERT_EQ(std::string(a.mmdd, sizeof a.mmdd) + std::string(a.nsu, sizeof a.nsu),
            std::string(b.mmdd, sizeof b.mmdd) + std::string(b.nsu, sizeof b.nsu));
  ASSERT_TRUE(roteador_.Envia(Confirmacao(Empresa(1), a, 0x81)));
  ASSERT_TRUE(roteador_.Envia(Confirmacao(Empresa(2), b, 0x81)));

  const auto conta = [&](const std::string& parte) {
    size_t n = 0;
    for (size_t p = driver_->output().find(parte); p != std::string::npos; p = driver_->output().find(parte, p + 1)) {
      ++n;
    }
    return n;
  };
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (conta("-> balance: ") < 2 && std::chrono::steady_clock::now() < fim) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    driver_->ReadWaiting();
  }
  EXPECT_EQ(conta("-> balance: change undone"), 2u) << driver_->output();
  EXPECT_EQ(conta("-> balance: nothing to undo"), 0u) << driver_->output();
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

}  // namespace
