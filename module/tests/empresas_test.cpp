#include "module/empresas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "module/contexto.h"
#include "basico/queues.h"
#include "module/pdvmsg.h"
#include "platform/ipc.h"
#include "platform/clock.h"
#include "tests/support/drive_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A parameter record: format value, time-out, a recognisable run at 28..99, the validity
// rule at 88..91, and the values sent from 512 on.
Bytes Cnf(uint16_t formato, const char regra[4], size_t tamanho = cnf::kTamanho) {
  Bytes c(cnf::kTamanho, 0);
  c[0] = static_cast<uint8_t>(formato);
  c[1] = static_cast<uint8_t>(formato >> 8);
  c[16] = 0x2D;  // time-out 45 s
  c[17] = 0x00;
  for (size_t i = 28; i < 100; ++i) c[i] = static_cast<uint8_t>('A' + i % 26);
  std::memcpy(&c[cnf::kValidade], "19990101", 8);
  std::memcpy(&c[cnf::kRegraValidade], regra, 4);
  c[512] = 0x34, c[513] = 0x12, c[514] = 0x78, c[515] = 0x56;
  c[516] = 'x', c[517] = 'y', c[518] = 'z';
  c.resize(tamanho);
  return c;
}

class EmpresasTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    ctx_ = std::make_unique<ContextoModulo>();
    ASSERT_EQ(CriaTabEmpresasAbertas(*ctx_), 1);
  }
  void TearDown() override {
    plat::RemoveFakeClock();
    ctx_.reset();
    DriveTest::TearDown();
  }

  // A fresh table and no configuration files.
  void Recomeca() {
    ctx_ = std::make_unique<ContextoModulo>();
    ASSERT_EQ(CriaTabEmpresasAbertas(*ctx_), 1);
    std::filesystem::remove_all(drive_.Real("/zorev/config"));
  }

  void GravaCnf(const std::string& codigo, const Bytes& c) {
    drive_.WriteFile("/zorev/config/" + codigo + ".cnf", std::string(c.begin(), c.end()));
  }
  // kap.ini as the configuration package writes it: KAP.ini, names in lower case.
  void GravaKapIni(const std::string& conteudo) { drive_.WriteFile("/zorev/config/KAP.ini", conteudo); }

  // A request of company `codigo` (8 bytes) in the request copy.
  void Pedido(const char* codigo) {
    std::memset(ctx_->requisicao, 0, sizeof ctx_->requisicao);
    std::memcpy(ctx_->requisicao + pdvmsg::kEmpresa, codigo, 8);
    ctx_->requisicao[pdvmsg::kTipo] = kMsgSolicitacao;
    ctx_->requisicao[pdvmsg::kFuncao] = kFuncAbreTerminal;
    std::memcpy(ctx_->requisicao + pdvmsg::kPdv, "PDV00001", 8);
  }

  // Monitor message texts posted so far, in spool order.
  std::vector<std::string> Monitor() const {
    std::vector<std::string> nomes, textos;
    const std::string dir = drive_.Real("/zorev/tmp");
    if (!std::filesystem::exists(dir)) return textos;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
      const std::string nome = f.path().filename().string();
      if (nome.rfind("arq_", 0) == 0) nomes.push_back(nome);
    }
    std::sort(nomes.begin(), nomes.end());
    for (const std::string& nome : nomes) {
      const std::string r = drive_.ReadFile("/zorev/tmp/" + nome);
      if (r.size() == 264) textos.push_back(std::string(r.c_str() + 8));
    }
    return textos;
  }

  // Fills the table with n entries that own no record, as earlier loads would have.
  void EnchePorFora(int32_t n) {
    EstadoEmpresas& e = ctx_->empresas;
    for (int32_t i = 0; i < n; ++i) {
      char codigo[32];
      std::snprintf(codigo, sizeof codigo, "F%07d", static_cast<int>(i % 10000000));
      std::memcpy(e.tabela[i].codigo, codigo, sizeof e.tabela[i].codigo);
      e.tabela[i].aberta = 1;
    }
    e.quantidade = n;
  }

  std::unique_ptr<ContextoModulo> ctx_;
};

