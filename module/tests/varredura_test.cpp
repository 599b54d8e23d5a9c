#include "module/varredura.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <map>
#include <set>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basico/threads.h"
#include "module/contexto.h"
#include "module/empresas.h"
#include "module/pendentes.h"
#include "platform/clock.h"
#include "txlog/log.h"
#include "txlog/registro.h"
#include "module/tests/modulo_fixture.h"
#include "txlog/tests/log_fixture.h"

namespace {

using namespace std::chrono_literals;
using moduletest::Str;

class VarreduraTest : public txlogtest::LogTest {
 protected:
  void SetUp() override {
    ctx_ = std::make_unique<ContextoModulo>();
    ASSERT_EQ(CriaTabEmpresasAbertas(*ctx_), 1);
    ASSERT_EQ(KS_MutexCreate(&ctx_->mutexModulo, nullptr), KS_OK);
  }
  void TearDown() override {
    if (ctx_->mutexModulo) KS_MutexDestroy(&ctx_->mutexModulo);
    ctx_.reset();
    LogTest::TearDown();
  }

  // Appends a record of the network, state and response code whose date field reads mmdd;
  // its NSU.
  static std::string Anexa(uint8_t rede, uint8_t estado, const char* mmdd, const char* codigo = "") {
    RegistroLog r = Novo("1001");  // a leading digit: stored scrambled
    r.rede = rede;
    r.estado = estado;
    std::memcpy(r.mmdd, mmdd, 5);
    std::memcpy(r.codResposta, codigo, strnlen(codigo, sizeof r.codResposta));
    EXPECT_EQ(GravaLog("00000001", &r, nullptr, nullptr, kGravaNsuZ, r.nsu, kGravaAnoZ, r.ano,
                       kGravaHoraZ, r.hora, 0),
              0);
    return r.nsu;
  }
  static RegistroLog Le(const std::string& nsu, const char* mmdd = nullptr) {
    RegistroLog r{};
    EXPECT_EQ(LeLog("00000001", &r, nullptr, nsu.c_str(), mmdd), 0);
    return r;
  }
  // Waits (real time, bounded) until the sweep thread has finished its pass.
  bool AguardaFim() {
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (ctx_->varredura.fase.load() != kVarreduraTerminada) {
      if (std::chrono::steady_clock::now() > limite) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  std::unique_ptr<ContextoModulo> ctx_;
};

// The sweep over yesterday's file, with today's file present or absent.
class VarreduraDiasTest : public VarreduraTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VarreduraDiasTest, ClosesWaitingRecordsOfYesterdayAndTodayAndSchedulesTheirAdvices) {
  const bool comHoje = GetParam();
  struct Caso {
    uint8_t rede;
    uint8_t estado;
    const char* codigo;
    bool fecha;   // closed and written back
    bool avisa;   // its undo advice scheduled
    std::string nsu;
    std::string dia;
  };
  const std::vector<Caso> modelo = {
      {208, kEstadoAguardaHost, "", true, true, {}, {}},
      {208, kEstadoAguardaConfirmacao, "00", false, false, {}, {}},
      {208, kEstadoFinal, "00", false, false, {}, {}},
      {99, kEstadoAguardaHost, "", false, false, {}, {}},
      {208, kEstadoDesfeitoPdv, "00", false, false, {}, {}},   // undone by its terminal
      {208, kEstadoDesfeitoPdv, "000", false, true, {}, {}},   // closed by an earlier sweep
      {208, kEstadoAguardaHost, "", true, true, {}, {}},
  };
  // Two days back: older than the sweep looks.
  Hoje(2024, 6, 10);
  ASSERT_EQ(Define(), 0);
  Anexa(208, kEstadoAguardaHost, "0610");
  const std::string antigo = Arquivo("/zorev/log/LOG_0610.kap");

  std::vector<Caso> casos;
  std::vector<const char*> dias = {"0611"};
  if (comHoje) dias.push_back("0612");
  for (const char* dia : dias) {
    Hoje(2024, 6, dia[3] == '1' ? 11 : 12);
    for (Caso c : modelo) {
      c.dia = dia;
      c.nsu = Anexa(c.rede, c.estado, dia, c.codigo);
      casos.push_back(c);
    }
  }
  std::map<std::string, std::string> antes;
  for (const char* dia : dias) antes[dia] = Arquivo(std::string("/zorev/log/LOG_") + dia + ".kap");

