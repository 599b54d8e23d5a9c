#include "module/transacao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basico/duravel.h"
#include "basico/monitor.h"
#include "module/montagem.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "module/pdvmsg.h"
#include "module/tests/modulo_fixture.h"
#include "txlog/espelho.h"
#include "txlog/log.h"

namespace {

using moduletest::Acumulo;
using moduletest::Area;
using moduletest::kAdm;

// ---- Validators ---------------------------------------------------------------------------------
using Validador = int (*)(CamposPdv&, DadosTransacao&, const char**, const char**);

struct CasoValida {
  const char* nome;
  Validador valida;
  std::string area;                                // the fields, as they arrive
  const char* recusa;                              // nullptr: accepted
  std::function<void(const DadosTransacao&)> confere;  // stored forms of an accepted request
};

TEST(Validacao, FieldRulesStoredFormsAndRefusals) {
  const std::string f = "42", cpf = "12345678901", senha = "ABCDEF0123456789ZZ";
  const CasoValida casos[] = {
      // Registration: employee code, CPF, telephone.
      {"registration", ValidaCadastro, Area({"7", "123", "1187654321"}), nullptr,
       [](const DadosTransacao& d) {
         EXPECT_STREQ(d.codFuncionario, "0007");
         EXPECT_STREQ(d.cpf, "00000000123");
         EXPECT_STREQ(d.telefone, "11987654321");  // the 9 after the area code
       }},
      {"telephone of 11 unchanged", ValidaCadastro, Area({f, cpf, "21912345678"}), nullptr,
       [](const DadosTransacao& d) { EXPECT_STREQ(d.telefone, "21912345678"); }},
      {"empty telephone", ValidaCadastro, Area({f, cpf, ""}), nullptr,
       [](const DadosTransacao& d) { EXPECT_STREQ(d.telefone, "00000000000"); }},
      {"telephone missing at the end", ValidaCadastro, Area({f, cpf}), nullptr,
       [](const DadosTransacao& d) { EXPECT_STREQ(d.telefone, "00000000000"); }},
      {"telephone of 9", ValidaCadastro, Area({f, cpf, "119876543"}), "Telefone invalido", nullptr},
      {"telephone of 12", ValidaCadastro, Area({f, cpf, "119876543210"}), "Telefone invalido", nullptr},
      {"telephone without its NUL", ValidaCadastro, Area({f, cpf}) + "11987654321", "Telefone invalido", nullptr},
      {"empty employee code", ValidaCadastro, Area({"", cpf, ""}), "Cod func invalido", nullptr},
      {"employee code of 4", ValidaCadastro, Area({"1234", cpf, ""}), "Cod func invalido", nullptr},
      {"employee code not digits", ValidaCadastro, Area({"-1", cpf, ""}), "Cod func invalido", nullptr},
      {"empty CPF", ValidaCadastro, Area({f, "", ""}), "CPF invalido", nullptr},
      {"CPF of 12", ValidaCadastro, Area({f, "123456789012", ""}), "CPF invalido", nullptr},
      {"CPF not digits", ValidaCadastro, Area({f, "123.456.789", ""}), "CPF invalido", nullptr},
      {"nothing at all", ValidaCadastro, "", "Cod func invalido", nullptr},

      // Accumulation: ..., value, place.
      {"accumulation", ValidaAcumulo, Area({f, cpf, "", "150", "3"}), nullptr,
       [](const DadosTransacao& d) {
         EXPECT_STREQ(d.valor, "000000000150");
         EXPECT_EQ(d.local, '3');
       }},
      {"empty place", ValidaAcumulo, Area({f, cpf, "", "1", ""}), nullptr,
       [](const DadosTransacao& d) { EXPECT_EQ(d.local, '0'); }},
      {"value of 12 digits", ValidaAcumulo, Area({f, cpf, "", "999999999999", "0"}), nullptr,
       [](const DadosTransacao& d) { EXPECT_STREQ(d.valor, "999999999999"); }},
      {"place 4", ValidaAcumulo, Area({f, cpf, "", "150", "4"}), "Local invalido", nullptr},
      {"place below '0'", ValidaAcumulo, Area({f, cpf, "", "150", "/"}), "Local invalido", nullptr},
      {"place of 2", ValidaAcumulo, Area({f, cpf, "", "150", "01"}), "Local invalido", nullptr},
      {"value zero", ValidaAcumulo, Area({f, cpf, "", "000", "1"}), "Valor invalido", nullptr},
      {"negative value", ValidaAcumulo, Area({f, cpf, "", "-150", "1"}), "Valor invalido", nullptr},
      {"value with a letter", ValidaAcumulo, Area({f, cpf, "", "15x", "1"}), "Valor invalido", nullptr},
      {"value of 13", ValidaAcumulo, Area({f, cpf, "", "1234567890123", "1"}), "Valor invalido", nullptr},
      {"empty value", ValidaAcumulo, Area({f, cpf, "", "", "1"}), "Valor invalido", nullptr},

      // Reversal: employee code, CPF, value, programme code, password.
      {"reversal", ValidaEstorno, Area({f, cpf, "150", "987654", senha}), nullptr,
       [](const DadosTransacao& d) {
         EXPECT_STREQ(d.codPrograma, "000000987654");
         EXPECT_STREQ(d.senha, "ABCDEF0123456789ZZ");
       }},
      {"programme zero", ValidaEstorno, Area({f, cpf, "150", "0", senha}), "Cod Galvora invalido", nullptr},
      {"programme with a sign", ValidaEstorno, Area({f, cpf, "150", "+5", senha}), "Cod Galvora invalido", nullptr},
      {"programme of 13", ValidaEstorno, Area({f, cpf, "150", "1234567890123", senha}), "Cod Galvora invalido",
       nullptr},
      {"password of 17", ValidaEstorno, Area({f, cpf, "150", "1", senha.substr(1)}), "Senha invalida", nullptr},
      {"password of 19", ValidaEstorno, Area({f, cpf, "150", "1", senha + "9"}), "Senha invalida", nullptr},
      {"password missing", ValidaEstorno, Area({f, cpf, "150", "1"}), "Senha invalida", nullptr},

      // Redemption: employee code, CPF, password, item count, then the pairs.
      {"redemption of two items", ValidaResgate, Area({f, cpf, senha, "2", "3", "1234", "10", "5"}), nullptr,
       [](const DadosTransacao& d) {
         EXPECT_STREQ(d.qtdItens, "02");
         EXPECT_STREQ(d.listaItensResgate, "031234100005");
       }},
      {"fewer pairs than the count", ValidaResgate, Area({f, cpf, senha, "2", "1", "1234"}), "Lista itens invalida",
       nullptr},
      {"count zero", ValidaResgate, Area({f, cpf, senha, "00"}), "Qtd itens invalida", nullptr},
      {"count of 3 digits", ValidaResgate, Area({f, cpf, senha, "100"}), "Qtd itens invalida", nullptr},
      {"count not digits", ValidaResgate, Area({f, cpf, senha, "x1"}), "Qtd itens invalida", nullptr},
      {"quantity zero", ValidaResgate, Area({f, cpf, senha, "1", "0", "1234"}), "Qtd do item invalida", nullptr},
      {"quantity of 3", ValidaResgate, Area({f, cpf, senha, "1", "100", "1234"}), "Qtd do item invalida", nullptr},
      {"item code of 5", ValidaResgate, Area({f, cpf, senha, "1", "1", "12345"}), "Codigo item invalido", nullptr},
      {"item code negative", ValidaResgate, Area({f, cpf, senha, "1", "1", "-12"}), "Codigo item invalido", nullptr},
      {"item code missing", ValidaResgate, Area({f, cpf, senha, "1", "1"}), "Codigo item invalido", nullptr},
      {"redemption password of 17", ValidaResgate, Area({f, cpf, senha.substr(1), "1"}), "Senha invalida", nullptr},
  };
  for (const CasoValida& c : casos) {
    SCOPED_TRACE(c.nome);
    auto d = std::make_unique<DadosTransacao>();
    CamposPdv campos{c.area.data(), c.area.data() + c.area.size()};
    const char* texto = nullptr;
    const char* codigo = nullptr;
    const int r = c.valida(campos, *d, &texto, &codigo);
    if (c.recusa == nullptr) {
      ASSERT_EQ(r, 1) << texto;
      if (c.confere) c.confere(*d);
    } else {
      EXPECT_EQ(r, 0);
      ASSERT_NE(texto, nullptr);
      EXPECT_STREQ(texto, c.recusa);
      EXPECT_STREQ(codigo, "S4");
    }
  }
}

TEST(Validacao, NinetyNineItemsFillTheList) {
  std::vector<std::string> campos = {"1", "1", "ABCDEF0123456789ZZ", "99"};
  for (int i = 1; i <= 99; ++i) {
    campos.push_back("99");
    campos.push_back(std::to_string(i));
  }
  const std::string area = Area(campos);
  DadosTransacao d{};
  CamposPdv c{area.data(), area.data() + area.size()};
  const char* texto = nullptr;
  const char* codigo = nullptr;
  ASSERT_EQ(ValidaResgate(c, d, &texto, &codigo), 1);
  EXPECT_EQ(std::strlen(d.listaItensResgate), 99 * kTamItemResgate);
  EXPECT_EQ(std::string(d.listaItensResgate + 98 * 6), "990099");
}

TEST(DadosAdm, StoresTheFieldsItCanParse) {
  struct Caso {
    const char* texto;
    const char* f1;
    const char* f2;
    const char* f3;
    const char* f5;
    const char* f6;
  } casos[] = {
      {"Adm:12345678;123456;ABC;", "12345678", "123456", "ABC", "", ""},
      {"Adm:12345678;123456;ABC", "12345678", "123456", "", "", ""},  // no ';' after the third
      {"Adm:1234567;123456;ABC;", "", "", "", "", ""},                  // first field of 7
      {"Adm:12345678;12345;ABC;", "12345678", "", "", "", ""},          // second of 5
      {"Adm:12345678;123456;;x;OPERADOR;SEXTO", "12345678", "123456", "", "OPERADOR", "SEXTO"},
      {"Adm:12345678;123456;1234567890123;x;y;", "12345678", "123456", "", "", ""},  // third of 13
      {"Adm:12345678;123456;A;anything at all;123456789012345678901;", "12345678", "123456", "A", "", ""},
      {"Adm:12345678;123456;A;;12345678901234567890;123456789012345678901", "12345678", "123456", "A",
       "12345678901234567890", ""},
      {"adm:12345678;123456;", "", "", "", "", ""},  // the tag is compared exactly
      {"Adm:1234567", "", "", "", "", ""},           // shorter than 11
      {"", "", "", "", "", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    char s[5][21] = {};
    AnalisaDadosAdm(c.texto, s[0], s[1], s[2], s[3], s[4]);
    EXPECT_STREQ(s[0], c.f1);
    EXPECT_STREQ(s[1], c.f2);
    EXPECT_STREQ(s[2], c.f3);
    EXPECT_STREQ(s[3], c.f5);
    EXPECT_STREQ(s[4], c.f6);
  }
  AnalisaDadosAdm(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  AnalisaDadosAdm("Adm:12345678;123456;A;x;B;C", nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(TextoErroInterno, EveryBuilderResult) {
  struct Caso {
    int codigo;
    const char* texto;
    const char* codigo2;
  } casos[] = {
      {2, "Trn. Indefinida", "S2"},   {3, "Campo Indefinido", "V1"},  {5, "Dados Inconsist.", "S7"},
      {6, "Tamanho Invalido", "S6"},  {9, "DOC inexistente", "S3"},   {10, "Dados Invalidos", "S4"},
      {11, "Senha  Invalida", "S8"},  {12, "Estabel. Indefin", "V2"}, {13, "CPF/CGC invalido", "V3"},
      {14, "Aprovado        ", "00"}, {16, "Cartao vencido  ", "V6"}, {17, "EXCEDE PARCELAS ", "E1"},
      {1, "ERRO", "FF"},              {4, "ERRO", "FF"},              {-1, "ERRO", "FF"},
  };
  for (const Caso& c : casos) {
    const char* texto = nullptr;
    const char* codigo2 = nullptr;
    TextoErroInterno(c.codigo, &texto, &codigo2);
    EXPECT_STREQ(texto, c.texto) << c.codigo;
    EXPECT_STREQ(codigo2, c.codigo2) << c.codigo;
  }
}

// ---- The request through the module ------------------------------------------------------------
// A company configured with a defined log.
class TransacaoTest : public moduletest::ModuloTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Loja(KapIni("12345"))); }

  static std::string KapIni(const char* estabelecimento) {
    return std::string("[EMPR0001]\r\nCodigoEstabelecimento=") + estabelecimento +
           "\r\nTerminalLogico=00000001\r\nColetaLocalAtendimento=3\r\nColetaTelefone=0\r\n";
  }

  // A transaction request (type 0x01, function 0xF0) whose header declares `declarado` data
  // bytes (default: all of them).
  static std::vector<uint8_t> Pedido(const std::string& dados, int declarado = -1,
                                     const char* empresa = "EMPR0001") {
    return moduletest::MontaPedido(dados,
                                   {.empresa = empresa, .byte15 = 0x41, .valor16 = 0xBEEF, .declarado = declarado});
  }

  // Checks a generic answer: code, 'D' text and the 2-character code at the head of 'H'.
  static void ConfereResposta(const std::vector<uint8_t>& r, uint8_t codigo, const std::string& texto,
                              const char* codigo2) {
    ASSERT_GE(r.size(), pdvmsg::kTamanhoCabecalho + 2 + texto.size() + 87);
    EXPECT_EQ(r[pdvmsg::kTipo], codigo);
    EXPECT_EQ(pdvmsg::LeU16(&r[pdvmsg::kRota]), 0x1234);
    EXPECT_EQ(pdvmsg::LeU16(&r[pdvmsg::kValor16]), 0xBEEF);
    const uint8_t* b = r.data() + pdvmsg::kTamanhoCabecalho;
    EXPECT_EQ(b[1], 'D');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 2), b[0] - 1u), texto);
    const uint8_t* h = b + 2 + texto.size();
    EXPECT_EQ(h[1], 'H');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 2), 2), codigo2);
  }

  bool ArquivoLog() const { return drive_.Exists("/zorev/log/LOG_0307.kap"); }
};