// Each case loads company `codigo` with one kap.ini section and one .cnf.
struct CasoCarga {
  const char* nome;
  const char* codigo;      // the 8 header bytes
  const char* arquivo;     // .cnf name under /zorev/config ("" none)
  Bytes cnf;
  std::string kapIni;
  bool carrega;
  const char* estabelecimento;
  const char* terminal;
  int32_t coletaLocal;
  int32_t coletaTelefone;
};

TEST_F(EmpresasTest, LoadsOrRefusesEachCompany) {
  const char rd[4] = {'0', '3', '0', 0};
  const std::string secao = "[empr0001]\r\ncodigoestabelecimento=12345\r\n";
  const CasoCarga casos[] = {
      {"lower-case section and keys", "EMPR0001", "EMPR0001", Cnf(272, rd),
       secao + "terminallogico=00000001\r\n", true, "0000000000012345", "00000001", 1, 1},
      {"collection switches read", "EMPR0001", "empr0001", Cnf(300, rd),
       secao + "terminallogico=00000001\r\ncoletalocalatendimento=0\r\ncoletatelefone=-2\r\n", true,
       "0000000000012345", "00000001", 0, -2},
      {"terminal of 9 cut to 8", "EMPR0001", "EMPR0001", Cnf(272, rd),
       secao + "terminallogico=000000019\r\n", true, "0000000000012345", "00000001", 1, 1},
      {"establishment of 20 cut to 16", "EMPR0001", "EMPR0001", Cnf(272, rd),
       "[EMPR0001]\r\nCodigoEstabelecimento=12345678901234567890\r\nTerminalLogico=00000001\r\n", true,
       "1234567890123456", "00000001", 1, 1},
      {"short .cnf with format 272", "EMPR0001", "EMPR0001", Cnf(272, rd, 20),
       secao + "terminallogico=00000001\r\n", true, "0000000000012345", "00000001", 1, 1},
      {"short .cnf with format 271", "EMPR0001", "EMPR0001", Cnf(271, rd, 20),
       secao + "terminallogico=00000001\r\n", false, "", "", 0, 0},
      {"one-byte .cnf", "EMPR0001", "EMPR0001", Bytes{0x10}, secao + "terminallogico=00000001\r\n",
       false, "", "", 0, 0},
      {"terminal of 7", "EMPR0001", "EMPR0001", Cnf(272, rd), secao + "terminallogico=TERM001\r\n",
       false, "", "", 0, 0},
      // The host's reply is matched by bit 41, which carries 8 decimal digits.
      {"terminal with letters", "EMPR0001", "EMPR0001", Cnf(272, rd), secao + "terminallogico=ABCD1234\r\n",
       false, "", "", 0, 0},
      {"terminal with a blank inside", "EMPR0001", "EMPR0001", Cnf(272, rd),
       secao + "terminallogico=1234 678\r\n", false, "", "", 0, 0},
      {"no establishment", "EMPR0001", "EMPR0001", Cnf(272, rd),
       "[empr0001]\r\nterminallogico=00000001\r\n", false, "", "", 0, 0},
      {"no section", "EMPR0001", "EMPR0001", Cnf(272, rd), "", false, "", "", 0, 0},
      {"no .cnf", "EMPR0001", "", Bytes{}, secao + "terminallogico=00000001\r\n", false, "", "", 0, 0},
      // The code becomes part of paths: these would open files outside the company's own.
      {"code climbing out", "../secre", "../secre", Cnf(272, rd),
       "[../secre]\r\ncodigoestabelecimento=1\r\nterminallogico=00000001\r\n", false, "", "", 0, 0},
      {"code with a folder", "cfg/EMPR", "cfg/EMPR", Cnf(272, rd),
       "[cfg/EMPR]\r\ncodigoestabelecimento=1\r\nterminallogico=00000001\r\n", false, "", "", 0, 0},
      {"code with a dot", "EMP.0001", "EMP.0001", Cnf(272, rd),
       "[EMP.0001]\r\ncodigoestabelecimento=1\r\nterminallogico=00000001\r\n", false, "", "", 0, 0},
      {"code with a blank", "EMP 0001", "EMP 0001", Cnf(272, rd),
       "[EMP 0001]\r\ncodigoestabelecimento=1\r\nterminallogico=00000001\r\n", false, "", "", 0, 0},
  };
  // Each case twice: the code of the request copy, and the code given (a host reply's record)
  // while the request copy names another company.
  for (const CasoCarga& c : casos) {
    for (const bool porCodigo : {false, true}) {
      SCOPED_TRACE(std::string(c.nome) + (porCodigo ? ", by code" : ", by request"));
      Recomeca();
      if (*c.arquivo) GravaCnf(c.arquivo, c.cnf);
      GravaKapIni(c.kapIni);
      Pedido(porCodigo ? "OUTRA001" : c.codigo);

      int indice = -1;
      ASSERT_EQ(porCodigo ? CarregaEmpresa(*ctx_, c.codigo, &indice) : CarregaEmpresa(*ctx_, &indice),
                c.carrega ? 1 : 0);
      const EstadoEmpresas& e = ctx_->empresas;
      if (!c.carrega) {
        EXPECT_EQ(e.quantidade, 0);
        EXPECT_EQ(e.tabela[0].cnf, nullptr);
        EXPECT_EQ(e.tabela[0].codigo[0], '\0');
        continue;
      }
      ASSERT_EQ(indice, 0);
      ASSERT_EQ(e.quantidade, 1);
      const RegEmpresa& r = e.tabela[0];
      EXPECT_STREQ(r.codigo, c.codigo);
      EXPECT_STREQ(r.estabelecimento, c.estabelecimento);
      EXPECT_STREQ(r.terminalLogico, c.terminal);
      EXPECT_EQ(r.coletaLocalAtendimento, c.coletaLocal);
      EXPECT_EQ(r.coletaTelefone, c.coletaTelefone);
      EXPECT_EQ(r.aberta, 0);  // AbrePdv opens it
      ASSERT_NE(r.cnf, nullptr);
      // The record holds the file's bytes and zeros after a short file.
      const size_t n = std::min(c.cnf.size(), cnf::kTamanho);
      EXPECT_EQ(Bytes(r.cnf, r.cnf + n), Bytes(c.cnf.begin(), c.cnf.begin() + static_cast<ptrdiff_t>(n)));
      EXPECT_TRUE(std::all_of(r.cnf + n, r.cnf + cnf::kTamanho, [](uint8_t b) { return b == 0; }));
    }
  }

  // A code given shorter than 8 characters is refused without reading past its end.
  Recomeca();
  GravaCnf("EMPR", Cnf(272, rd));
  GravaKapIni("[EMPR]\r\ncodigoestabelecimento=1\r\nterminallogico=00000001\r\n");
  int indice = -1;
  EXPECT_EQ(CarregaEmpresa(*ctx_, "EMPR", &indice), 0);
  EXPECT_EQ(CarregaEmpresa(*ctx_, nullptr, &indice), 0);
  EXPECT_EQ(ctx_->empresas.quantidade, 0);
}

