// Shared set-up of the module tests: a drive, the PDV router played by the test, a module
// context, configured companies, a defined log, and the requests and answers of the PDV.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basico/channel.h"
#include "basico/queues.h"
#include "module/contexto.h"
#include "module/empresas.h"
#include "module/kap.h"
#include "module/pdvmsg.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "tests/support/drive_fixture.h"
#include "txlog/log.h"

namespace moduletest {

using Bytes = std::vector<uint8_t>;

inline constexpr char kRouter[] = "\\\\.\\mailslot\\Zorev\\queues\\pdvrd.5s";
inline constexpr char kTxDriver[] = "//./mailslot/Zorev/Drivers/TX-5s";
inline constexpr uint8_t kTimeoutEmpresa = 30;
inline constexpr uint16_t kRotaPedido = 7;  // the answer's routing prefix for the digits "007"
inline constexpr uint16_t kChaveCanal = 208;
// How long a test waits for what must come: only a fault makes it run out.
inline constexpr uint32_t kPrazoMs = 10'000;
// What a test writes behind the module's messages to know it has read them all; no message
// of the module's is this short.
inline constexpr uint8_t kMarca[] = {0xFF, 'F', 'I', 'M'};
inline bool EMarca(const uint8_t* m, uint32_t n) {
  return n == sizeof kMarca && std::memcmp(m, kMarca, n) == 0;
}

inline std::string Str(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A data area: each string followed by its NUL.
inline std::string Area(const std::vector<std::string>& campos) {
  std::string s;
  for (const std::string& c : campos) s += c + '\0';
  return s;
}

inline const std::string kAdm = "Adm:12345678;654321;CAIXA 3;x;OPER;";

// The data area of a points accumulation (type 2).
inline std::string Acumulo(const std::string& valor = "1500") {
  return Area({"", kAdm, "2", "42", "12345678901", "1187654321", valor, "2"});
}

// A company record (.cnf) of format 272 with its time-out in seconds.
inline std::string Cnf(uint8_t timeout = kTimeoutEmpresa) {
  std::string c(cnf::kTamanho, '\0');
  c[0] = 0x10, c[1] = 0x01;  // format 272, low byte first
  c[16] = static_cast<char>(timeout);
  return c;
}

// The header of a PDV request; every field has the value most tests want.
struct CabecalhoPedido {
  uint8_t tipo = kMsgSolicitacao;
  uint8_t funcao = kFuncTransacao;
  const char* pdv = "PDV00001";
  const char* empresa = "EMPR0001";
  const char* rota = "007";   // routing digits: the answer's prefix
  uint16_t palavra = 0x1234;  // header word the answer carries back
  uint8_t byte15 = 0;
  uint16_t valor16 = 0;
  int declarado = -1;  // data length in the header; -1: the real one
};

inline Bytes MontaPedido(const std::string& dados, const CabecalhoPedido& c = {}) {
  Bytes m(pdvmsg::kTamanhoCabecalho + dados.size());
  pdvmsg::GravaU16(&m[pdvmsg::kRota], c.palavra);
  m[pdvmsg::kTipo] = c.tipo;
  m[pdvmsg::kFuncao] = c.funcao;
  std::memcpy(&m[pdvmsg::kPdv], c.pdv, 8);
  std::memcpy(&m[pdvmsg::kDigitosRota], c.rota, 3);
  m[pdvmsg::kByte15] = c.byte15;
  pdvmsg::GravaU16(&m[pdvmsg::kValor16], c.valor16);
  std::memcpy(&m[pdvmsg::kEmpresa], c.empresa, 8);
  pdvmsg::GravaU16(&m[pdvmsg::kTamanhoDados],
                   static_cast<uint16_t>(c.declarado < 0 ? dados.size() : static_cast<size_t>(c.declarado)));
  std::memcpy(m.data() + pdvmsg::kTamanhoCabecalho, dados.data(), dados.size());
  return m;
}

// The pieces are called from a test's SetUp in the order it needs them, each under
// ASSERT_NO_FATAL_FAILURE; TearDown undoes whatever was set up.
class ModuloTest : public zorev::testing::DriveTest {
 protected:
  void TearDown() override {
    // The channel's threads must not sleep on fake time while closing.
    if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
    KS_DriverCloseAll();
    if (driver_) plat::MailslotClose(driver_);
    EncerraLog();
    ctx_.reset();
    if (router_) {
      FechaFilasPdv();
      plat::MailslotClose(router_);
    }
    DriveTest::TearDown();
  }

  // A fake "now": noon UTC of that day plus `segundos`.
  static void Hoje(int ano, unsigned mes, unsigned dia, int64_t segundos = 0) {
    plat::InstallFakeClock(zorev::testing::NoonUtcNs(ano, mes, dia) + segundos * 1'000'000'000LL);
  }
  // The test owns the answer queue the module writes to.
  void AbreRouter() {
    router_ = plat::MailslotCreate(kRouter, 16384);
    ASSERT_NE(router_, nullptr);
    inicializa_comunicacao_pdv();
  }
  void CriaContexto() {
    ctx_ = std::make_unique<ContextoModulo>();
    ASSERT_EQ(CriaTabEmpresasAbertas(*ctx_), 1);
  }
  void Empresa(const char* codigo = "EMPR0001", const std::string& cnf = Cnf()) {
    drive_.WriteFile(std::string("/zorev/config/") + codigo + ".cnf", cnf);
  }
  void Kap(const std::string& secoes, const char* arquivo = "kap.ini") {
    drive_.WriteFile(std::string("/zorev/config/") + arquivo, secoes);
  }
  // The module's log: one file a day.
  void DefineLogModulo() {
    drive_.WriteFile("/zorev/config/ConfLog.ini", "[Log]\r\nTipoLog=1\r\n");
    drive_.WriteFile("/zorev/config/Geral.001", "");
    ASSERT_EQ(DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, 208, 0, 20, 0, 0), 0);
  }
  // The common store: 7 March 2024, the router, a context, EMPR0001 with these kap.ini
  // sections and the log.
  void Loja(const std::string& kap) {
    Hoje(2024, 3, 7);
    ASSERT_NO_FATAL_FAILURE(AbreRouter());
    ASSERT_NO_FATAL_FAILURE(CriaContexto());
    Empresa();
    Kap(kap);
    ASSERT_NO_FATAL_FAILURE(DefineLogModulo());
  }
  // The driver's mailslot and the module's side of the channel.
  void AbreCanal() {
    driver_ = plat::MailslotCreate(kTxDriver, 0);
    ASSERT_NE(driver_, nullptr);
    ASSERT_GE(KS_DriverOpen(kChaveCanal, KS_DRIVER_MODULE_SIDE | KS_DRIVER_NO_SPOOL), 0);
  }

  void Trata(const Bytes& m) { TrataMsgPdv(*ctx_, m.data(), static_cast<uint16_t>(m.size())); }

  // The next message to the router with its 2-byte routing prefix; company control messages
  // are passed over while pulaControle_. Empty when none came within ms; a message shorter
  // than a header, or whose declared data length is not what came, is a failure.
  Bytes LeRouter(uint32_t ms = kPrazoMs) {
    uint8_t buf[16384];
    for (;;) {
      uint32_t n = 0;
      if (!plat::MailslotRead(router_, buf, sizeof buf, &n, ms)) return {};
      if (EMarca(buf, n)) {
        ADD_FAILURE() << "a mark read as an answer";
        return {};
      }
      if (n < 2 + pdvmsg::kTamanhoCabecalho) {
        ADD_FAILURE() << "answer of " << n << " bytes";
        return {};
      }
      const uint8_t* h = buf + 2;
      if (h[pdvmsg::kFuncao] == kFuncControleEmpresa && pulaControle_) continue;
      EXPECT_EQ(pdvmsg::LeU16(h + pdvmsg::kTamanhoDados) + 2u + pdvmsg::kTamanhoCabecalho, n);
      return Bytes(buf, buf + n);
    }
  }
  // The next message without its prefix; an answer must be routed as the request's "007".
  Bytes Resposta(uint32_t ms = kPrazoMs) {
    Bytes r = LeRouter(ms);
    if (r.empty()) return r;
    if (r[2 + pdvmsg::kFuncao] != kFuncControleEmpresa) {
      EXPECT_EQ(pdvmsg::LeU16(r.data()), kRotaPedido);
    }
    return Bytes(r.begin() + 2, r.end());
  }
  // Whether the router got nothing more (company control messages aside while pulaControle_).
  // The module writes to the router before its call returns; a mark the test writes after it
  // is queued behind whatever the module wrote, so what comes before the mark is all there is.
  bool SemResposta() {
    plat::MailslotWriter* w = plat::MailslotOpen(kRouter);
    uint32_t escritos = 0;
    const bool marcou = w && plat::MailslotWrite(w, kMarca, sizeof kMarca, &escritos);
    if (w) plat::MailslotWriterClose(w);
    if (!marcou) {
      ADD_FAILURE() << "the mark could not be written to the router";
      return false;
    }
    bool nada = true;
    uint8_t buf[16384];
    uint32_t n = 0;
    while (plat::MailslotRead(router_, buf, sizeof buf, &n, kPrazoMs)) {
      if (EMarca(buf, n)) return nada;
      const bool controle = n >= 2 + pdvmsg::kTamanhoCabecalho && buf[2 + pdvmsg::kFuncao] == kFuncControleEmpresa;
      if (!(controle && pulaControle_)) nada = false;
    }
    ADD_FAILURE() << "the mark written to the router never came back";
    return false;
  }
  // Every frame the module has handed to the driver's channel so far. A mark sent on the same
  // channel goes out behind them (one ring, one writer thread, one socket), so the frames are
  // what arrives before the mark: none missed however slow the channel, none taken early.
  std::vector<Bytes> Quadros() {
    std::vector<Bytes> q;
    if (!driver_) return q;
    if (KS_DriverSend(kChaveCanal, kMarca, sizeof kMarca) != static_cast<int32_t>(sizeof kMarca)) {
      ADD_FAILURE() << "the mark could not be queued on the channel";
      return q;
    }
    uint8_t buf[4096];
    uint32_t n = 0;
    while (plat::MailslotRead(driver_, buf, sizeof buf, &n, kPrazoMs)) {
      if (EMarca(buf, n)) return q;
      q.emplace_back(buf, buf + n);
    }
    ADD_FAILURE() << "the mark sent on the channel never came";
    return q;
  }

  plat::Mailslot* router_ = nullptr;
  plat::Mailslot* driver_ = nullptr;
  bool pulaControle_ = true;  // company control messages are no answer
  std::unique_ptr<ContextoModulo> ctx_;
};

}  // namespace moduletest