  Hoje(2024, 6, 12);
  ctx_->retryDesfazimento = 2;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(IniciaTrataTodoLog(*ctx_));
  const bool terminou = AguardaFim();
  const std::string saida = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(terminou);
  EXPECT_NE(saida.find("Inicio TrataTodoLogThread "), std::string::npos) << saida;
  EXPECT_NE(saida.find("Fim TrataTodoLogThread "), std::string::npos) << saida;
  EXPECT_EQ(drive_.Exists("/zorev/log/LOG_0612.kap"), comHoje);  // no file made for today

  std::map<std::string, std::string> depois;
  for (const char* dia : dias) depois[dia] = Arquivo(std::string("/zorev/log/LOG_") + dia + ".kap");
  std::set<std::string> avisos;
  for (size_t i = 0; i < casos.size(); ++i) {
    const Caso& c = casos[i];
    SCOPED_TRACE(c.dia + " " + c.nsu);
    if (c.avisa) avisos.insert(c.dia + c.nsu);
    const size_t pos = (i % modelo.size() + 1) * kTamRegistroLog;
    const std::string a = antes[c.dia].substr(pos, kTamRegistroLog);
    const std::string d = depois[c.dia].substr(pos, kTamRegistroLog);
    if (!c.fecha) {
      EXPECT_EQ(d, a);
      continue;
    }
    const RegistroLog lido = Le(c.nsu, c.dia.c_str());  // read back plain
    EXPECT_EQ(lido.estado, kEstadoDesfeitoPdv);
    EXPECT_EQ(std::string(lido.codResposta, 3), "000");
    // Nothing else changed: the stored bytes differ only in the state and response code.
    std::string esperado = a;
    esperado[offsetof(RegistroLog, estado)] = d[offsetof(RegistroLog, estado)];
    esperado.replace(offsetof(RegistroLog, codResposta), 3, "000");
    EXPECT_EQ(d, esperado);
  }
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0610.kap"), antigo);

  // One undo entry per advice, due at once, with the record kept to build its 0420 from and
  // RetryDesfazimento sends after the first.
  const EstadoPendentes& p = ctx_->pendentes;
  std::set<std::string> agendados;
  for (int i = 0; i < p.quantidade; ++i) {
    const RegPendente& e = p.tabela[i];
    SCOPED_TRACE(e.nsu);
    agendados.insert(std::string(e.dataLog) + e.nsu);
    EXPECT_EQ(e.tipo, kPendenteDesfazimento);
    EXPECT_EQ(e.prazo, 0);
    EXPECT_EQ(e.envios, 3);
    ASSERT_EQ(e.temCopia, 1);
    EXPECT_EQ(std::string(p.copias[i].nsu), e.nsu);
    EXPECT_EQ(p.copias[i].estado, kEstadoDesfeitoPdv);
    EXPECT_EQ(std::string(p.copias[i].codResposta, 3), "000");
  }
  EXPECT_EQ(agendados, avisos);
}

INSTANTIATE_TEST_SUITE_P(HojeComESemLog, VarreduraDiasTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "ComHoje" : "SemHoje");
                         });

