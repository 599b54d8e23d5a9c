#include "txlog/espelho.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basico/files.h"
#include "basico/monitor.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "txlog/tests/log_fixture.h"

namespace {

using txlogtest::LogTest;
namespace fs = std::filesystem;

constexpr size_t kTamEspelho = sizeof(CabecalhoEspelho) + kTamRegistroLog;  // 474

struct RegistroAudit {
  uint8_t codigo;
  std::string dados;
};
std::vector<RegistroAudit>* g_audit = nullptr;

void CapturaAudit(uint8_t codigo, uint16_t n, const void* dados) {
  if (g_audit) g_audit->push_back({codigo, std::string(static_cast<const char*>(dados), n)});
}

std::string U16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string I32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
}

class EspelhoTest : public LogTest {
 protected:
  void SetUp() override {
    EncerraEspelho();  // other tests of this process may have read the switch already
    EsqueceMsgMonitorPorMinuto();
    g_audit = &audit_;
    DefineSaidaAuditEspelho(CapturaAudit);
  }
  void TearDown() override {
    plat::FailNextWrites(0, 0);
    DefineSaidaAuditEspelho(nullptr);
    g_audit = nullptr;
    EncerraEspelho();
    LogTest::TearDown();
  }
  void Chave(const std::string& ini) { drive_.WriteFile("/zorev/config/zorev.ini", ini); }
  void Liga() { Chave("[EspelhoLog]\r\nGeraEspelhoLog=1\r\n"); }

  // The header the mirror must write now (the fake clock stands still), built from the
  // byte layout of the export format.
  static std::string Cabecalho(int operacao, const std::string& data, const std::string& empresa,
                               const std::string& nsu, size_t tamRegistro = kTamRegistroLog,
                               int rede = 208) {
    std::tm tm{};
    EXPECT_TRUE(plat::LocalTm(plat::TimeNow(), &tm));
    std::string h = U16(static_cast<uint32_t>(66 + tamRegistro)) + U16(0x1000) +
                    U16(static_cast<uint32_t>(operacao)) + U16(0) + U16(static_cast<uint32_t>(rede));
    for (int v : {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, tm.tm_wday,
                  tm.tm_yday, tm.tm_isdst}) {
      h += I32(v);
    }
    return h + data + empresa + nsu;
  }
  // Moves fake time on (this thread installed the clock).
  static void Avanca(int64_t ms) { plat::AdvanceFakeClock(ms * 1'000'000); }
  // Slot n of a log file as it lies on disk.
  std::string Slot(const std::string& log, int n) const {
    return Arquivo(log).substr(static_cast<size_t>(n) * kTamRegistroLog, kTamRegistroLog);
  }

  std::vector<RegistroAudit> audit_;
};

TEST_F(EspelhoTest, SwitchedOffWritesNothing) {
  const char* casos[] = {
      nullptr,                                  // no zorev.ini
      "[EspelhoLog]\r\nGeraEspelhoLog=0\r\n",
      "[EspelhoLog]\r\nOutraChave=1\r\n",       // key absent
      "[Outra]\r\nGeraEspelhoLog=1\r\n",        // another section
  };
  Hoje(2024, 6, 12);
  ASSERT_EQ(Define(), 0);
  for (const char* ini : casos) {
    SCOPED_TRACE(ini ? ini : "(no file)");
    EncerraEspelho();
    if (ini) Chave(ini);
    RegistroLog r = Novo("1234");
    ASSERT_EQ(Anexa(r), 0);
    r.estado = kEstadoFinal;
    ASSERT_EQ(RegravaLog("00000001", &r, nullptr, r.nsu, nullptr), 0);
    EXPECT_EQ(EspelhoHabilitado(0, 208), 0);
    EXPECT_FALSE(drive_.Exists(kDirEspelho));
  }
  EXPECT_TRUE(audit_.empty());
}

