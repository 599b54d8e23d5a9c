#include "basico/monitor.h"
#include "module/pendentes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "module/pdvmsg.h"
#include "module/tests/modulo_fixture.h"
#include "txlog/log.h"

namespace {

using moduletest::Bytes;

// A log rewrite that always fails, as a full or broken disk would.
int RegravaFalha(const char*, void*, void*, const char*, const char*) { return 5; }
using moduletest::kTimeoutEmpresa;
using moduletest::Str;

// Plays the PDV router (answers) and the driver (frames) around one module context, with a
// defined log, two configured companies and a fake "today" of 12 June 2024.
class PendentesTest : public moduletest::ModuloTest {
 protected:
  void SetUp() override {
    Hoje(2024, 6, 12);
    Empresa("EMPR0001");
    Empresa("EMPR0002");
    Kap("[EMPR0001]\r\nCodigoEstabelecimento=1234567\r\nTerminalLogico=00000001\r\n"
        "[EMPR0002]\r\nCodigoEstabelecimento=7654321\r\nTerminalLogico=00000002\r\n",
        "KAP.ini");
    ASSERT_NO_FATAL_FAILURE(AbreRouter());
    ASSERT_NO_FATAL_FAILURE(DefineLogModulo());
    ASSERT_NO_FATAL_FAILURE(CriaContexto());
    AtualizaDataModulo(*ctx_);
  }

  // A record appended to today's log as the transaction request leaves it.
  RegistroLog Registro(const char* pdv, uint8_t estado, uint8_t tipo, const char* empresa = "EMPR0001",
                       uint8_t byte82 = 5) {
    RegistroLog r{};
    std::snprintf(r.identPdv, sizeof r.identPdv, "%s", pdv);
    std::memcpy(r.rotaResposta, "007", 3);
    std::memcpy(r.campo127, "123456789012", 12);
    r.estado = estado;
    r.tipo = tipo;
    std::strcpy(r.codProcessamento, "003000");
    std::strcpy(r.valor, "1500");
    std::strcpy(r.codFuncionario, "0042");
    std::strcpy(r.cpf, "12345678901");
    r.rede = 208;
    r.sequenciaPdv = byte82;
    std::strcpy(r.estabelecimento, "0000000001234567");
    std::strcpy(r.empresa, empresa);
    std::strcpy(r.terminalLogico, "TERM0001");
    pdvmsg::GravaU16(r.palavraCabecalho, 0x1234);
    EXPECT_EQ(GravaLog(empresa, &r, nullptr, nullptr, kGravaNsuZ, r.nsu, kGravaMmddZ, r.mmdd, kGravaAnoZ, r.ano,
                       kGravaHoraZ, r.hora, 0),
              0);
    return r;
  }
  RegistroLog Le(const RegistroLog& r) {
    RegistroLog lido{};
    EXPECT_EQ(LeLog(r.empresa, &lido, nullptr, r.nsu, r.mmdd), 0);
    return lido;
  }
  void Pendura(const RegistroLog& r, uint16_t timeout = kTimeoutEmpresa, uint8_t tipo = 0) {
    ASSERT_EQ(IncluiPendente(*ctx_, r.identPdv, r.nsu, timeout, r.empresa, tipo ? tipo : r.tipo, r.estabelecimento,
                             r.terminalLogico, r.mmdd, r.sequenciaPdv),
              1);
  }

  static Bytes Pedido(uint8_t tipo, const char* pdv, const char* empresa, const std::string& dados,
                      uint8_t byte15 = 0) {
    return moduletest::MontaPedido(dados, {.tipo = tipo, .funcao = 0, .pdv = pdv, .empresa = empresa,
                                           .rota = "009", .palavra = 0x4321, .byte15 = byte15});
  }