// The router's end of the answer queue: the control message of a load arrives there.
class AbrePdvTest : public EmpresasTest {
 protected:
  void SetUp() override {
    EmpresasTest::SetUp();
    router_ = plat::MailslotCreate(kRouter, 16384);
    ASSERT_NE(router_, nullptr);
    inicializa_comunicacao_pdv();
  }
  void TearDown() override {
    FechaFilasPdv();
    plat::MailslotClose(router_);
    EmpresasTest::TearDown();
  }
  // The next message without its 2-byte routing prefix; empty when none came within 10 s.
  Bytes Mensagem() {
    uint8_t buf[2048];
    uint32_t lidos = 0;
    if (!plat::MailslotRead(router_, buf, sizeof buf, &lidos, kPrazoMs) || lidos < 2) return {};
    return Bytes(buf + 2, buf + lidos);
  }
  // Whether nothing more was written to the router. The module writes before its call
  // returns, so a mark the test writes now comes behind anything it wrote.
  bool NadaMais() {
    static constexpr uint8_t kMarca[] = {0xFF, 'F', 'I', 'M'};
    plat::MailslotWriter* w = plat::MailslotOpen(kRouter);
    uint32_t n = 0;
    const bool marcou = w && plat::MailslotWrite(w, kMarca, sizeof kMarca, &n);
    if (w) plat::MailslotWriterClose(w);
    if (!marcou) return false;
    uint8_t buf[2048];
    bool nada = true;
    while (plat::MailslotRead(router_, buf, sizeof buf, &n, kPrazoMs)) {
      if (n == sizeof kMarca && std::memcmp(buf, kMarca, n) == 0) return nada;
      nada = false;
    }
    return false;
  }
  static constexpr char kRouter[] = "\\\\.\\mailslot\\Zorev\\queues\\pdvrd.5s";
  static constexpr uint32_t kPrazoMs = 10'000;
  plat::Mailslot* router_ = nullptr;
};