TEST_F(TransacaoTest, ImmediateAnswersOfTheFailureTable) {
  const std::string senha = "ABCDEF0123456789ZZ";
  struct Caso {
    const char* nome;
    std::vector<uint8_t> pedido;
    uint8_t codigo;
    const char* texto;
    const char* codigo2;
  } casos[] = {
      {"company not configured", Pedido(Acumulo(), -1, "EMPR0002"), 255, "Nao existe conf.", "S5"},
      {"no data", Pedido(""), 255, "(R)Dados invalidos", "FF"},
      {"data ends in string 0", Pedido(Area({"x"})), 255, "(R)Dados invalidos", "FF"},
      {"string 0 without NUL", Pedido("abc"), 255, "(R)Dados invalidos", "FF"},
      {"data ends in string 1", Pedido(Area({"", kAdm})), 255, "(A)Dados invalidos", "FF"},
      {"string 1 without NUL", Pedido(Area({""}) + "Adm:"), 255, "(A)Dados invalidos", "FF"},
      {"type 0", Pedido(Area({"", kAdm, "0"})), 255, "(D)Transacao invalida", "FF"},
      {"type 5", Pedido(Area({"", kAdm, "5", "1"})), 255, "(D)Transacao invalida", "FF"},
      {"type 22", Pedido(Area({"", kAdm, "22"})), 255, "(D)Transacao invalida", "FF"},
      {"type -2", Pedido(Area({"", kAdm, "-2"})), 255, "(D)Transacao invalida", "FF"},
      {"type in letters", Pedido(Area({"", kAdm, "XX"})), 255, "(D)Transacao invalida", "FF"},
      {"type 258 is not type 2", Pedido(Area({"", kAdm, "258", "1"})), 255, "(D)Transacao invalida", "FF"},
      {"type without NUL", Pedido(Area({"", kAdm}) + "2"), 255, "(D)Transacao invalida", "FF"},
      {"field refused", Pedido(Acumulo("000")), 255, "Valor invalido", "S4"},
      {"non-digit value", Pedido(Acumulo("-150")), 255, "Valor invalido", "S4"},
      {"redemption list short", Pedido(Area({"", kAdm, "4", "1", "1", senha, "2", "1", "1"})), 255,
       "Lista itens invalida", "S4"},
      {"declared length cuts the fields", Pedido(Acumulo(), static_cast<int>(Area({"", kAdm, "2", "42"}).size())),
       255, "CPF invalido", "S4"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Trata(c.pedido);
    ConfereResposta(Resposta(), c.codigo, c.texto, c.codigo2);
  }
  EXPECT_FALSE(ArquivoLog());  // no refusal appends a record
}

TEST_F(TransacaoTest, AcceptedAccumulationIsLoggedInState1WithoutAnswer) {
  Trata(Pedido(Acumulo()));
  EXPECT_TRUE(SemResposta());  // the answer comes from the host or the time-out

  RegistroLog r{};
  ASSERT_EQ(LeLog("EMPR0001", &r, nullptr, "070001", nullptr), 0);
  EXPECT_STREQ(r.identPdv, "PDV00001");
  EXPECT_EQ(std::string(r.rotaResposta, 3), "007");
  EXPECT_STREQ(r.nsu, "070001");
  EXPECT_EQ(r.estado, kEstadoAguardaHost);
  EXPECT_EQ(r.tipo, kTipoAcumuloPontos);
  EXPECT_STREQ(r.codProcessamento, "600000");
  EXPECT_STREQ(r.mmdd, "0307");
  EXPECT_STREQ(r.ano, "2024");
  EXPECT_EQ(std::strlen(r.hora), 6u);
  EXPECT_STREQ(r.valor, "000000001500");
  EXPECT_EQ(r.rede, 208);
  EXPECT_EQ(r.sequenciaPdv, 0x41);
  EXPECT_STREQ(r.estabelecimento, "0000000000012345");
  EXPECT_STREQ(r.empresa, "EMPR0001");
  EXPECT_STREQ(r.codigoFixo, "0986");
  EXPECT_STREQ(r.terminalLogico, "00000001");
  EXPECT_EQ(pdvmsg::LeU16(r.palavraCabecalho), 0x1234);
  EXPECT_STREQ(r.cpf, "12345678901");
  EXPECT_STREQ(r.telefone, "11987654321");
  EXPECT_EQ(r.local, '2');
  EXPECT_STREQ(r.codFuncionario, "0042");
  EXPECT_STREQ(r.dadosOperador[0], "12345678");
  EXPECT_STREQ(r.dadosOperador[1], "654321");
  EXPECT_STREQ(r.dadosOperador[2], "CAIXA 3");
  EXPECT_STREQ(r.dadosOperador[3], "OPER");
  for (uint8_t b : r.reservado) ASSERT_EQ(b, 0);
  EXPECT_EQ(ctx_->empresas.tabela[ctx_->empresas.indiceAtual].rota, 0x1234);
  // The message went out and was wiped; the password never stays in the work area.
  EXPECT_EQ(ctx_->montagem.mensagem[0], 0);
  EXPECT_EQ(ctx_->transacao.dados.senha[0], '\0');
}

TEST_F(TransacaoTest, AppendFillsThePlaceholdersOfTheHostMessage) {
  // The request as far as the build: company current, record prepared, values validated.
  std::vector<uint8_t> m = Pedido(Acumulo());
  std::memcpy(ctx_->requisicao, m.data(), m.size());
  ctx_->tamanhoRequisicao = static_cast<uint16_t>(m.size());
  int indice = -1;
  ASSERT_EQ(AbrePdv(*ctx_, &indice), 1);
  TornaEmpresaAtual(*ctx_, indice);
  PreparaRegistroLog(*ctx_);
  ctx_->registro.tipo = 1;
  DadosTransacao& d = ctx_->transacao.dados;
  d.tipo = 1;
  std::strcpy(d.codFuncionario, "0042");
  std::strcpy(d.cpf, "12345678901");
  std::strcpy(d.telefone, "11987654321");
  uint8_t tipo = 1;
  ASSERT_EQ(MontaMsgHost(*ctx_, 0, &tipo, ctx_->montagem.mensagem), 0);
  const PosicoesLog pos = ctx_->transacao.posicoes;
  // Bits 3 and 7 come first: 16 + 3 + 5.
  ASSERT_EQ(pos.nsu, 24);
  ASSERT_EQ(pos.hora, 27);
  ASSERT_EQ(pos.data, 30);

  ASSERT_EQ(AnexaRegistroLog(*ctx_), 0);
  const RegistroLog& r = ctx_->registro;
  EXPECT_STREQ(r.nsu, "070001");
  EXPECT_STREQ(r.mmdd, "0307");
  const uint8_t* msg = ctx_->montagem.mensagem;
  auto digitos = [](const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {static_cast<char>('0' + (p[i] >> 4)), static_cast<char>('0' + (p[i] & 15))};
    return s;
  };
  EXPECT_EQ(digitos(msg + pos.nsu, 3), "070001");
  EXPECT_EQ(digitos(msg + pos.hora, 3), std::string(r.hora));
  EXPECT_EQ(digitos(msg + pos.data, 2), "0307");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg + pos.data + 2), 8), "00000001");  // bit 41 follows untouched
}