TEST_F(EspelhoTest, AppendAndRewriteReachTheDayFileAsStored) {
  Hoje(2024, 6, 12);
  Liga();
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("1234");  // a leading digit: the region is stored scrambled
  ASSERT_EQ(Anexa(r), 0);
  ASSERT_STREQ(r.nsu, "120001");
  ASSERT_TRUE(drive_.Exists("/zorev/espelho.log"));

  const std::string log = "/zorev/log/LOG_0612.kap";
  const std::string gravadoAnexo = Slot(log, 1);
  ASSERT_NE(gravadoAnexo.substr(0, 20), std::string(reinterpret_cast<const char*>(&r), 20));
  std::string esperado = Cabecalho(0, "20240612", "00000001", "120001") + gravadoAnexo;

  r.estado = kEstadoFinal;
  std::memcpy(r.codResposta, "00", 3);
  ASSERT_EQ(RegravaLog("00000001", &r, nullptr, "120001", nullptr), 0);
  esperado += Cabecalho(1, "20240612", "00000001", "120001") + Slot(log, 1);

  const std::string espelho = Arquivo("/zorev/espelho.log/20240612.log");
  ASSERT_EQ(espelho.size(), 2 * kTamEspelho);
  EXPECT_EQ(espelho.substr(0, 2), U16(472));
  EXPECT_EQ(espelho, esperado);
  EXPECT_TRUE(audit_.empty());
}

TEST_F(EspelhoTest, ShortFieldsArePaddedAndMissingOnesFilled) {
  Hoje(2024, 6, 12);
  Liga();
  ASSERT_EQ(Define(), 0);
  std::string registro(kTamRegistroLog, 'x');
  // A short company code is not read past its end; null or empty fields get their fillers.
  ASSERT_EQ(EspelhaRegistroLog(1, 0, 208, "20240612", "77", "12", registro.data(), registro.size()), 0);
  ASSERT_EQ(EspelhaRegistroLog(1, 0, 208, nullptr, "", nullptr, registro.data(), registro.size()), 0);
  const std::string esperado =
      Cabecalho(1, "20240612", std::string("77\0\0\0\0\0\0", 8), std::string("12\0\0\0\0", 6)) +
      registro + Cabecalho(1, "00000000", "********", "000000") + registro;
  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log"), esperado);
}

TEST_F(EspelhoTest, SearchRewriteCarriesTheSlotNsuAndNoCompany) {
  Hoje(2024, 6, 12);
  Liga();
  ASSERT_EQ(Define(), 0);
  for (const char* pdv : {"1001", "1002", "1003"}) {
    RegistroLog r = Novo(pdv);
    ASSERT_EQ(Anexa(r), 0);
  }
  ProcuraLog* p = nullptr;
  ASSERT_EQ(IniciaProcuraRegistroLog(&p, nullptr, "0612", 1), 0);
  RegistroLog r{};
  ASSERT_EQ(LeProcuraRegistroLog(p, &r, nullptr), kProcuraLido);  // slot 3
  r.estado = kEstadoDesfeitoPdv;
  ASSERT_EQ(RegravaProcuraRegistroLog(p, &r, nullptr), 0);
  FimProcuraRegistroLog(&p);

  const std::string espelho = Arquivo("/zorev/espelho.log/20240612.log");
  ASSERT_EQ(espelho.size(), 4 * kTamEspelho);
  EXPECT_EQ(espelho.substr(3 * kTamEspelho),
            Cabecalho(1, "20240612", "********", "120003") + Slot("/zorev/log/LOG_0612.kap", 3));
}

TEST_F(EspelhoTest, ARewriteOfAnEarlierDayGoesToTodaysFile) {
  Hoje(2024, 6, 12);
  Liga();
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("1234");
  ASSERT_EQ(Anexa(r), 0);

  Hoje(2024, 6, 13);
  r.estado = kEstadoFinal;
  ASSERT_EQ(RegravaLog("00000001", &r, nullptr, "120001", nullptr), 0);
  RegistroLog s = Novo("5678");
  ASSERT_EQ(Anexa(s), 0);
  ASSERT_STREQ(s.nsu, "130001");

  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log").size(), kTamEspelho);
  const std::string novo = Arquivo("/zorev/espelho.log/20240613.log");
  ASSERT_EQ(novo.size(), 2 * kTamEspelho);
  EXPECT_EQ(novo.substr(0, kTamEspelho),
            Cabecalho(1, "20240612", "00000001", "120001") + Slot("/zorev/log/LOG_0612.kap", 1));
  EXPECT_EQ(novo.substr(kTamEspelho),
            Cabecalho(0, "20240613", "00000001", "130001") + Slot("/zorev/log/LOG_0613.kap", 1));
}