TEST_F(AbrePdvTest, LoadsOnceSendsOneControlMessageAndMakesTheCompanyCurrent) {
  const char rd[4] = {'0', '3', '0', 0};
  GravaCnf("EMPR0001", Cnf(272, rd));
  GravaKapIni("[empr0001]\r\ncodigoestabelecimento=7\r\nterminallogico=00000001\r\n");
  Pedido("EMPR0001");

  int indice = -1;
  EXPECT_EQ(ProcuraEmpresa(*ctx_, "EMPR0001", &indice), 0);
  ASSERT_EQ(AbrePdv(*ctx_, &indice), 1);
  EXPECT_EQ(indice, 0);
  EXPECT_EQ(ProcuraEmpresa(*ctx_, "EMPR0001", &indice), 1);
  ASSERT_NE(EmpresaAtual(*ctx_), nullptr);
  EXPECT_STREQ(EmpresaAtual(*ctx_)->codigo, "EMPR0001");
  EXPECT_EQ(ctx_->empresas.cnfAtual, ctx_->empresas.tabela[0].cnf);
  Bytes controle(34, 0);
  controle[pdvmsg::kFuncao] = kFuncControleEmpresa;
  std::memcpy(&controle[pdvmsg::kEmpresa], "EMPR0001", 8);
  controle[pdvmsg::kTamanhoDados] = 4;
  std::memcpy(&controle[30], "3y2;", 4);
  EXPECT_EQ(Mensagem(), controle);

  // Loaded once: later changes to the files are not read again.
  GravaKapIni("[empr0001]\r\ncodigoestabelecimento=8\r\nterminallogico=00000002\r\n");
  LimpaEmpresaAtual(*ctx_);
  EXPECT_EQ(EmpresaAtual(*ctx_), nullptr);
  ASSERT_EQ(AbrePdv(*ctx_, &indice), 1);
  EXPECT_EQ(ctx_->empresas.quantidade, 1);
  EXPECT_STREQ(ctx_->empresas.tabela[0].terminalLogico, "00000001");
  EXPECT_TRUE(NadaMais());

  // A second company goes at the end; a company without configuration is not loaded.
  GravaCnf("EMPR0002", Cnf(272, rd));
  GravaKapIni("[empr0002]\r\ncodigoestabelecimento=9\r\nterminallogico=00000009\r\n");
  Pedido("EMPR0002");
  ASSERT_EQ(AbrePdv(*ctx_, &indice), 1);
  EXPECT_EQ(indice, 1);
  Pedido("EMPR0003");
  EXPECT_EQ(AbrePdv(*ctx_, &indice), 0);
  EXPECT_EQ(ctx_->empresas.quantidade, 2);
  EXPECT_EQ(ProcuraEmpresa(*ctx_, "EMPR0003", &indice), 0);
}