TEST_F(TransacaoTest, ServiceUnavailableWhenTheLogOrThePendingTableRefuses) {
  // A full pending table refuses before anything is appended: no orphan record, no NSU spent.
  ctx_->pendentes.quantidade = kLimitePendentes;
  Trata(Pedido(Acumulo()));
  ConfereResposta(Resposta(), 131, "Servico indisp.", "S0");
  EXPECT_FALSE(ArquivoLog());
  ctx_->pendentes.quantidade = 0;

  // A log that is not defined refuses the append.
  EncerraLog();
  Trata(Pedido(Acumulo()));
  ConfereResposta(Resposta(), 131, "Servico indisp.", "S0");
  EXPECT_FALSE(ArquivoLog());
}

// The records ahead of the host request cannot be flushed (the disk reports an error): the
// request ends as one whose append failed. The terminal hears "Servico indisp.", the host
// nothing, no pending entry is left to time out, and the operator is told; once the disk
// works again the next request goes to the host.
bool FlushFalha(plat::File*) { return plat::FailErrno(EIO); }

TEST_F(TransacaoTest, FailedFlushAnswersServiceUnavailableAndTellsTheHostNothing) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  DefineFlushArquivo(FlushFalha);
  Trata(Pedido(Acumulo()));
  DefineFlushArquivo(nullptr);
  ConfereResposta(Resposta(), 131, "Servico indisp.", "S0");
  EXPECT_TRUE(Quadros().empty());
  int indice = -1;
  EXPECT_EQ(ProcuraPendente(*ctx_, 2, "070001", "00000001", &indice), 0);
  const std::string monitor = drive_.ReadFile("/zorev/tmp/arq_0000.msg");
  ASSERT_GT(monitor.size(), 8u);
  EXPECT_EQ(std::string(monitor.c_str() + 8).rfind("Erro na gravacao da Log [1] - Erro: ", 0), 0u) << monitor.c_str() + 8;

  Trata(Pedido(Acumulo()));
  EXPECT_TRUE(SemResposta());
  const std::vector<moduletest::Bytes> quadros = Quadros();
  ASSERT_EQ(quadros.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(quadros[0].data() + 1), 8), "00070002");
}

