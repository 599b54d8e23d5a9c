#include "module/varredura.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basico/threads.h"
#include "module/contexto.h"
#include "platform/clock.h"
#include "txlog/log.h"
#include "txlog/registro.h"
#include "txlog/tests/log_fixture.h"

namespace {

using namespace std::chrono_literals;

class VarreduraTest : public txlogtest::LogTest {
 protected:
  void SetUp() override {
    ctx_ = std::make_unique<ContextoModulo>();
    ASSERT_EQ(KS_MutexCreate(&ctx_->mutexModulo, nullptr), KS_OK);
  }
  void TearDown() override {
    if (ctx_->mutexModulo) KS_MutexDestroy(&ctx_->mutexModulo);
    ctx_.reset();
    LogTest::TearDown();
  }

  // Appends a record of the network and state whose date field reads mmdd; its NSU.
  static std::string Anexa(uint8_t rede, uint8_t estado, const char* mmdd) {
    RegistroLog r = Novo("1001");  // a leading digit: stored scrambled
    r.rede = rede;
    r.estado = estado;
    std::memcpy(r.mmdd, mmdd, 5);
    EXPECT_EQ(GravaLog("00000001", &r, nullptr, nullptr, kGravaNsuZ, r.nsu, kGravaAnoZ, r.ano,
                       kGravaHoraZ, r.hora, 0),
              0);
    return r.nsu;
  }
  static RegistroLog Le(const std::string& nsu) {
    RegistroLog r{};
    EXPECT_EQ(LeLog("00000001", &r, nullptr, nsu.c_str(), nullptr), 0);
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

TEST_F(VarreduraTest, ClosesOnlyTodaysWaitingRecordsOfThisNetwork) {
  // Yesterday's own file, with a waiting record: not this sweep's day.
  Hoje(2024, 6, 11);
  ASSERT_EQ(Define(), 0);
  const std::string ontemArquivo = Anexa(208, kEstadoAguardaHost, "0611");
  const std::string arquivoOntem = Arquivo("/zorev/log/LOG_0611.kap");

  Hoje(2024, 6, 12);
  struct Caso {
    uint8_t rede;
    uint8_t estado;
    const char* mmdd;
    bool fecha;
    std::string nsu;
  };
  std::vector<Caso> casos = {
      {208, kEstadoAguardaHost, "0612", true, {}},
      {208, kEstadoAguardaConfirmacao, "0612", false, {}},
      {208, kEstadoFinal, "0612", false, {}},
      {99, kEstadoAguardaHost, "0612", false, {}},
      {208, kEstadoAguardaHost, "0611", false, {}},  // dated yesterday: closed only in memory
      {208, kEstadoAguardaConfirmacao, "0611", false, {}},
      {99, kEstadoAguardaHost, "0611", false, {}},
      {208, kEstadoAguardaHost, "0612", true, {}},
  };
  for (auto& c : casos) c.nsu = Anexa(c.rede, c.estado, c.mmdd);
  const std::string log = "/zorev/log/LOG_0612.kap";
  const std::string antes = Arquivo(log);

  testing::internal::CaptureStdout();
  ASSERT_TRUE(IniciaTrataTodoLog(*ctx_));
  const bool terminou = AguardaFim();
  const std::string saida = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(terminou);
  EXPECT_NE(saida.find("Inicio TrataTodoLogThread "), std::string::npos) << saida;
  EXPECT_NE(saida.find("Fim TrataTodoLogThread "), std::string::npos) << saida;

  const std::string depois = Arquivo(log);
  ASSERT_EQ(depois.size(), antes.size());
  for (size_t i = 0; i < casos.size(); ++i) {
    const Caso& c = casos[i];
    SCOPED_TRACE(c.nsu);
    const size_t pos = (i + 1) * kTamRegistroLog;
    if (!c.fecha) {
      EXPECT_EQ(depois.substr(pos, kTamRegistroLog), antes.substr(pos, kTamRegistroLog));
      continue;
    }
    RegistroLog esperado = Le(c.nsu);  // read back plain
    RegistroLog original{};
    std::memcpy(&original, antes.data() + pos, sizeof original);
    EXPECT_EQ(esperado.estado, kEstadoDesfeitoPdv);
    EXPECT_EQ(std::string(esperado.codResposta, 3), "000");
    // Nothing else changed: the stored bytes differ only in the state and response code.
    std::string a = antes.substr(pos, kTamRegistroLog);
    std::string d = depois.substr(pos, kTamRegistroLog);
    a[offsetof(RegistroLog, estado)] = d[offsetof(RegistroLog, estado)];
    a.replace(offsetof(RegistroLog, codResposta), 3, "000");
    EXPECT_EQ(d, a);
  }
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0611.kap"), arquivoOntem);
  (void)ontemArquivo;
}

TEST_F(VarreduraTest, WalksYesterdaysLogWhenTodayHasNoneAndRewritesNothing) {
  Hoje(2024, 6, 11);
  ASSERT_EQ(Define(), 0);
  Anexa(208, kEstadoAguardaHost, "0611");
  Anexa(208, kEstadoAguardaHost, "0611");
  const std::string antes = Arquivo("/zorev/log/LOG_0611.kap");

  Hoje(2024, 6, 12);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(IniciaTrataTodoLog(*ctx_));
  const bool terminou = AguardaFim();
  const std::string saida = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(terminou);
  EXPECT_NE(saida.find("Fim TrataTodoLogThread "), std::string::npos);
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0611.kap"), antes);
  EXPECT_FALSE(drive_.Exists("/zorev/log/LOG_0612.kap"));
}

TEST_F(VarreduraTest, NoLogForTodayOrYesterdayStartsNoThread) {
  Hoje(2024, 6, 10);
  ASSERT_EQ(Define(), 0);
  Anexa(208, kEstadoAguardaHost, "0610");  // two days back: not looked at
  Hoje(2024, 6, 12);
  EXPECT_FALSE(IniciaTrataTodoLog(*ctx_));
  EXPECT_EQ(ctx_->varredura.fase.load(), kVarreduraNenhuma);
}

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