// The advices wait in the pending table, but never take the half the terminals keep: with
// that much in use the sweep waits, and goes on once entries leave.
TEST_F(VarreduraTest, WaitsForRoomInThePendingTable) {
  Hoje(2024, 6, 12);
  ASSERT_EQ(Define(), 0);
  const std::string nsu = Anexa(208, kEstadoAguardaHost, "0612");
  char chave[7];
  for (int i = 0; i < kMaxPendentes / 2; ++i) {
    std::snprintf(chave, sizeof chave, "%06d", i);
    ASSERT_EQ(IncluiPendente(*ctx_, "PDV00009", chave, 30, "00000001", 2, "E", "T", "0612", 1), 1);
  }
  testing::internal::CaptureStdout();
  ASSERT_TRUE(IniciaTrataTodoLog(*ctx_));
  // The sweep has read the record and sleeps on fake time: for room, or, had it not waited,
  // at the end of its pass with the record already closed.
  const auto limite = std::chrono::steady_clock::now() + 30s;
  bool dorme = false;
  while (!(dorme = plat::FakeSleepersWaiting() > 0) && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(dorme);
  ASSERT_EQ(KS_MutexLock(&ctx_->mutexModulo), KS_OK);
  EXPECT_EQ(Le(nsu).estado, kEstadoAguardaHost);  // not closed yet
  EXPECT_EQ(ctx_->pendentes.quantidade, kMaxPendentes / 2);
  RemovePendente(*ctx_, 0);
  ASSERT_EQ(KS_MutexUnlock(&ctx_->mutexModulo), KS_OK);
  plat::AdvanceFakeClock(1'000'000'000LL);  // the sweep's pause is over
  const bool terminou = AguardaFim();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(terminou);
  EXPECT_EQ(Le(nsu).estado, kEstadoDesfeitoPdv);
  ASSERT_EQ(ctx_->pendentes.quantidade, kMaxPendentes / 2);
  EXPECT_STREQ(ctx_->pendentes.tabela[kMaxPendentes / 2 - 1].nsu, nsu.c_str());
}

TEST_F(VarreduraTest, NoLogForTodayOrYesterdayStartsNoThread) {
  Hoje(2024, 6, 10);
  ASSERT_EQ(Define(), 0);
  Anexa(208, kEstadoAguardaHost, "0610");  // two days back: not looked at
  Hoje(2024, 6, 12);
  EXPECT_FALSE(IniciaTrataTodoLog(*ctx_));
  EXPECT_EQ(ctx_->varredura.fase.load(), kVarreduraNenhuma);
}

// The days swept are today's and the calendar's day before, both from one reading of the
// clock: a start just before midnight whose clock passes it while the sweep starts, and a
// start just after a 23-hour day (summer time begun), where 24 hours back is two days back.
struct CasoDias {
  const char* nome;
  const char* tz;
  int64_t agoraNs;   // the clock at the start (UTC)
  int64_t passoNs;   // moved on after each reading of the clock
  int ano;
  unsigned mes;
  unsigned ontem;
  unsigned hoje;
};

void PrintTo(const CasoDias& c, std::ostream* os) { *os << c.nome; }

class VarreduraDataTest : public VarreduraTest, public ::testing::WithParamInterface<CasoDias> {
 protected:
  void SetUp() override {
    VarreduraTest::SetUp();
    if (const char* tz = std::getenv("TZ")) tzAntes_ = tz;
    setenv("TZ", GetParam().tz, 1);
  }
  void TearDown() override {
    if (tzAntes_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", tzAntes_.c_str(), 1);
    }
    VarreduraTest::TearDown();
  }
  std::string tzAntes_;
};

TEST_P(VarreduraDataTest, SweepsTodayAndTheCalendarDayBefore) {
  const CasoDias& c = GetParam();
  std::vector<std::pair<std::string, std::string>> esperando;  // MMDD, NSU
  Hoje(c.ano, c.mes, c.ontem - 1);
  ASSERT_EQ(Define(), 0);
  char mmdd[5];
  for (unsigned dia = c.ontem - 1; dia <= c.hoje; ++dia) {
    Hoje(c.ano, c.mes, dia);
    std::snprintf(mmdd, sizeof mmdd, "%02u%02u", c.mes, dia);
    esperando.emplace_back(mmdd, Anexa(208, kEstadoAguardaHost, mmdd));
  }
  plat::RemoveFakeClock();
  plat::InstallFakeClock(c.agoraNs);
  plat::SetFakeClockStepPerRead(c.passoNs);
  testing::internal::CaptureStdout();
  const bool iniciou = IniciaTrataTodoLog(*ctx_);
  plat::SetFakeClockStepPerRead(0);
  const bool terminou = iniciou && AguardaFim();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(terminou);
  Hoje(c.ano, c.mes, c.hoje);
  for (size_t i = 0; i < esperando.size(); ++i) {
    const auto& [dia, nsu] = esperando[i];
    SCOPED_TRACE(dia);
    // The day before yesterday is never looked at.
    EXPECT_EQ(Le(nsu, dia.c_str()).estado, i == 0 ? kEstadoAguardaHost : kEstadoDesfeitoPdv);
  }
}

constexpr int64_t kHoraNs = 3600LL * 1000 * 1000 * 1000;

INSTANTIATE_TEST_SUITE_P(
    Relogio, VarreduraDataTest,
    ::testing::Values(
        // 23:59:59.9 on the 12th; each reading of the clock moves it 0.2 s on.
        CasoDias{"MeiaNoiteDuranteOInicio", "UTC0",
                 zorev::testing::NoonUtcNs(2024, 6, 12) + 12 * kHoraNs - 100'000'000LL, 200'000'000LL, 2024, 6,
                 11, 12},
        // 00:30 on the 11th of March, the day after clocks went from 02:00 to 03:00.
        CasoDias{"DiaDe23Horas", "BRT3BRST,M3.2.0/2,M11.1.0/2",
                 zorev::testing::NoonUtcNs(2024, 3, 11) - 9 * kHoraNs - kHoraNs / 2, 0, 2024, 3, 10, 11}),
    [](const ::testing::TestParamInfo<CasoDias>& i) { return std::string(i.param.nome); });

TEST_F(VarreduraTest, AChangeMadeUnderTheModuleMutexDuringTheSweepIsKept) {
  Hoje(2024, 6, 12);
  ASSERT_EQ(Define(), 0);
  const std::string nsu = Anexa(208, kEstadoAguardaHost, "0612");

  // The sweep starts while a host reply is being handled under the module mutex.
  ASSERT_EQ(KS_MutexLock(&ctx_->mutexModulo), KS_OK);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(IniciaTrataTodoLog(*ctx_));
  // The sweep thread has begun its first step: it is held at the mutex before its read.
  const auto limite = std::chrono::steady_clock::now() + 30s;
  while (ctx_->varredura.passos.load() == 0 && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GE(ctx_->varredura.passos.load(), 1u);
  RegistroLog r = Le(nsu);
  r.estado = kEstadoAguardaConfirmacao;
  std::memcpy(r.codResposta, "00", 3);
  ASSERT_EQ(RegravaLog("00000001", &r, nullptr, nsu.c_str(), nullptr), 0);
  ASSERT_EQ(KS_MutexUnlock(&ctx_->mutexModulo), KS_OK);
  const bool terminou = AguardaFim();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(terminou);

  const RegistroLog depois = Le(nsu);
  EXPECT_EQ(depois.estado, kEstadoAguardaConfirmacao);
  EXPECT_STREQ(depois.codResposta, "00");
}

// ---- The advices at the host ------------------------------------------------------------

// The module with its driver channel, a store whose kap.ini settings differ from what its
// records carry (so a 0420 built without the store's settings shows), and a fake 12 June.
class AvisoVarreduraTest : public moduletest::ModuloTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    Hoje(2024, 6, 12);
    ASSERT_NO_FATAL_FAILURE(AbreRouter());
    Empresa("EMPR0001", moduletest::Cnf(30));
    Kap("[EMPR0001]\r\nCodigoEstabelecimento=7654321\r\nTerminalLogico=00000009\r\n");
    ASSERT_NO_FATAL_FAILURE(DefineLogModulo());
    ASSERT_NO_FATAL_FAILURE(AbreCanal());
    NovoContexto();
  }
  void TearDown() override {
    LiberaContexto();
    ModuloTest::TearDown();
  }
  void NovoContexto() {
    LiberaContexto();
    ASSERT_NO_FATAL_FAILURE(CriaContexto());
    ASSERT_EQ(KS_MutexCreate(&ctx_->mutexModulo, nullptr), KS_OK);
    AtualizaDataModulo(*ctx_);
  }
  void LiberaContexto() {
    if (ctx_ && ctx_->mutexModulo) KS_MutexDestroy(&ctx_->mutexModulo);
  }

  // A record of an accumulation as its request left it (state 1), appended today.
  static RegistroLog Registro() {
    RegistroLog r{};
    std::strcpy(r.identPdv, "PDV00001");
    std::memcpy(r.rotaResposta, "007", 3);
    r.estado = kEstadoAguardaHost;
    r.tipo = kTipoAcumuloPontos;
    std::strcpy(r.codProcessamento, "003000");
    std::strcpy(r.valor, "1500");
    std::strcpy(r.codFuncionario, "0042");
    std::strcpy(r.cpf, "12345678901");
    r.rede = 208;
    r.sequenciaPdv = 5;
    std::strcpy(r.estabelecimento, "0000000001234567");
    std::strcpy(r.empresa, "EMPR0001");
    std::strcpy(r.terminalLogico, "TERM0001");
    EXPECT_EQ(GravaLog("EMPR0001", &r, nullptr, nullptr, kGravaNsuZ, r.nsu, kGravaMmddZ, r.mmdd, kGravaAnoZ, r.ano,
                       kGravaHoraZ, r.hora, 0),
              0);
    return r;
  }
  RegistroLog Le(const RegistroLog& r) {
    RegistroLog lido{};
    EXPECT_EQ(LeLog("EMPR0001", &lido, nullptr, r.nsu, r.mmdd), 0);
    return lido;
  }
  void Varre() {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(IniciaTrataTodoLog(*ctx_));
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (ctx_->varredura.fase.load() != kVarreduraTerminada && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(1ms);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ctx_->varredura.fase.load(), kVarreduraTerminada);
  }
};

// The sweep's advice is the 0420 the time-out sends for the same record, byte for byte; it
// goes only when the pending sweep runs, and again at each of the store's time-outs without
// a 0430, RetryDesfazimento times (a negative setting counts as none).
TEST_P(AvisoVarreduraTest, IsTheTimeOutsUndoAndIsRepeatedAsConfigured) {
  const int32_t retry = GetParam();
  RegistroLog r = Registro();

  // The time-out's 0420 of this record, the store loaded as its request had left it.
  int indice = -1;
  ASSERT_EQ(CarregaEmpresa(*ctx_, "EMPR0001", &indice), 1);
  ASSERT_EQ(IncluiPendente(*ctx_, r.identPdv, r.nsu, 1, r.empresa, r.tipo, r.estabelecimento, r.terminalLogico,
                           r.mmdd, r.sequenciaPdv),
            1);
  plat::AdvanceFakeClock(2'000'000'000LL);
  TrataPendentes(*ctx_);
  const auto doTempo = Quadros();
  ASSERT_EQ(doTempo.size(), 1u);
  ASSERT_FALSE(Resposta().empty());  // the terminal's 131
  ASSERT_EQ(Le(r).estado, kEstadoDesfeitoTempo);

  // The same record left waiting by a module that stopped; a new one starts.
  ASSERT_EQ(RegravaLog("EMPR0001", &r, nullptr, r.nsu, r.mmdd), 0);
  ASSERT_NO_FATAL_FAILURE(NovoContexto());
  ctx_->retryDesfazimento = retry;
  ASSERT_NO_FATAL_FAILURE(Varre());
  const RegistroLog fechado = Le(r);
  EXPECT_EQ(fechado.estado, kEstadoDesfeitoPdv);
  EXPECT_EQ(std::string(fechado.codResposta, 3), "000");
  EXPECT_TRUE(Quadros().empty());  // nothing before the pending sweep runs

  TrataPendentes(*ctx_);
  const auto primeiro = Quadros();
  ASSERT_EQ(primeiro.size(), 1u);
  EXPECT_EQ(primeiro[0], doTempo[0]);
  EXPECT_TRUE(SemResposta());  // no terminal hears of it

  const int envios = 1 + (retry > 0 ? retry : 0);
  for (int n = 1; n < envios; ++n) {
    plat::AdvanceFakeClock(29'000'000'000LL);
    TrataPendentes(*ctx_);
    EXPECT_TRUE(Quadros().empty()) << n;  // not before the store's 30 s
    plat::AdvanceFakeClock(2'000'000'000LL);
    TrataPendentes(*ctx_);
    const auto outro = Quadros();
    ASSERT_EQ(outro.size(), 1u) << n;
    EXPECT_EQ(Str(outro[0].data() + 1, 8), "PDV00001");
  }
  plat::AdvanceFakeClock(31'000'000'000LL);
  TrataPendentes(*ctx_);
  EXPECT_TRUE(Quadros().empty());
  EXPECT_EQ(ctx_->pendentes.quantidade, 0);
  EXPECT_EQ(Le(r).estado, kEstadoDesfeitoPdv);
}

INSTANTIATE_TEST_SUITE_P(RetryDesfazimento, AvisoVarreduraTest, ::testing::Values(-1, 0, 2),
                         [](const ::testing::TestParamInfo<int32_t>& i) {
                           return i.param < 0 ? std::string("Negativo") : "Retry" + std::to_string(i.param);
                         });

// ---- Daily transition --------------------------------------------------------------------

struct Passo {
  int dia;           // days after the start
  const char* hora;  // local HHMMSS
  bool escreve;
};
struct Cenario {
  const char* nome;
  const char* horaTransicao;
  std::vector<Passo> passos;
};

class TransicaoTest : public zorev::testing::DriveTest,
                      public ::testing::WithParamInterface<Cenario> {
 protected:
  // Local midnight of 1 June 2024 on the fake clock's scale.
  static int64_t MeiaNoite() {
    const int64_t meioDia = zorev::testing::NoonUtcNs(2024, 6, 1);
    std::tm tm{};
    EXPECT_TRUE(plat::LocalTm(static_cast<std::time_t>(meioDia / 1000000000), &tm));
    return meioDia - int64_t{tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec} * 1000000000;
  }
  static void Em(int dia, const char* hora) {
    const int64_t s = int64_t{dia} * 86400 + ((hora[0] - '0') * 10 + (hora[1] - '0')) * 3600 +
                      ((hora[2] - '0') * 10 + (hora[3] - '0')) * 60 + (hora[4] - '0') * 10 +
                      (hora[5] - '0');
    if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
    plat::InstallFakeClock(MeiaNoite() + s * 1000000000);
  }
};

TEST_P(TransicaoTest, VersionLineOnceADayAfterTheHour) {
  const Cenario& c = GetParam();
  auto ctx = std::make_unique<ContextoModulo>();
  std::strncpy(ctx->horaTransicao, c.horaTransicao, sizeof ctx->horaTransicao - 1);
  for (const Passo& p : c.passos) {
    Em(p.dia, p.hora);
    EXPECT_EQ(VerificaHoraTransicao(*ctx), p.escreve) << "day " << p.dia << " " << p.hora;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cenarios, TransicaoTest,
    ::testing::Values(
        Cenario{"StartAfterTheHour", "060000",
                {{0, "070000", false}, {0, "070001", false}, {0, "235959", false},
                 {1, "000000", false}, {1, "055959", false}, {1, "060000", false},
                 {1, "060001", true}, {1, "060002", false}, {1, "180000", false},
                 {2, "010000", false}, {2, "060001", true}}},
        Cenario{"StartBeforeTheHour", "060000",
                {{0, "050000", false}, {0, "060000", false}, {0, "060001", true},
                 {0, "070000", false}}},
        Cenario{"ConfiguredHour", "143000",
                {{0, "120000", false}, {0, "143000", false}, {0, "143001", true},
                 {0, "150000", false}, {1, "090000", false}, {1, "143001", true}}},
        // Midnight as the hour: the clock is never before it, so no line after the start...
        Cenario{"Midnight", "000000",
                {{0, "070000", false}, {1, "000000", false}, {1, "000001", false},
                 {1, "120000", false}, {2, "000000", false}, {2, "000006", false}}},
        // ...unless the module starts at exactly 00:00:00.
        Cenario{"MidnightStartAtMidnight", "000000",
                {{0, "000000", false}, {0, "000001", true}, {1, "000000", false},
                 {1, "000001", false}}},
        // An hour that is no time of day is compared as written: never passed, or passed
        // for good before the start; no line either way.
        Cenario{"ShortValue", "7",
                {{0, "050000", false}, {0, "060001", false}, {0, "235959", false},
                 {1, "070000", false}}},
        Cenario{"NotATime", "256099",
                {{0, "050000", false}, {0, "060001", false}, {0, "235959", false},
                 {1, "000000", false}, {1, "060001", false}}},
        Cenario{"Empty", "",
                {{0, "000000", false}, {0, "060001", false}, {1, "000000", false},
                 {1, "060001", false}}}),
    [](const ::testing::TestParamInfo<Cenario>& info) { return std::string(info.param.nome); });

}  // namespace