TEST_F(EspelhoTest, FolderThatCannotBeWrittenIsReportedAndTheAppendSucceeds) {
  Hoje(2024, 6, 12);
  Liga();
  drive_.WriteFile("/zorev/espelho.log", "not a folder");
  ASSERT_EQ(Define(), 0);
  // The header bears the time the record was made, not that of a retry.
  const std::string cabecalho = Cabecalho(0, "20240612", "00000001", "120001");
  RegistroLog r = Novo("1234");
  ASSERT_EQ(Anexa(r), 0);  // the log operation never fails for the mirror
  RegistroLog lido{};
  ASSERT_EQ(LeLog("00000001", &lido, nullptr, r.nsu, nullptr), 0);
  EXPECT_EQ(std::memcmp(&lido, &r, sizeof r), 0);

  // The record is tried again for 5 seconds from its first attempt, then given up.
  Avanca(4'999);
  RetentaEspelho();
  EXPECT_TRUE(audit_.empty());
  Avanca(1);
  RetentaEspelho();
  ASSERT_EQ(audit_.size(), 2u);
  EXPECT_EQ(audit_[0].codigo, 'A');
  ASSERT_GE(audit_[0].dados.size(), 4u);
  EXPECT_NE(audit_[0].dados.substr(0, 4), I32(0));  // the file layer's code
  EXPECT_EQ(audit_[0].dados.substr(4), "Erro open log exportacao");
  EXPECT_EQ(audit_[1].codigo, 'B');
  EXPECT_EQ(audit_[1].dados, cabecalho + Slot("/zorev/log/LOG_0612.kap", 1));
  EXPECT_EQ(MensagensMonitor(), std::vector<std::string>{"Erro open log exportacao"});
}

TEST_F(EspelhoTest, FileLockHeldElsewhereIsReportedAndNothingWritten) {
  Hoje(2024, 6, 12);
  Liga();
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("1234");
  ASSERT_EQ(Anexa(r), 0);
  const std::string antes = Arquivo("/zorev/espelho.log/20240612.log");
  ASSERT_EQ(antes.size(), kTamEspelho);

  // Another writer holds byte 0 for longer than the 301 attempts last.
  KS_File* outro = nullptr;
  ASSERT_EQ(KS_FileOpen(&outro, "/zorev/espelho.log/20240612.log",
                        KS_FOPEN_WRITE | KS_FOPEN_OPEN_EXISTING, nullptr),
            KS_OK);
  ASSERT_EQ(KS_FileLock(&outro, 0, 1), KS_OK);
  r.estado = kEstadoFinal;
  EXPECT_EQ(RegravaLog("00000001", &r, nullptr, r.nsu, nullptr), 0);
  // A lock held elsewhere is waited for 15 seconds, then the record is given up.
  Avanca(14'999);
  RetentaEspelho();
  EXPECT_TRUE(audit_.empty());
  Avanca(1);
  RetentaEspelho();
  KS_FileUnlock(&outro, 0, 1);
  KS_FileClose(&outro);

  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log"), antes);
  ASSERT_EQ(audit_.size(), 2u);
  EXPECT_EQ(audit_[0].dados.substr(4), "Erro lock log exportacao");
  EXPECT_EQ(audit_[1].codigo, 'C');
  EXPECT_EQ(audit_[1].dados.size(), kTamEspelho);
  EXPECT_EQ(MensagensMonitor(), std::vector<std::string>{"Erro lock log exportacao"});

  // The lock released, the next record follows the first whole.
  audit_.clear();
  ASSERT_EQ(RegravaLog("00000001", &r, nullptr, r.nsu, nullptr), 0);
  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log").size(), 2 * kTamEspelho);
  EXPECT_TRUE(audit_.empty());
}

TEST_F(EspelhoTest, AFailedWriteIsReported) {
  Hoje(2024, 6, 12);
  Liga();
  ASSERT_EQ(Define(), 0);
  // A full disk: the day's mirror file may not grow past what it holds; the log file is
  // smaller, so only the mirror write fails (cut short, then refused).
  const std::string antes(4000, 'M');
  drive_.WriteFile("/zorev/espelho.log/20240612.log", antes);
  RegistroLog r = Novo("1234");
  {
    zorev::testing::FileSizeLimit limite(antes.size() + 100);
    ASSERT_EQ(Anexa(r), 0);
    Avanca(5'000);
    RetentaEspelho();
  }
  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log"), antes);  // the torn record is cut off
  ASSERT_EQ(audit_.size(), 2u);
  EXPECT_EQ(audit_[0].dados.substr(4), "Erro write log exportacao");
  EXPECT_EQ(audit_[1].codigo, 'E');
  EXPECT_EQ(MensagensMonitor(), std::vector<std::string>{"Erro write log exportacao"});
}

// The mirror's disk is full: the writers (holding the module mutex in the module) never
// wait for it, fake time stands still. The records wait in memory and reach the file in
// their order, with the headers of their own time, once the disk takes them again.
TEST_F(EspelhoTest, AFullMirrorDiskNeverMakesTheWriterWait) {
  Hoje(2024, 6, 12);
  Liga();
  ASSERT_EQ(Define(), 0);
  std::filesystem::create_directories(drive_.Real(kDirEspelho));
  plat::FailNextWrites(1'000'000, ENOSPC, kDirEspelho);
  const int64_t antes = plat::MonotonicMs();
  std::string esperado;
  for (int i = 0; i < 12; ++i) {
    RegistroLog r = Novo("1234");
    ASSERT_EQ(Anexa(r), 0);
    esperado += Cabecalho(0, "20240612", "00000001", r.nsu) + Slot("/zorev/log/LOG_0612.kap", i + 1);
    r.estado = kEstadoFinal;
    ASSERT_EQ(RegravaLog("00000001", &r, nullptr, r.nsu, nullptr), 0);
    esperado += Cabecalho(1, "20240612", "00000001", r.nsu) + Slot("/zorev/log/LOG_0612.kap", i + 1);
    Avanca(100);  // within every record's time
  }
  EXPECT_EQ(plat::MonotonicMs() - antes, 12 * 100);  // nobody slept
  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log"), "");
  EXPECT_TRUE(audit_.empty());

  plat::FailNextWrites(0, 0);
  RetentaEspelho();
  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log"), esperado);
  EXPECT_TRUE(audit_.empty());
  EXPECT_TRUE(MensagensMonitor().empty());
}

// Each record the full disk keeps refusing is given up 5 seconds after its first attempt, in
// its turn, with its own audit records (the code says the disk is full); the monitor hears
// of it once. A record that waited behind them is written once the disk takes it.
TEST_F(EspelhoTest, RecordsRefusedForFiveSecondsAreGivenUpInTurn) {
  Hoje(2024, 6, 12);
  Liga();
  ASSERT_EQ(Define(), 0);
  std::filesystem::create_directories(drive_.Real(kDirEspelho));
  plat::FailNextWrites(1'000'000, ENOSPC, kDirEspelho);
  RegistroLog r1 = Novo("1001");
  ASSERT_EQ(Anexa(r1), 0);
  Avanca(3'000);
  RegistroLog r2 = Novo("1002");
  ASSERT_EQ(Anexa(r2), 0);
  Avanca(2'000);  // r1's fifth second
  RegistroLog r3 = Novo("1003");
  ASSERT_EQ(Anexa(r3), 0);
  ASSERT_EQ(audit_.size(), 2u);
  EXPECT_EQ(audit_[0].dados, I32(KS_ENOSPC) + "Erro write log exportacao");
  EXPECT_EQ(audit_[1].codigo, 'E');
  EXPECT_EQ(audit_[1].dados.substr(sizeof(CabecalhoEspelho)), Slot("/zorev/log/LOG_0612.kap", 1));
  Avanca(3'000);  // r2's: given up too; r3 still waits
  RetentaEspelho();
  ASSERT_EQ(audit_.size(), 4u);
  EXPECT_EQ(audit_[3].dados.substr(sizeof(CabecalhoEspelho)), Slot("/zorev/log/LOG_0612.kap", 2));
  EXPECT_EQ(MensagensMonitor(), std::vector<std::string>{"Erro write log exportacao"});

  plat::FailNextWrites(0, 0);
  RegistroLog r4 = Novo("1004");
  ASSERT_EQ(Anexa(r4), 0);
  const std::string espelho = Arquivo("/zorev/espelho.log/20240612.log");
  ASSERT_EQ(espelho.size(), 2 * kTamEspelho);
  EXPECT_EQ(espelho.substr(sizeof(CabecalhoEspelho), kTamRegistroLog), Slot("/zorev/log/LOG_0612.kap", 3));
  EXPECT_EQ(espelho.substr(kTamEspelho), Cabecalho(0, "20240612", "00000001", "120004") +
                                             Slot("/zorev/log/LOG_0612.kap", 4));
  EXPECT_EQ(audit_.size(), 4u);
}

// A record the file refused for a moment (another writer's lock) is written in its place,
// before the records made after it, as soon as the file takes it again.
TEST_F(EspelhoTest, ARecordRefusedForAMomentKeepsItsPlace) {
  Hoje(2024, 6, 12);
  Liga();
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("1234");
  ASSERT_EQ(Anexa(r), 0);
  const std::string log = "/zorev/log/LOG_0612.kap";
  std::string esperado = Arquivo("/zorev/espelho.log/20240612.log");
  ASSERT_EQ(esperado.size(), kTamEspelho);

  KS_File* outro = nullptr;
  ASSERT_EQ(KS_FileOpen(&outro, "/zorev/espelho.log/20240612.log", KS_FOPEN_WRITE | KS_FOPEN_OPEN_EXISTING, nullptr),
            KS_OK);
  ASSERT_EQ(KS_FileLock(&outro, 0, 1), KS_OK);
  r.estado = kEstadoFinal;
  ASSERT_EQ(RegravaLog("00000001", &r, nullptr, r.nsu, nullptr), 0);
  esperado += Cabecalho(1, "20240612", "00000001", "120001") + Slot(log, 1);
  Avanca(1'000);
  RetentaEspelho();  // still locked: it waits
  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log").size(), kTamEspelho);
  KS_FileUnlock(&outro, 0, 1);
  KS_FileClose(&outro);

  RegistroLog s2 = Novo("5678");
  ASSERT_EQ(Anexa(s2), 0);
  esperado += Cabecalho(0, "20240612", "00000001", "120002") + Slot(log, 2);
  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log"), esperado);
  EXPECT_TRUE(audit_.empty());
}

TEST_F(EspelhoTest, RecordSizesBeyondTheMirrorAreRefused) {
  Hoje(2024, 6, 12);
  Liga();
  const std::string grande(kMaxRegistroEspelho + 1, 'x');
  const struct {
    size_t tamanho;
    int esperado;
  } casos[] = {{1, 0}, {kMaxRegistroEspelho, 0}, {kMaxRegistroEspelho + 1, 'A'}, {0, 'A'}};
  size_t escrito = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tamanho);
    audit_.clear();
    EXPECT_EQ(EspelhaRegistroLog(0, 0, 208, "20240612", "1", "000001", grande.data(), c.tamanho),
              c.esperado);
    if (c.esperado == 0) {
      escrito += sizeof(CabecalhoEspelho) + c.tamanho;
      EXPECT_TRUE(audit_.empty());
    } else {
      ASSERT_EQ(audit_.size(), 1u);
      EXPECT_EQ(audit_[0].codigo, 'A');
    }
    EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log").size(), escrito);
  }
  // The largest record's length field still fits its 16 bits.
  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.log").substr(sizeof(CabecalhoEspelho) + 1, 2),
            U16(66 + kMaxRegistroEspelho));
}

TEST_F(EspelhoTest, ExtensionComesFromTheNetworkOfTheFirstCall) {
  const struct {
    int codigo;
    const char* ext;
  } casos[] = {{112, "112"}, {125, "125"}, {901, "901"}, {208, "log"}, {0, "log"}, {-1, "log"}};
  for (const auto& c : casos) {
    char ext[4] = "???";
    ExtensaoEspelho(c.codigo, ext);
    EXPECT_STREQ(ext, c.ext) << c.codigo;
  }
  Hoje(2024, 6, 12);
  Liga();
  const std::string reg(10, 'r');
  ASSERT_EQ(EspelhaRegistroLog(0, 0, 112, "20240612", "1", "1", reg.data(), reg.size()), 0);
  ASSERT_EQ(EspelhaRegistroLog(0, 0, 208, "20240612", "1", "1", reg.data(), reg.size()), 0);
  EXPECT_EQ(Arquivo("/zorev/espelho.log/20240612.112").size(), 2 * (sizeof(CabecalhoEspelho) + 10));
  EXPECT_FALSE(drive_.Exists("/zorev/espelho.log/20240612.log"));
}

TEST_F(EspelhoTest, ConcurrentFirstCallsShareOneLockAndWriteWholeRecords) {
  Hoje(2024, 6, 12);
  Liga();
  ASSERT_EQ(Define(), 0);
  constexpr int kThreads = 4;
  constexpr int kPorThread = 25;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([t] {
      for (int i = 0; i < kPorThread; ++i) {
        RegistroLog r = Novo(("T" + std::to_string(t)).c_str());
        EXPECT_EQ(Anexa(r), 0);
      }
    });
  }
  for (auto& t : ts) t.join();
  const std::string espelho = Arquivo("/zorev/espelho.log/20240612.log");
  ASSERT_EQ(espelho.size(), kThreads * kPorThread * kTamEspelho);
  for (size_t at = 0; at < espelho.size(); at += kTamEspelho) {
    EXPECT_EQ(espelho.substr(at, 4), U16(472) + U16(0x1000)) << at;
  }
  EXPECT_TRUE(audit_.empty());
}

}  // namespace