// Texts of the monitor messages spooled so far.
std::vector<std::string> MensagensMonitor(const zorev::testing::TempDrive& drive) {
  std::vector<std::string> textos;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(drive.Real("/zorev/tmp"), ec)) {
    const std::string m = drive.ReadFile("/zorev/tmp/" + e.path().filename().string());
    if (m.size() == 264) textos.emplace_back(m.c_str() + 8);
  }
  return textos;
}

bool FlushDiscoCheio(plat::File*) { return plat::FailErrno(ENOSPC); }

// A request lost to a failed flush leaves its record closed as a time-out closes it (state 5,
// field 127 empty): the listing shows nothing waiting for the host, and the next start's sweep
// sends no undo for a transaction the host never saw. The operator hears of the failure once
// a minute for each kind, not once a request.
TEST_F(TransacaoTest, FailedFlushClosesTheRecordAsATimeOutAndTellsTheMonitorOnce) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  EsqueceMsgMonitorPorMinuto();
  const struct {
    FlushArquivo flush;
    const char* nsu;
  } casos[] = {{FlushFalha, "070001"}, {FlushFalha, "070002"}, {FlushDiscoCheio, "070003"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nsu);
    DefineFlushArquivo(c.flush);
    Trata(Pedido(Acumulo()));
    DefineFlushArquivo(nullptr);
    ConfereResposta(Resposta(), 131, "Servico indisp.", "S0");
    RegistroLog r{};
    ASSERT_EQ(LeLog("EMPR0001", &r, nullptr, c.nsu, "0307"), 0);
    EXPECT_EQ(r.estado, kEstadoDesfeitoTempo);
    EXPECT_EQ(std::string(r.campo127, sizeof r.campo127), std::string(sizeof r.campo127, '\0'));
    EXPECT_EQ(std::string(r.codResposta, sizeof r.codResposta), std::string(sizeof r.codResposta, '\0'));
  }
  EXPECT_TRUE(Quadros().empty());
  std::vector<std::string> monitor = MensagensMonitor(drive_);
  std::sort(monitor.begin(), monitor.end());
  EXPECT_EQ(monitor, (std::vector<std::string>{"Erro na gravacao da Log [1] - Erro: 1001",
                                               "Erro na gravacao da Log [1] - Erro: 28"}));

  // The next start's sweep finds nothing to undo.
  ASSERT_EQ(KS_MutexCreate(&ctx_->mutexModulo, nullptr), KS_OK);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(IniciaTrataTodoLog(*ctx_));
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ctx_->varredura.fase.load() != kVarreduraTerminada && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ctx_->varredura.fase.load(), kVarreduraTerminada);
  EXPECT_EQ(ctx_->pendentes.quantidade, 0);
  for (const auto& c : casos) {
    RegistroLog r{};
    ASSERT_EQ(LeLog("EMPR0001", &r, nullptr, c.nsu, "0307"), 0);
    EXPECT_EQ(r.estado, kEstadoDesfeitoTempo) << c.nsu;
  }
  KS_MutexDestroy(&ctx_->mutexModulo);
}