// A host reply may load a company that no terminal has opened yet: the first request from
// one of its terminals opens it, announces it once and makes it current.
TEST_F(AbrePdvTest, ACompanyLoadedButNotOpenIsOpenedAndAnnouncedOnce) {
  const char rd[4] = {'0', '3', '0', 0};
  GravaCnf("EMPR0001", Cnf(272, rd));
  GravaKapIni("[empr0001]\r\ncodigoestabelecimento=7\r\nterminallogico=00000001\r\n");
  int indice = -1;
  ASSERT_EQ(CarregaEmpresa(*ctx_, "EMPR0001", &indice), 1);
  ASSERT_EQ(ProcuraEmpresa(*ctx_, "EMPR0001", &indice), 2);
  EXPECT_TRUE(NadaMais());

  Pedido("EMPR0001");
  indice = -1;
  ASSERT_EQ(AbrePdv(*ctx_, &indice), 1);
  EXPECT_EQ(indice, 0);
  EXPECT_EQ(ctx_->empresas.quantidade, 1);
  EXPECT_EQ(ProcuraEmpresa(*ctx_, "EMPR0001", &indice), 1);
  ASSERT_NE(EmpresaAtual(*ctx_), nullptr);
  EXPECT_STREQ(EmpresaAtual(*ctx_)->codigo, "EMPR0001");
  const Bytes controle = Mensagem();
  ASSERT_EQ(controle.size(), 34u);
  EXPECT_EQ(controle[pdvmsg::kFuncao], kFuncControleEmpresa);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&controle[pdvmsg::kEmpresa]), 8), "EMPR0001");

  ASSERT_EQ(AbrePdv(*ctx_, &indice), 1);  // open now: not announced again
  EXPECT_TRUE(NadaMais());
}

TEST_F(EmpresasTest, TheCompanyAfterTheFirst2000GrowsTheTableTo3000) {
  const char rd[4] = {'0', '3', '0', 0};
  GravaCnf("EMPR2001", Cnf(272, rd));
  GravaKapIni("[empr2001]\r\ncodigoestabelecimento=1\r\nterminallogico=00002001\r\n");
  ASSERT_EQ(ctx_->empresas.capacidade, 2000);
  EnchePorFora(2000);
  Pedido("EMPR2001");

  int indice = -1;
  ASSERT_EQ(CarregaEmpresa(*ctx_, &indice), 1);
  const EstadoEmpresas& e = ctx_->empresas;
  EXPECT_EQ(indice, 2000);
  EXPECT_EQ(e.quantidade, 2001);
  EXPECT_EQ(e.capacidade, 3000);
  EXPECT_STREQ(e.tabela[0].codigo, "F0000000");  // earlier entries moved with the table
  EXPECT_STREQ(e.tabela[1999].codigo, "F0001999");
  EXPECT_EQ(e.tabela[2999].codigo[0], '\0');     // new room is zero
  EXPECT_EQ(Monitor(), std::vector<std::string>{"TabEmpresasAbertas: 3000"});
}

TEST_F(EmpresasTest, AFullTableThatCannotGrowIsCompacted) {
  const char rd[4] = {'0', '3', '0', 0};
  GravaCnf("EMPR0001", Cnf(272, rd));
  GravaKapIni("[empr0001]\r\ncodigoestabelecimento=1\r\nterminallogico=00000001\r\n");
  ctx_->empresas.capacidadeMaxima = 2000;
  EnchePorFora(2000);
  TornaEmpresaAtual(*ctx_, 5);
  Pedido("EMPR0001");

  // No company has a pending transaction: every entry is dropped, the current one too.
  int indice = -1;
  ASSERT_EQ(CarregaEmpresa(*ctx_, &indice), 1);
  EXPECT_EQ(indice, 0);
  EXPECT_EQ(ctx_->empresas.quantidade, 1);
  EXPECT_EQ(ctx_->empresas.capacidade, 2000);
  EXPECT_STREQ(ctx_->empresas.tabela[0].codigo, "EMPR0001");
  EXPECT_EQ(ctx_->empresas.tabela[1].codigo[0], '\0');
  EXPECT_EQ(EmpresaAtual(*ctx_), nullptr);
  EXPECT_EQ((Monitor()), (std::vector<std::string>{"Falta memoria TabEmpresasAbertas",
                                                   "Compactando tabela empresas..."}));
}

// ---- 'C' block ---------------------------------------------------------------------------------