  // The next answer with its 2-byte routing prefix (company control messages skipped);
  // empty when none came in time.
  Bytes Resposta() { return LeRouter(); }
  static std::string TextoD(const Bytes& r) {
    const uint8_t* b = r.data() + 2 + pdvmsg::kTamanhoCabecalho;
    if (b[1] != 'D') return "";
    return Str(b + 2, b[0] - 1u);
  }
};

TEST_F(PendentesTest, TableHoldsAtMost1999AndFindsByMode) {
  auto& p = ctx_->pendentes;
  char nsu[7];
  for (int i = 0; i < kLimitePendentes; ++i) {
    std::snprintf(nsu, sizeof nsu, "%06d", i);
    ASSERT_EQ(IncluiPendente(*ctx_, "PDV00001", nsu, 10, "EMPR0001", 2, "E", "TERM0001", "0612", 1), 1) << i;
  }
  EXPECT_EQ(IncluiPendente(*ctx_, "PDV00002", "999999", 10, "EMPR0001", 2, "E", "TERM0001", "0612", 1), 0);
  RemovePendente(*ctx_, 0);
  EXPECT_STREQ(p.tabela[0].nsu, "000001");  // later entries moved down in order
  EXPECT_EQ(IncluiPendente(*ctx_, "PDV00002", "999999", 10, "EMPR0002", 8, "E", "TERM0002", "0612", 1), 1);
  EXPECT_EQ(p.quantidade, kLimitePendentes);
  // A deadline equal to the current second has not passed.
  TrataPendentes(*ctx_);
  plat::AdvanceFakeClock(10'000'000'000LL);
  TrataPendentes(*ctx_);
  EXPECT_EQ(p.quantidade, kLimitePendentes);

  int i = -1;
  EXPECT_EQ(ProcuraPendente(*ctx_, 1, "PDV00002", "EMPR0002", &i), 0);  // undo entries never match
  EXPECT_EQ(ProcuraPendente(*ctx_, 2, "999999", "TERM0002", &i), 1);
  EXPECT_EQ(i, kLimitePendentes - 1);
  EXPECT_EQ(ProcuraPendente(*ctx_, 1, "PDV00001", "EMPR0001", &i), 1);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(ProcuraPendente(*ctx_, 3, "000005", "TERM0001", &i), 1);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(ProcuraPendente(*ctx_, 4, "EMPR0002", "", &i), 1);
  EXPECT_EQ(i, kLimitePendentes - 1);
  EXPECT_EQ(ProcuraPendente(*ctx_, 4, "EMPR0003", "", &i), 0);
  EXPECT_EQ(ProcuraPendente(*ctx_, 5, "000005", "TERM0001", &i), 0);
  EXPECT_EQ(ProcuraPendente(*ctx_, 2, nullptr, "TERM0001", &i), 0);
  EXPECT_EQ(TipoRequisicaoPendente(*ctx_, kLimitePendentes - 1), 8);
  EXPECT_EQ(TipoRequisicaoPendente(*ctx_, kLimitePendentes), 0);
}

TEST_F(PendentesTest, ReplyLookupMatchesEntryKindToReplyType) {
  IncluiPendente(*ctx_, "PDV00001", "000100", 10, "EMPR0001", 8, "E", "TERM0001", "0612", 1);
  IncluiPendente(*ctx_, "PDV00001", "000100", 10, "EMPR0001", 2, "E", "TERM0001", "0612", 1);
  int i = -1;
  EXPECT_EQ(ProcuraPendenteResposta(*ctx_, "0210", "000100", "TERM0001", &i), 1);
  EXPECT_EQ(i, 1);  // not the undo entry before it
  EXPECT_EQ(ProcuraPendenteResposta(*ctx_, "0410", "000100", "TERM0001", &i), 1);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(ProcuraPendenteResposta(*ctx_, "0430", "000100", "TERM0001", &i), 1);
  EXPECT_EQ(i, 0);
  RemovePendente(*ctx_, 0);
  EXPECT_EQ(ProcuraPendenteResposta(*ctx_, "0430", "000100", "TERM0001", &i), 0);  // the live request stays
  EXPECT_EQ(ProcuraPendenteResposta(*ctx_, "0810", "000100", "TERM0001", &i), 0);
  EXPECT_EQ(ProcuraPendenteResposta(*ctx_, "0210", "000100", "TERM0002", &i), 0);
}

TEST_F(PendentesTest, TimeOutUndoesTheRequestAndAnswersWithTheRecordsRoute) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  const RegistroLog a = Registro("PDV00001", kEstadoAguardaHost, kTipoAcumuloPontos);
  const RegistroLog b = Registro("PDV00002", kEstadoAguardaHost, kTipoResgatePontos);
  const RegistroLog c = Registro("PDV00003", kEstadoAguardaHost, kTipoAcumuloPontos);
  Pendura(a);
  IncluiPendente(*ctx_, "PDV00009", "000099", 5, "EMPR0001", 8, "E", "TERM0001", "0612", 1);  // an undo
  Pendura(b);
  Pendura(c, 120);

  plat::AdvanceFakeClock(30'000'000'000LL);
  TrataPendentes(*ctx_);
  EXPECT_EQ(ctx_->pendentes.quantidade, 3);  // only the undo has expired, and is dropped
  EXPECT_TRUE(Quadros().empty());

  plat::AdvanceFakeClock(1'000'000'000LL);
  TrataPendentes(*ctx_);
  for (const RegistroLog* r : {&a, &b}) {
    SCOPED_TRACE(r->identPdv);
    const Bytes resp = Resposta();
    ASSERT_EQ(resp.size(), 2u + 148u);
    EXPECT_EQ(pdvmsg::LeU16(&resp[0]), 7);  // routing prefix from the record's "007"
    const uint8_t* h = resp.data() + 2;
    EXPECT_EQ(pdvmsg::LeU16(h + pdvmsg::kRota), 0x1234);
    EXPECT_EQ(h[pdvmsg::kTipo], kRespServicoIndisp);
    EXPECT_EQ(h[pdvmsg::kFuncao], r->tipo);
    EXPECT_EQ(Str(h + pdvmsg::kPdv, 8), r->identPdv);
    EXPECT_EQ(h[pdvmsg::kByte15], 5);
    EXPECT_EQ(pdvmsg::LeU16(h + pdvmsg::kValor16), 0);
    EXPECT_EQ(Str(h + pdvmsg::kEmpresa, 8), "EMPR0001");
    EXPECT_EQ(pdvmsg::LeU16(h + pdvmsg::kTamanhoDados), 118);
    EXPECT_EQ(TextoD(resp), "Servico indisp.");
    const uint8_t* bh = h + 30 + 17;
    ASSERT_EQ(bh[1], 'H');
    EXPECT_EQ(Str(bh + 2, 2), "TM");
    EXPECT_EQ(Str(bh + 2 + 77, 6), r->nsu);
    const uint8_t* bz = bh + 87;
    EXPECT_EQ(bz[0], 13);
    EXPECT_EQ(bz[1], 'Z');
    EXPECT_EQ(Str(bz + 2, 12), std::string(r->mmdd) + r->nsu + "D0");

    const RegistroLog lido = Le(*r);
    EXPECT_EQ(lido.estado, kEstadoDesfeitoTempo);
    EXPECT_EQ(Str(reinterpret_cast<const uint8_t*>(&lido) + 19, 13), std::string(13, '\0'));
  }
  EXPECT_TRUE(SemResposta());
  EXPECT_EQ(Le(c).estado, kEstadoAguardaHost);

  const auto quadros = Quadros();
  ASSERT_EQ(quadros.size(), 2u);
  EXPECT_EQ(quadros[0][0], 0);
  EXPECT_EQ(Str(quadros[0].data() + 1, 8), "PDV00001");
  EXPECT_EQ(Str(quadros[1].data() + 1, 8), "PDV00002");

  // Each undone request is replaced by an undo entry with the company's time-out.
  ASSERT_EQ(ctx_->pendentes.quantidade, 3);
  EXPECT_STREQ(ctx_->pendentes.tabela[0].nsu, c.nsu);
  EXPECT_EQ(ctx_->pendentes.tabela[1].tipo, kPendenteDesfazimento);
  EXPECT_STREQ(ctx_->pendentes.tabela[1].nsu, a.nsu);
  EXPECT_EQ(ctx_->pendentes.tabela[2].tipo, kPendenteDesfazimento);

  // Undo entries whose 0430 never comes are dropped without a word.
  plat::AdvanceFakeClock(31'000'000'000LL);
  TrataPendentes(*ctx_);
  EXPECT_EQ(ctx_->pendentes.quantidade, 1);
  EXPECT_TRUE(SemResposta());
  EXPECT_TRUE(Quadros().empty());
}

TEST_F(PendentesTest, TimeOutWithoutARecordIsGivenUpAfterAFewSweeps) {
  // The request copy of the transaction being registered gives the entry its route.
  const Bytes pedido = Pedido(kMsgSolicitacao, "PDV00001", "EMPR0001", "");
  std::memcpy(ctx_->requisicao, pedido.data(), pedido.size());
  ASSERT_EQ(IncluiPendente(*ctx_, "PDV00001", "000777", 1, "EMPR0001", 2, "E", "TERM0001", "0612", 3), 1);
  for (uint8_t passe = 1; passe < kFalhasLeituraPendente; ++passe) {
    plat::AdvanceFakeClock(2'000'000'000LL);
    TrataPendentes(*ctx_);
    EXPECT_EQ(ctx_->pendentes.quantidade, 1);
    EXPECT_TRUE(SemResposta());
  }
  plat::AdvanceFakeClock(1'000'000'000LL);
  TrataPendentes(*ctx_);
  EXPECT_EQ(ctx_->pendentes.quantidade, 0);
  EXPECT_EQ(std::string(ctx_->textoErro).rfind("Erro na leitura da LOG * 3 *", 0), 0u);
  const Bytes resp = Resposta();
  ASSERT_EQ(resp.size(), 2u + 148u);
  EXPECT_EQ(pdvmsg::LeU16(&resp[0]), 9);  // the request's "009"
  EXPECT_EQ(pdvmsg::LeU16(&resp[2]), 0x4321);
  EXPECT_EQ(resp[2 + pdvmsg::kTipo], kRespServicoIndisp);
  EXPECT_EQ(resp[2 + pdvmsg::kByte15], 3);
}

// The record of an expired request cannot be read back: the copy kept at the add still undoes
// the host (a lost approval would otherwise keep its credit), and the terminal is answered.
TEST_F(PendentesTest, TimeOutWithAnUnreadableRecordUndoesFromTheCopy) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  // A record appended yesterday (its NSU names the day) whose log file is gone since.
  RegistroLog r = Registro("PDV00001", kEstadoAguardaHost, kTipoAcumuloPontos);
  std::memcpy(r.nsu, "110001", 7);
  std::memcpy(r.mmdd, "0611", 5);
  ASSERT_EQ(IncluiPendente(*ctx_, r.identPdv, r.nsu, 1, r.empresa, r.tipo, r.estabelecimento, r.terminalLogico,
                           r.mmdd, r.sequenciaPdv, &r),
            1);
  for (uint8_t passe = 1; passe < kFalhasLeituraPendente; ++passe) {
    plat::AdvanceFakeClock(2'000'000'000LL);
    TrataPendentes(*ctx_);
    ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  }
  EXPECT_TRUE(Quadros().empty());
  plat::AdvanceFakeClock(1'000'000'000LL);
  TrataPendentes(*ctx_);
  EXPECT_STREQ(ctx_->textoErro, "Erro na leitura da LOG * 3 *");

  const auto quadros = Quadros();
  ASSERT_EQ(quadros.size(), 1u);
  EXPECT_EQ(Str(quadros[0].data() + 1, 8), "PDV00001");
  ASSERT_EQ(ctx_->pendentes.quantidade, 1);  // the undo entry replaced the request
  const RegPendente& u = ctx_->pendentes.tabela[0];
  EXPECT_EQ(u.tipo, kPendenteDesfazimento);
  EXPECT_STREQ(u.nsu, r.nsu);
  EXPECT_STREQ(u.empresa, "EMPR0001");
  EXPECT_STREQ(u.dataLog, "0611");
  EXPECT_EQ(u.temCopia, 0);
  // The removed request's copy is gone from the table.
  EXPECT_EQ(ctx_->pendentes.copias[1].rede, 0);
  EXPECT_EQ(ctx_->pendentes.copias[0].rede, 0);

  const Bytes resp = Resposta();
  ASSERT_EQ(resp.size(), 2u + 148u);
  EXPECT_EQ(pdvmsg::LeU16(&resp[0]), 7);  // the record's own route
  EXPECT_EQ(resp[2 + pdvmsg::kTipo], kRespServicoIndisp);
}

// The terminal asked to undo while the host's answer was due and was told 0 then; the host
// stays silent: the time-out undoes the transaction and says nothing more to the terminal.
TEST_F(PendentesTest, TimeOutAfterAnUndoRequestSendsTheUndoButNoSecondAnswer) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  const RegistroLog r = Registro("PDV00001", kEstadoAguardaHost, kTipoAcumuloPontos);
  Pendura(r, 5);
  Trata(Pedido(0x08, "PDV00001", "EMPR0001", "", 9));
  const Bytes resp = Resposta();
  ASSERT_EQ(resp.size(), 2u + pdvmsg::kTamanhoCabecalho);
  EXPECT_EQ(resp[2 + pdvmsg::kTipo], kRespOk);
  ASSERT_EQ(ctx_->pendentes.tabela[0].desfazer, 1);

  plat::AdvanceFakeClock(6'000'000'000LL);
  TrataPendentes(*ctx_);
  EXPECT_TRUE(SemResposta());
  EXPECT_EQ(Quadros().size(), 1u);
  EXPECT_EQ(Le(r).estado, kEstadoDesfeitoTempo);
  ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  EXPECT_EQ(ctx_->pendentes.tabela[0].tipo, kPendenteDesfazimento);
}

// Deadlines count on the monotonic clock: a wall clock set back 44 s does not keep a 30 s
// time-out waiting longer, and one set a day ahead does not bring a repeated undo early.
TEST_F(PendentesTest, DeadlinesIgnoreStepsOfTheWallClock) {
  constexpr int64_t kSegundo = 1'000'000'000LL;
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  const RegistroLog r = Registro("PDV00001", kEstadoAguardaHost, kTipoAcumuloPontos);
  Pendura(r, 30);
  plat::InstallFakeClock(plat::NowNs() - 44 * kSegundo);  // the wall clock alone steps back
  plat::AdvanceFakeClock(30 * kSegundo);
  TrataPendentes(*ctx_);
  ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  EXPECT_EQ(ctx_->pendentes.tabela[0].tipo, kTipoAcumuloPontos);
  EXPECT_TRUE(SemResposta());
  plat::AdvanceFakeClock(1 * kSegundo);
  TrataPendentes(*ctx_);
  const Bytes resp = Resposta();
  ASSERT_FALSE(resp.empty());
  EXPECT_EQ(resp[2 + pdvmsg::kTipo], kRespServicoIndisp);
  EXPECT_EQ(Quadros().size(), 1u);
  EXPECT_EQ(Le(r).estado, kEstadoDesfeitoTempo);

  // An undo advice sent once and to be repeated after the company's time-out.
  ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  RemovePendente(*ctx_, 0);
  ctx_->registro = Le(r);
  TornaEmpresaDoRegistroAtual(*ctx_);
  ASSERT_EQ(AgendaDesfazimento(*ctx_, r.mmdd, 2), 1);
  ASSERT_EQ(ctx_->pendentes.tabela[0].timeout, kTimeoutEmpresa);
  TrataPendentes(*ctx_);
  EXPECT_EQ(Quadros().size(), 1u);
  plat::InstallFakeClock(plat::NowNs() + 86'400 * kSegundo);  // the wall clock alone steps ahead
  TrataPendentes(*ctx_);
  EXPECT_TRUE(Quadros().empty());
  plat::AdvanceFakeClock((kTimeoutEmpresa + 1) * kSegundo);
  TrataPendentes(*ctx_);
  EXPECT_EQ(Quadros().size(), 1u);
  ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  EXPECT_EQ(ctx_->pendentes.tabela[0].envios, 0);  // both sends made
}

// Transactions of the 20th settled by the terminal after the clock stepped back across
// midnight: the MMDD of the message finds the record in its own day's file.
TEST_F(PendentesTest, HandlersFindTheRecordAfterTheClockSteppedBackAcrossMidnight) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  const struct Caso {
    const char* nome;
    uint8_t tipoMsg;
    int codigo;  // answer code, -1 none
    uint8_t estadoFinal;
    size_t quadros;  // 0420 frames sent
  } casos[] = {
      {"confirmacao", 0x80, -1, kEstadoFinal, 0},
      {"nao_confirmacao", 0x81, -1, kEstadoDesfeitoPdv, 1},
      {"confirmacao_local", 0x86, kRespOk, kEstadoConfirmadoLocal, 0},
      {"cancelamento_local", 0x87, kRespOk, kEstadoCanceladoLocal, 1},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    char pdv[9];
    std::snprintf(pdv, sizeof pdv, "PDV%05d", ++n);
    plat::InstallFakeClock(zorev::testing::LocalNs(2024, 12, 20, 0, 0, 20));
    AtualizaDataModulo(*ctx_);
    const RegistroLog r = Registro(pdv, kEstadoAguardaConfirmacao, kTipoAcumuloPontos);
    ASSERT_STREQ(r.mmdd, "1220");
    plat::AdvanceFakeClock(-40'000'000'000LL);  // the 19th, 23:59:40

    ctx_->textoErro[0] = '\0';
    Trata(Pedido(c.tipoMsg, pdv, "EMPR0001", std::string(r.mmdd) + r.nsu + "D0", 6));
    EXPECT_STREQ(ctx_->textoErro, "");
    if (c.codigo < 0) {
      EXPECT_TRUE(SemResposta());
    } else {
      const Bytes resp = Resposta();
      ASSERT_FALSE(resp.empty());
      EXPECT_EQ(resp[2 + pdvmsg::kTipo], c.codigo);
    }
    EXPECT_EQ(Quadros().size(), c.quadros);
    EXPECT_EQ(Le(r).estado, c.estadoFinal);
  }
}

// ---- Handler x record state ------------------------------------------------------------------
enum class Variacao { kNormal, kOutraEmpresa, kNsuRuim, kMmddRuim, kCurto, kSemConf, kValorRuim, kByteErrado,
                      kPendente, kSemRegistro, kByte255, kOntem, kRegravaFalha };

struct CasoHandler {
  const char* nome;
  uint8_t tipoMsg;
  uint8_t estado;
  uint8_t tipoTrn;
  Variacao var;
  int codigo;           // answer code, -1 none
  const char* texto;    // 'D' text, "" for an answer without data
  uint8_t estadoFinal;
  size_t quadros;       // 0420 frames sent
  const char* auditoria;  // prefix of the last failure text, "" none
};

const CasoHandler kCasos[] = {
    {"conf_ok", 0x80, 2, 2, Variacao::kNormal, -1, "", 4, 0, ""},
    {"conf_estado4", 0x80, 4, 2, Variacao::kNormal, -1, "", 4, 0, "Confirmacao estado invalido - E=EMPR0001"},
    {"conf_outra_empresa", 0x80, 2, 2, Variacao::kOutraEmpresa, -1, "", 2, 0, "Confirmacao nao encontrada no log"},
    {"conf_nsu_ruim", 0x80, 2, 2, Variacao::kNsuRuim, -1, "", 2, 0, "Confirmacao nao encontrada no log"},
    {"conf_curta", 0x80, 2, 2, Variacao::kCurto, -1, "", 2, 0, "Confirmacao nao encontrada no log"},
    {"nconf_ok", 0x81, 2, 2, Variacao::kNormal, -1, "", 6, 1, ""},
    {"nconf_estado1", 0x81, 1, 2, Variacao::kNormal, -1, "", 1, 0, "Nao-Confirmacao estado invalido"},
    {"nconf_outra_empresa", 0x81, 2, 2, Variacao::kOutraEmpresa, -1, "", 2, 0, "Nao-Confirmacao nao encontrada"},
    {"nconf_mmdd_ruim", 0x81, 2, 2, Variacao::kMmddRuim, -1, "", 2, 0, "Nao-Confirmacao nao encontrada"},
    {"nconf_sem_0420", 0x81, 2, 2, Variacao::kValorRuim, 255, "Erro desfazimento", 2, 0,
     "Nao-Confirmacao erro MontaMsgHost"},
    // A record that cannot be written back stays confirmable: the host must not be undone.
    {"nconf_regrava_falha", 0x81, 2, 2, Variacao::kRegravaFalha, -1, "", 2, 0,
     "Erro regrava nao-confirmacao2-Erro:5"},
    {"nconf_sem_conf", 0x81, 2, 2, Variacao::kSemConf, -1, "", 2, 0, "Nao-Confirmacao com erro AbrePdv"},
    {"confloc_ok", 0x86, 2, 2, Variacao::kNormal, 0, "Transacao confirmada local", 132, 0, ""},
    {"confloc_estado4", 0x86, 4, 2, Variacao::kNormal, 255, "Status trn invalido para manutencao", 4, 0, ""},
    {"confloc_mmdd_ruim", 0x86, 2, 2, Variacao::kMmddRuim, 255, "Nsu inexistente", 2, 0, ""},
    {"confloc_sem_conf", 0x86, 2, 2, Variacao::kSemConf, 255, "Nao existe conf.", 2, 0, ""},
    {"cancloc_cadastro", 0x87, 2, 1, Variacao::kNormal, 0, "Transacao cancelada local", 134, 1, ""},
    {"cancloc_regrava_falha", 0x87, 2, 2, Variacao::kRegravaFalha, 255, "Erro desfazimento", 2, 0,
     "Erro nao confirmacao pend-Erro:5"},
    {"cancloc_outra_empresa", 0x87, 2, 2, Variacao::kOutraEmpresa, 255, "Nsu inexistente", 2, 0, ""},
    {"cancloc_curta", 0x87, 2, 2, Variacao::kCurto, 255, "Nsu inexistente", 2, 0, ""},
    {"cancloc_sem_0420", 0x87, 2, 3, Variacao::kValorRuim, 255, "Erro desfazimento", 2, 0,
     "Nao-Confirmacao erro MontaMsgHost"},
    {"desf_acumulo", 0x08, 2, 2, Variacao::kNormal, 0, "", 6, 1, ""},
    // A repeated undo is taken as a first one: the 0420 goes again for every kind the host
    // saw (a lost first advice must not stay lost).
    {"desf_repetido_acumulo", 0x08, 6, 2, Variacao::kNormal, 0, "", 6, 1, ""},
    {"desf_repetido_estorno", 0x08, 6, 3, Variacao::kNormal, 0, "", 6, 1, ""},
    {"desf_repetido_resgate", 0x08, 6, 4, Variacao::kNormal, 0, "", 6, 1, ""},
    {"desf_repetido_ontem", 0x08, 6, 2, Variacao::kOntem, 0, "", 6, 1, ""},
    {"desf_repetido_byte_errado", 0x08, 6, 2, Variacao::kByteErrado, 255, "Trn Dados Inv.: 2/2, 9/6, 208/208", 6,
     0, ""},
    {"desf_repetido_regrava_falha", 0x08, 6, 2, Variacao::kRegravaFalha, 255, "Erro desfazimento", 6, 0,
     "TrataTrnDesfazimento: erro regrava log"},
    {"desf_regrava_falha", 0x08, 2, 2, Variacao::kRegravaFalha, 255, "Erro desfazimento", 2, 0,
     "TrataTrnDesfazimento: erro regrava log"},
    // A PDV's consumer registrations are passed over when its last transaction is looked for.
    {"desf_cadastro", 0x08, 2, 1, Variacao::kNormal, 255, "Trn nao existe", 2, 0, "LeUltRegPdv nao achou"},
    {"desf_ontem", 0x08, 2, 4, Variacao::kOntem, 0, "", 6, 1, ""},
    {"desf_efetuada", 0x08, 4, 2, Variacao::kNormal, 255, "Transacao ja efetuada", 4, 0, ""},
    {"desf_tempo", 0x08, 5, 2, Variacao::kNormal, 255, "Transacao ja efetuada", 5, 0, ""},
    {"desf_byte_errado", 0x08, 2, 2, Variacao::kByteErrado, 255, "Trn Dados Inv.: 2/2, 9/6, 208/208", 2, 0, ""},
    {"desf_byte_255", 0x08, 2, 2, Variacao::kByte255, 255, "Trn Dados Inv.: 2/2, 0/256, 208/208", 2, 0, ""},
    {"desf_aguarda_host", 0x08, 1, 2, Variacao::kPendente, 0, "", 1, 0, ""},
    {"desf_sem_0420", 0x08, 2, 2, Variacao::kValorRuim, 255, "Erro desfazimento", 2, 0, ""},
    {"desf_sem_registro", 0x08, 2, 2, Variacao::kSemRegistro, 255, "Trn nao existe", 2, 0, "LeUltRegPdv nao achou"},
    {"desf_sem_conf", 0x08, 2, 2, Variacao::kSemConf, 255, "Erro desfazimento", 2, 0,
     "TrataTrnDesfazimento com erro AbrePdv"},
};

TEST_F(PendentesTest, HandlersByRecordState) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  EsqueceMsgMonitorPorMinuto();
  int n = 0;
  for (const CasoHandler& c : kCasos) {
    SCOPED_TRACE(c.nome);
    char pdv[9];
    std::snprintf(pdv, sizeof pdv, "PDV%05d", ++n);
    const char* empresaRegistro = c.var == Variacao::kOutraEmpresa ? "EMPR0002" : "EMPR0001";
    const char* empresaPedido = c.var == Variacao::kSemConf ? "EMPR0009" : "EMPR0001";
    if (c.var == Variacao::kOntem) plat::AdvanceFakeClock(-86'400'000'000'000LL);
    RegistroLog r = Registro(pdv, c.estado, c.tipoTrn, empresaRegistro, c.var == Variacao::kByte255 ? 255 : 5);
    if (c.var == Variacao::kOntem) {
      plat::AdvanceFakeClock(86'400'000'000'000LL);
      Registro("OUTROPDV", 2, 2);  // today's log exists, without this PDV
    }
    if (c.var == Variacao::kValorRuim) {
      std::strcpy(r.valor, "15X0");  // a 0420 cannot be built from it
      ASSERT_EQ(RegravaLog(r.empresa, &r, nullptr, r.nsu, r.mmdd), 0);
    }
    if (c.var == Variacao::kPendente) Pendura(r);

    std::string dados = std::string(r.mmdd) + r.nsu + "D0";
    if (c.var == Variacao::kNsuRuim) dados.replace(6, 1, "A");
    if (c.var == Variacao::kMmddRuim) dados.replace(0, 4, "1332");
    const uint8_t byte15 = c.var == Variacao::kByteErrado ? 9 : static_cast<uint8_t>(r.sequenciaPdv + 1);
    Bytes pedido = Pedido(c.tipoMsg, c.var == Variacao::kSemRegistro ? "NINGUEM1" : pdv, empresaPedido,
                          c.tipoMsg == 0x08 ? "" : dados, byte15);
    if (c.var == Variacao::kCurto) {
      pedido.resize(pdvmsg::kTamanhoCabecalho + 8);
      pdvmsg::GravaU16(&pedido[pdvmsg::kTamanhoDados], 8);
    }
    ctx_->textoErro[0] = '\0';
    if (c.var == Variacao::kRegravaFalha) ctx_->regravaLog = RegravaFalha;
    Trata(pedido);
    ctx_->regravaLog = RegravaLog;

    if (c.codigo < 0) {
      EXPECT_TRUE(SemResposta());
    } else {
      const Bytes resp = Resposta();
      ASSERT_FALSE(resp.empty());
      EXPECT_EQ(pdvmsg::LeU16(&resp[0]), 9);  // the request's route
      EXPECT_EQ(resp[2 + pdvmsg::kTipo], c.codigo);
      if (*c.texto) {
        EXPECT_EQ(TextoD(resp), c.texto);
      } else {
        EXPECT_EQ(resp.size(), 2u + pdvmsg::kTamanhoCabecalho);
        EXPECT_EQ(pdvmsg::LeU16(&resp[2 + pdvmsg::kTamanhoDados]), 0);
      }
    }
    EXPECT_EQ(Le(r).estado, c.estadoFinal);
    EXPECT_EQ(Quadros().size(), c.quadros);
    EXPECT_EQ(std::string(ctx_->textoErro).rfind(c.auditoria, 0), 0u) << ctx_->textoErro;
    if (c.var == Variacao::kPendente) {
      int i = -1;
      ASSERT_EQ(ProcuraPendente(*ctx_, 2, r.nsu, r.terminalLogico, &i), 1);
      EXPECT_EQ(ctx_->pendentes.tabela[i].desfazer, 1);
    }
    int i = -1;  // an undo sent waits for its 0430; none is tracked for one not sent
    EXPECT_EQ(ProcuraPendenteResposta(*ctx_, "0430", r.nsu, r.terminalLogico, &i), c.quadros ? 1 : 0);
  }
  // A record that could not be written back is a log failure the operator hears of.
  std::vector<std::string> monitor;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(drive_.Real("/zorev/tmp"), ec)) {
    const std::string m = drive_.ReadFile("/zorev/tmp/" + e.path().filename().string());
    if (m.size() == 264) monitor.emplace_back(m.c_str() + 8);
  }
  EXPECT_EQ(std::count(monitor.begin(), monitor.end(), "Erro regrava nao-confirmacao2-Erro:5"), 1);
}

}  // namespace