// The log's disk is full: every request is answered "Servico indisp."; the monitor hears
// of it with the code of a full disk, once a minute (monotonic clock), never once a request.
TEST_F(TransacaoTest, AFullLogDiskReachesTheMonitorOnceAMinuteAsDiskFull) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  EsqueceMsgMonitorPorMinuto();
  Trata(Pedido(Acumulo()));  // the day's file is made
  ASSERT_EQ(Quadros().size(), 1u);
  EXPECT_TRUE(SemResposta());
  LimpaPendentes(*ctx_);  // the terminal may ask again

  plat::FailNextWrites(1'000'000, ENOSPC, "/zorev/log");
  for (int i = 0; i < 3; ++i) {
    Trata(Pedido(Acumulo()));
    ConfereResposta(Resposta(), 131, "Servico indisp.", "S0");
  }
  const std::vector<std::string> umaVez{"Erro na gravacao da Log [1] - Erro: 28"};
  EXPECT_EQ(MensagensMonitor(drive_), umaVez);
  plat::AdvanceFakeClock(60'000'000'000LL);
  Trata(Pedido(Acumulo()));
  ConfereResposta(Resposta(), 131, "Servico indisp.", "S0");
  plat::FailNextWrites(0, 0);
  EXPECT_EQ(MensagensMonitor(drive_), std::vector<std::string>(2, umaVez[0]));
  EXPECT_TRUE(Quadros().empty());

  Trata(Pedido(Acumulo()));  // space again: the next NSU goes to the host
  const std::vector<moduletest::Bytes> quadros = Quadros();
  ASSERT_EQ(quadros.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(quadros[0].data() + 1), 8), "00070002");
}