class BlocoConfiguracaoTest : public EmpresasTest {};

TEST_F(BlocoConfiguracaoTest, TerminalAbertoCarriesTheCBlockOfTheFixture) {
  // Today 2024-12-15: rule "030" gives 2025-01-14, in the next year.
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 12, 15));
  const char rd[4] = {'0', '3', '0', 0};
  const Bytes fixture = Cnf(272, rd);
  GravaCnf("EMPR0001", fixture);
  GravaKapIni("[empr0001]\r\ncodigoestabelecimento=1\r\nterminallogico=00000001\r\n");
  Pedido("EMPR0001");
  pdvmsg::GravaU16(ctx_->requisicao + pdvmsg::kValor16, 0xBEEF);
  int indice = -1;
  ASSERT_EQ(AbrePdv(*ctx_, &indice), 1);

  uint16_t tamanho = 0;
  ASSERT_EQ(MontaRespostaTerminalAberto(*ctx_, indice, &tamanho), 1);
  ASSERT_EQ(tamanho, 130);
  const uint8_t* r = ctx_->resposta;
  Bytes cabecalho(ctx_->requisicao, ctx_->requisicao + 30);
  cabecalho[pdvmsg::kTipo] = 0;
  cabecalho[pdvmsg::kTamanhoDados] = 100;  // 15 + 2 + 83
  EXPECT_EQ(Bytes(r, r + 30), cabecalho);

  Bytes esperado = {16, 'D'};
  for (char ch : std::string("Terminal Aberto")) esperado.push_back(static_cast<uint8_t>(ch));
  esperado.push_back(82);
  esperado.push_back('C');
  Bytes dados(fixture.begin() + 28, fixture.begin() + 100);
  std::memcpy(&dados[48 - 28], "20250114", 8);
  esperado.insert(esperado.end(), dados.begin(), dados.end());
  for (int b : {0x2D, 0x00, 0x34, 0x12, 0x78, 0x56, int{'x'}, int{'y'}, int{'z'}}) esperado.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(Bytes(r + 30, r + tamanho), esperado);
  // The date is rewritten in the company's record as well.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctx_->empresas.tabela[0].cnf + 48), 8), "20250114");

  EXPECT_EQ(MontaRespostaTerminalAberto(*ctx_, 1, &tamanho), 0);  // no such entry
}

TEST_F(BlocoConfiguracaoTest, ValidityDateOfEachRule) {
  const struct {
    int ano;
    unsigned mes, dia;
    char regra[4];
    const char* data;
  } casos[] = {
      {2024, 12, 15, {'0', '3', '0', 0}, "20250114"},
      {2024, 12, 15, {'4', '0', '0', 0}, "20260119"},  // more than a year ahead
      {2024, 2, 29, {'3', '6', '5', 0}, "20250228"},
      {2024, 6, 1, {'0', '0', '0', 0}, "20240601"},
      {2024, 6, 1, {'1', 0, 0, 0}, "20240602"},
      {2024, 12, 15, {'0', '3', '0', '1'}, "20250301"},  // MMDD: next year when passed
      {2024, 12, 15, {'1', '2', '2', '0'}, "20241220"},
      {2024, 12, 15, {'x', 'x', 'x', 'x'}, "19990101"},  // not a date: kept
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.regra, 4) + " on " + std::to_string(c.ano * 10000 + c.mes * 100 + c.dia));
    plat::RemoveFakeClock();
    plat::InstallFakeClock(zorev::testing::NoonUtcNs(c.ano, c.mes, c.dia));
    Bytes registro = Cnf(272, c.regra);
    uint8_t bloco[kTamBlocoC + 1];
    std::memset(bloco, 0xEE, sizeof bloco);
    uint16_t tamanho = 0;
    MontaBlocoConfiguracao(registro.data(), bloco, &tamanho);
    EXPECT_EQ(tamanho, kTamBlocoC);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&registro[48]), 8), c.data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bloco + 2 + 20), 8), c.data);
    EXPECT_EQ(bloco[kTamBlocoC], 0xEE);
  }
}

}  // namespace