// The export mirror's disk is full: a request goes to the host without anyone waiting for the
// mirror (fake time stands still), and the main loop's pass writes its mirror record once the
// disk takes it again.
TEST_F(TransacaoTest, AFullMirrorDiskHoldsNoRequestUp) {
  EncerraEspelho();  // the switch is read once per process
  drive_.WriteFile("/zorev/config/zorev.ini", "[EspelhoLog]\r\nGeraEspelhoLog=1\r\n");
  std::filesystem::create_directories(drive_.Real(kDirEspelho));
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  plat::FailNextWrites(1'000'000, ENOSPC, kDirEspelho);
  const int64_t antes = plat::MonotonicMs();
  Trata(Pedido(Acumulo()));
  EXPECT_EQ(plat::MonotonicMs(), antes);
  EXPECT_EQ(Quadros().size(), 1u);
  EXPECT_EQ(drive_.ReadFile("/zorev/espelho.log/20240307.log"), "");
  plat::FailNextWrites(0, 0);
  PassoLacoPrincipal(*ctx_);
  const std::string espelho = drive_.ReadFile("/zorev/espelho.log/20240307.log");
  ASSERT_EQ(espelho.size(), sizeof(CabecalhoEspelho) + kTamRegistroLog);
  const std::string log = drive_.ReadFile("/zorev/log/LOG_0307.kap");
  EXPECT_EQ(espelho.substr(sizeof(CabecalhoEspelho)), log.substr(kTamRegistroLog));
  EncerraEspelho();
}

// The day's file is made but its folder cannot be synced (no descriptor left for it): its name
// could vanish with a power cut, so the request ends as one whose append failed, with no
// record, no NSU spent and nothing for the host; so does the next one while the open that
// finds the file cannot sync the folder. Once it can, the day's first NSU goes out.
TEST_F(TransacaoTest, DayFileWhoseFolderCannotBeSyncedAnswersServiceUnavailable) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  for (int err : {EMFILE, EIO}) {
    plat::FailNextFolderSyncs(1, err, "/zorev/log");
    Trata(Pedido(Acumulo()));
    ConfereResposta(Resposta(), 131, "Servico indisp.", "S0");
    EXPECT_TRUE(Quadros().empty()) << err;  // the answer above ended the request
    EXPECT_EQ(drive_.ReadFile("/zorev/log/LOG_0307.kap").size(), kTamRegistroLog) << err;  // the header alone
    int indice = -1;
    EXPECT_EQ(ProcuraPendente(*ctx_, 2, "070001", "00000001", &indice), 0) << err;
  }
  Trata(Pedido(Acumulo()));
  EXPECT_TRUE(SemResposta());
  const std::vector<moduletest::Bytes> quadros = Quadros();
  ASSERT_EQ(quadros.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(quadros[0].data() + 1), 8), "00070001");
}

TEST_F(TransacaoTest, HostMessageNotBuiltAnswersItsText) {
  // An establishment code that cannot be packed for the host.
  Kap(KapIni("12A45"));
  testing::internal::CaptureStdout();
  Trata(Pedido(Acumulo()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("DADOS INCONSISTENTES"), std::string::npos);
  ConfereResposta(Resposta(), 255, "Dados Inconsist.", "S7");
  EXPECT_FALSE(ArquivoLog());
}

TEST_F(TransacaoTest, Type21AnswersCollectionSettingsAndKeyField) {
  for (const char* tipo : {"21", " 21"}) {
    SCOPED_TRACE(tipo);
    Trata(Pedido(Area({"", kAdm, tipo})));
    const std::vector<uint8_t> r = Resposta();
    const std::string texto = "LOCAL:3;TEL:0;";
    ASSERT_EQ(r.size(), pdvmsg::kTamanhoCabecalho + 2 + texto.size() + 2 + 20);
    EXPECT_EQ(r[pdvmsg::kTipo], 0);
    EXPECT_EQ(r[pdvmsg::kFuncao], kFuncTransacao);
    EXPECT_EQ(pdvmsg::LeU16(&r[pdvmsg::kTamanhoDados]), 2 + texto.size() + 2 + 20);
    const std::string dados(r.begin() + pdvmsg::kTamanhoCabecalho, r.end());
    // Keys are off in this process: the key field is "99" and 18 '0'.
    EXPECT_EQ(dados, std::string(1, static_cast<char>(texto.size() + 1)) + "5" + texto + "\x15" "3" +
                         "99000000000000000000");
  }
  EXPECT_FALSE(ArquivoLog());
}

TEST_F(TransacaoTest, HostileRequestsAreRefusedWithoutReadingPastThem) {
  const std::string valido = Area({"", kAdm, "3", "42", "12345678901", "150", "987654", "ABCDEF0123456789ZZ"});
  // Every truncation of a valid reversal, with its length declared or not.
  for (size_t n = 0; n < valido.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string parte = valido.substr(0, n);
    Trata(Pedido(parte));
    auto r = Resposta();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[pdvmsg::kTipo], 255);
    Trata(Pedido(valido, static_cast<int>(n)));
    r = Resposta();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[pdvmsg::kTipo], 255);
  }
  // A declared length far beyond the message; a request copy full of bytes without a NUL.
  Trata(Pedido(Area({"", kAdm}) + "2", 60000));
  ConfereResposta(Resposta(), 255, "(D)Transacao invalida", "FF");
  Trata(Pedido(std::string(kTamanhoMsgPdv - pdvmsg::kTamanhoCabecalho, 'A'), 65535));
  ConfereResposta(Resposta(), 255, "(R)Dados invalidos", "FF");
  std::string lixo;
  for (size_t i = 0; i < kTamanhoMsgPdv - pdvmsg::kTamanhoCabecalho; ++i) lixo += static_cast<char>(i * 37 % 256);
  Trata(Pedido(lixo));
  EXPECT_FALSE(Resposta().empty());
  EXPECT_FALSE(ArquivoLog());
}

}  // namespace

// The road of each kind up to the host: the record, the pending entry and the frame at a
// driver played by the test; type 21 stays local.
TEST_F(TransacaoTest, EachKindReachesTheLogThePendingTableAndTheDriver) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  const std::string senha = "ABCDEF0123456789ZZ";
  struct Caso {
    const char* nome;
    std::string dados;
    uint8_t tipo;
    uint8_t tipoMsg[2];  // packed BCD of the host message type
  } casos[] = {
      {"registration", Area({"", kAdm, "1", "42", "12345678901", "1187654321"}), kTipoCadastroConsumidor, {0x02, 0x00}},
      {"accumulation", Acumulo(), kTipoAcumuloPontos, {0x02, 0x00}},
      {"reversal", Area({"", kAdm, "3", "42", "12345678901", "150", "1", senha}), kTipoEstornoPontos, {0x04, 0x00}},
      {"redemption", Area({"", kAdm, "4", "42", "12345678901", senha, "1", "3", "1234"}), kTipoResgatePontos,
       {0x02, 0x00}},
  };
  int seq = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    LimpaPendentes(*ctx_);
    Trata(Pedido(c.dados));
    char nsu[7];
    std::snprintf(nsu, sizeof nsu, "07%04d", ++seq);

    RegistroLog r{};
    ASSERT_EQ(LeLog("EMPR0001", &r, nullptr, nsu, nullptr), 0);
    EXPECT_EQ(r.estado, kEstadoAguardaHost);
    EXPECT_EQ(r.tipo, c.tipo);

    int indice = -1;
    ASSERT_EQ(ProcuraPendente(*ctx_, 1, "PDV00001", "EMPR0001", &indice), 1);
    EXPECT_EQ(TipoRequisicaoPendente(*ctx_, indice), c.tipo);

    uint8_t quadro[4096];
    uint32_t lidos = 0;
    ASSERT_TRUE(plat::MailslotRead(driver_, quadro, sizeof quadro, &lidos, moduletest::kPrazoMs));
    ASSERT_GT(lidos, 9u + 8u);
    EXPECT_EQ(quadro[0], 0);  // plain frame
    EXPECT_EQ(std::string(reinterpret_cast<char*>(quadro + 1), 8), std::string("00") + nsu);
    EXPECT_EQ(quadro[9 + 5], 0x9F);
    EXPECT_EQ(quadro[9 + 6], c.tipoMsg[0]);
    EXPECT_EQ(quadro[9 + 7], c.tipoMsg[1]);
  }

  // The settings query: two blocks, no record, no frame.
  LimpaPendentes(*ctx_);
  Trata(Pedido(Area({"", kAdm, "21"})));
  const auto r = Resposta();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[pdvmsg::kTipo], 0);
  int indice = -1;
  EXPECT_EQ(ProcuraPendente(*ctx_, 1, "PDV00001", "EMPR0001", &indice), 0);
  EXPECT_TRUE(Quadros().empty());
  RegistroLog nada{};
  EXPECT_NE(LeLog("EMPR0001", &nada, nullptr, "070005", nullptr), 0);
}
