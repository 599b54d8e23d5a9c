#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "basico/audit.h"
#include "platform/files.h"
#include "tests/support/audit_textos.h"
#include "txlog/tests/log_fixture.h"

namespace {

using txlogtest::LogTest;

// Every monitor message spooled so far, one per line.
std::string Monitor(const zorev::testing::TempDrive& drive) {
  std::string todas;
  const std::string dir = drive.Real("/zorev/tmp");
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return todas;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string m = drive.ReadFile("/zorev/tmp/" + e.path().filename().string());
    if (m.size() > 8) todas += std::string(m.c_str() + 8) + "\n";
  }
  return todas;
}

struct CasoTipo {
  const char* confLog;
  const char* geral001;
  int resultado;
  int tipo;
  int base;
  const char* mensagem;
};

void PrintTo(const CasoTipo& c, std::ostream* os) { *os << c.confLog << "|" << c.geral001; }

class TipoLog : public LogTest, public ::testing::WithParamInterface<CasoTipo> {};

TEST_P(TipoLog, ModeComesFromTheRightSection) {
  const CasoTipo c = GetParam();
  ConfLog(c.confLog);
  drive_.WriteFile("/zorev/config/Geral.001", c.geral001);
  EXPECT_EQ(Define(), c.resultado);
  if (c.resultado == 0) {
    EXPECT_EQ(TipoLogDefinido(), c.tipo);
    EXPECT_EQ(TipoLogBase(), c.base);
  }
  if (*c.mensagem) {
    EXPECT_NE(Monitor(drive_).find(c.mensagem), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Configuracoes, TipoLog,
    ::testing::Values(
        CasoTipo{"", "", 0, 1, 1, ""},
        CasoTipo{"[Log]\nTipoLog=2\n", "", 0, 2, 2, "Log por rede"},
        CasoTipo{"", "[Log]\nTipoLog=2\n", 0, 2, 2, "Log por rede"},
        CasoTipo{"[Log]\nTipoLog=3\nDataInicio=01022024\n", "", 0, 3, 3, "Log por empresa"},
        CasoTipo{"[LogRede_208]\nTipoLog=4\nDataInicio=01022024\n[Log]\nTipoLog=2\n", "", 0, 4,
                 1, "Log por empresa/rede"},
        CasoTipo{"", "[Log]\nTipoLog=3\n", 1, 0, 0, "TipoLog invalido"},
        CasoTipo{"[Log]\nTipoLog=5\n", "", 1, 0, 0, "TipoLog invalido"},
        CasoTipo{"[Log]\nTipoLog=3\n", "", 1, 0, 0, "Data config log invalida"},
        CasoTipo{"[Log]\nTipoLog=3\nDataInicio=32012024\n", "", 1, 0, 0,
                 "Data config log invalida"},
        CasoTipo{"[Log]\nTipoLog=3\n[LogRede_208]\nDataInicio=01022024\n", "", 1, 0, 0,
                 "Data config log invalida"},
        CasoTipo{"[Log]\nHabilitaOffsetNsu=1\nOffsetNsu=-5\n", "", 1, 0, 0,
                 "OffsetNsu invalido= -5"}));

// A day file half built by a process killed before the rename stays as a temporary of that
// process: the next definition removes those of dead processes, in the root folder and in
// every company's folder, and leaves those of live processes and every other name alone.
TEST_F(LogTest, DefinitionRemovesHalfBuiltFilesOfDeadProcesses) {
  const pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) _exit(0);
  ASSERT_EQ(waitpid(filho, nullptr, 0), filho);
  const std::string morto = "~" + std::to_string(filho) + "_";
  const std::string vivo = "~" + std::to_string(getpid()) + "_";
  const std::string grande(3 * kTamRegistroLog, '\0');
  struct Caso {
    std::string caminho;
    bool fica;
  } casos[] = {
      {"/zorev/log/" + morto + "LOG_0307.kap", false},
      {"/zorev/log/empresas/00000001/" + morto + "LOG_0307.kap", false},
      {"/zorev/log/empresas/00000001/" + morto + "EXT_0307.ext", false},
      {"/zorev/log/" + vivo + "LOG_0307.kap", true},
      {"/zorev/log/" + morto + "notas.txt", true},
      {"/zorev/log/~abc_LOG_0307.kap", true},
      {"/zorev/log/LOG_0307.kap", true},
  };
  for (const Caso& c : casos) drive_.WriteFile(c.caminho, grande);
  ASSERT_EQ(Define(), 0);
  for (const Caso& c : casos) EXPECT_EQ(drive_.Exists(c.caminho), c.fica) << c.caminho;
}

// Anyone who may write into a log folder may name files there: a name that only looks like a
// half-built file, or carries a number no pid can be, is left alone and never read past a
// bound, in the root folder and in a company's folder; the dead process's own file still goes.
TEST_F(LogTest, DefinitionLeavesHostileTemporaryNamesAlone) {
  ConfLog("[Log]\nTipoLog=3\nDataInicio=01022024\n");
  const pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) _exit(0);
  ASSERT_EQ(waitpid(filho, nullptr, 0), filho);
  const std::string morto = std::to_string(filho);
  const std::string estranhos[] = {
      "~9999999999_LOG_0101.kap",
      "~2147483648_LOG_0101.kap",                       // one past the largest pid_t
      "~" + std::to_string(4294967296LL + filho) + "_LOG_0101.kap",  // wraps round to the dead pid
      "~99999999999999999999999999999999_EXT_0101.ext",
      "~-" + morto + "_LOG_0101.kap",
      "~+" + morto + "_LOG_0101.kap",
      "~0_LOG_0101.kap",
      "~00" + morto + "_LOG_0101.kap",
      "~ " + morto + "_LOG_0101.kap",
      "~" + morto + "x_LOG_0101.kap",
      "~" + morto + "_LOG",
      "~" + morto + "_",
      "~" + morto,
      "~_LOG_0101.kap",
      "~",
  };
  for (const char* pasta : {"/zorev/log/", "/zorev/log/empresas/00000001/"}) {
    for (const std::string& nome : estranhos) drive_.WriteFile(pasta + nome, "x");
    drive_.WriteFile(pasta + ("~" + morto + "_LOG_0101.kap"), "x");
  }
  ASSERT_EQ(Define(), 0);
  for (const char* pasta : {"/zorev/log/", "/zorev/log/empresas/00000001/"}) {
    for (const std::string& nome : estranhos) EXPECT_TRUE(drive_.Exists(pasta + nome)) << pasta << nome;
    EXPECT_FALSE(drive_.Exists(pasta + ("~" + morto + "_LOG_0101.kap"))) << pasta;
  }
}

// A day's file takes records only once its name is durable in its folder: while the folder
// cannot be synced (no descriptor left for it, a disk error) every append fails, nothing is
// written and no NSU is spent, also when the file is found already in place; the next open
// syncs the folder and goes on.
TEST_F(LogTest, DayFileTakesRecordsOnlyOnceItsFolderIsSynced) {
  Hoje(2024, 3, 7);
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("CAIXA001");
  plat::FailNextFolderSyncs(1, EMFILE, "/zorev/log");  // the sync after the file was made
  EXPECT_NE(Anexa(r), 0);
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0307.kap").size(), kTamRegistroLog);  // the header alone
  plat::FailNextFolderSyncs(1, EIO, "/zorev/log");  // the sync of the open that finds it there
  EXPECT_NE(Anexa(r), 0);
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0307.kap").size(), kTamRegistroLog);
  ASSERT_EQ(Anexa(r), 0);
  EXPECT_STREQ(r.nsu, "070001");

  // A file removed under the module is made again from what the module holds, and one found
  // in its place is taken, each only once the folder holds its name for good.
  std::filesystem::remove(drive_.Real("/zorev/log/LOG_0307.kap"));
  for (int err : {EIO, EMFILE}) {
    plat::FailNextFolderSyncs(1, err, "/zorev/log");
    EXPECT_NE(Anexa(r), 0) << err;
  }
  ASSERT_EQ(Anexa(r), 0);
  EXPECT_STREQ(r.nsu, "070002");
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0307.kap").size(), 3 * kTamRegistroLog);
}

// In a company's log the folders on the way to the day's file (the company's, "empresas", the
// log's root) are each synced into their parent before the file takes a record: while one of
// them cannot be, every append fails and writes nothing; then the records go on.
TEST_F(LogTest, FoldersOnTheWayToTheDayFileAreSyncedIntoTheirParents) {
  ConfLog("[Log]\nTipoLog=3\nDataInicio=01022024\n");
  Hoje(2024, 3, 7);
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("CAIXA001");
  const std::string arquivo = "/zorev/log/empresas/00000001/LOG_0307.kap";
  for (const char* pasta : {"/zorev/log/empresas/00000001", "/zorev/log/empresas", "/zorev/log", "/zorev"}) {
    plat::FailNextFolderSyncs(1, EIO, pasta);
    EXPECT_NE(Anexa(r), 0) << pasta;
    plat::FailNextFolderSyncs(0, 0, nullptr);
    EXPECT_EQ(Arquivo(arquivo).size(), kTamRegistroLog) << pasta;  // the header alone
  }
  ASSERT_EQ(Anexa(r), 0);
  EXPECT_STREQ(r.nsu, "070001");
  EXPECT_EQ(Arquivo(arquivo).size(), 2 * kTamRegistroLog);
}

// Day files are named by month and day and never removed, so a year later the day's file of
// last year is opened again: the operator is told once per file and run, on the monitor and
// in the audit trail, and the records go on being appended to it as before.
TEST_F(LogTest, LastYearsFileOfTheDayIsSaidOnceAndAppendedTo) {
  Hoje(2027, 12, 14);
  std::string antigo("14/12/26\0" "0200\0", 14);
  antigo.resize(2 * kTamRegistroLog, '\0');  // the header and one record of last year
  drive_.WriteFile("/zorev/log/LOG_1214.kap", antigo);
  IniciaAudit(208);
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("CAIXA001");
  ASSERT_EQ(Anexa(r), 0);
  EXPECT_STREQ(r.nsu, "140002");
  ASSERT_EQ(Anexa(r), 0);
  EXPECT_STREQ(r.nsu, "140003");
  EncerraLog();  // the file is opened again in the same run
  ASSERT_EQ(Define(), 0);
  ASSERT_EQ(Anexa(r), 0);
  EXPECT_STREQ(r.nsu, "140004");
  // Files of this year say nothing.
  Hoje(2027, 12, 15);
  ASSERT_EQ(Anexa(r), 0);
  EXPECT_STREQ(r.nsu, "150001");
  FechaAudit();

  const std::string texto = "Arquivo de log /zorev/log/LOG_1214.kap de 14/12/26: de outro ano";
  const auto monitor = MensagensMonitor();
  EXPECT_EQ(std::count_if(monitor.begin(), monitor.end(), [](const std::string& m) { return m.find("outro ano") != std::string::npos; }), 1);
  EXPECT_EQ(std::count(monitor.begin(), monitor.end(), texto), 1);
  std::vector<std::string> audit;
  for (const auto& e : std::filesystem::directory_iterator(drive_.Real("/zorev/audit"))) {
    for (const std::string& t : zorev::testing::TextosAudit(drive_.ReadFile("/zorev/audit/" + e.path().filename().string()))) {
      if (t.find("outro ano") != std::string::npos) audit.push_back(t);
    }
  }
  EXPECT_EQ(audit, std::vector<std::string>{texto});
  EXPECT_EQ(Arquivo("/zorev/log/LOG_1214.kap").size(), 5 * kTamRegistroLog);
}

// What was said is kept for its day only, so a run of months holds no name of days gone:
// a year on, the same file (its header still of two years before) is said again, once.
TEST_F(LogTest, LastYearsFileIsSaidAgainOnItsDayOfALaterYear) {
  Hoje(2027, 12, 14);
  std::string antigo("14/12/26\0" "0200\0", 14);
  antigo.resize(2 * kTamRegistroLog, '\0');
  drive_.WriteFile("/zorev/log/LOG_1214.kap", antigo);
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("CAIXA001");
  ASSERT_EQ(Anexa(r), 0);
  Hoje(2027, 12, 15);  // days of this year's files between
  ASSERT_EQ(Anexa(r), 0);
  Hoje(2028, 3, 1);
  ASSERT_EQ(Anexa(r), 0);
  Hoje(2028, 12, 14);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Anexa(r), 0);
    EncerraLog();  // opened again the same day: said no more
    ASSERT_EQ(Define(), 0);
  }
  const std::string texto = "Arquivo de log /zorev/log/LOG_1214.kap de 14/12/26: de outro ano";
  const auto monitor = MensagensMonitor();
  EXPECT_EQ(std::count(monitor.begin(), monitor.end(), texto), 2);
  EXPECT_EQ(Arquivo("/zorev/log/LOG_1214.kap").size(), 5 * kTamRegistroLog);
}

int ComComplemento(const void*) { return 1; }

TEST_F(LogTest, DefinitionArgumentsAreChecked) {
  struct Caso {
    const char* nome;
    const char* extensao;
    int tam;
    const char* extSec;
    int tamSec;
    int ligacao;
    TemComplementoLog verifica;
    int offEmb, tamEmb, offEmbSec, tamEmbSec;
    int esperado;
  };
  const TemComplementoLog v = ComComplemento;
  const Caso casos[] = {
      {"module", "kap", 406, nullptr, 0, 0, nullptr, 0, 20, 0, 0, 0},
      {"long_extension", "kapx", 406, nullptr, 0, 0, nullptr, 0, 20, 0, 0, 1},
      {"no_extension", nullptr, 406, nullptr, 0, 0, nullptr, 0, 20, 0, 0, 1},
      {"zero_size", "kap", 0, nullptr, 0, 0, nullptr, 0, 20, 0, 0, 1},
      {"smaller_than_header", "kap", 13, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 1},
      {"region_outside", "kap", 406, nullptr, 0, 0, nullptr, 400, 20, 0, 0, 1},
      {"region_negative", "kap", 406, nullptr, 0, 0, nullptr, -1, 20, 0, 0, 1},
      {"region_capped", "kap", 406, nullptr, 0, 0, nullptr, 0, 25, 0, 0, 0},
      {"empty_secondary_is_none", "kap", 406, "", 0, 0, nullptr, 0, 20, 0, 0, 0},
      {"secondary", "kap", 406, "ext", 100, 402, v, 0, 20, 4, 20, 0},
      {"secondary_link_last_fit", "kap", 406, "ext", 14, 402, v, 0, 20, 0, 0, 0},
      {"secondary_link_past_record", "kap", 406, "ext", 100, 403, v, 0, 20, 0, 0, 1},
      {"secondary_link_negative", "kap", 406, "ext", 100, -1, v, 0, 20, 0, 0, 1},
      {"secondary_long_extension", "kap", 406, "extx", 100, 402, v, 0, 20, 0, 0, 1},
      {"secondary_zero_size", "kap", 406, "ext", 0, 402, v, 0, 20, 0, 0, 1},
      {"secondary_smaller_than_header", "kap", 406, "ext", 13, 402, v, 0, 20, 0, 0, 1},
      {"secondary_without_check", "kap", 406, "ext", 100, 402, nullptr, 0, 20, 0, 0, 1},
      {"secondary_region_outside", "kap", 406, "ext", 100, 402, v, 0, 20, 90, 20, 1},
      {"secondary_region_capped", "kap", 406, "ext", 100, 402, v, 0, 20, 80, 25, 0},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(DefineLog(c.extensao, c.tam, c.extSec, c.tamSec, c.ligacao, c.verifica, 208, c.offEmb, c.tamEmb,
                        c.offEmbSec, c.tamEmbSec),
              c.esperado)
        << c.nome;
  }
  EXPECT_EQ(DefineLogBasico("kap", 406, "ext", 100, 402, v, 208), 0);
  EXPECT_EQ(DefineLogBasico("kap", 406, "ext", 100, 402, nullptr, 208), 1);
}

TEST_F(LogTest, TimeZoneOutOfRangeSwitchesTheSecondClockOff) {
  drive_.WriteFile("/zorev/config/zorevcfg.ini", "[HorarioGMT]\nPermiteHorarioGMT=1\nTimeZone=13\n");
  ASSERT_EQ(Define(), 0);
  EXPECT_NE(Monitor(drive_).find("TimeZone errado= 13"), std::string::npos);
  Hoje(2024, 3, 7);
  char hora[7] = "";
  RegistroLog r = Novo("CAIXA001");
  ASSERT_EQ(GravaLog("00000001", &r, nullptr, nullptr, kGravaHoraGmtZ, hora, 0), 0);
  EXPECT_STREQ(hora, "120000");
}

struct CasoNome {
  const char* confLog;
  const char* extensao;
  int ano;
  unsigned mes, dia;
  const char* arquivo;
};

void PrintTo(const CasoNome& c, std::ostream* os) { *os << c.arquivo; }

class NomeArquivo : public LogTest, public ::testing::WithParamInterface<CasoNome> {};

// Where a day's file lies, per mode, company, DataInicio and extension.
TEST_P(NomeArquivo, AppendGoesToTheNamedFile) {
  const CasoNome c = GetParam();
  ConfLog(c.confLog);
  Hoje(c.ano, c.mes, c.dia);
  ASSERT_EQ(DefineLog(c.extensao, kTamRegistroLog, nullptr, 0, 0, nullptr, 208, 0, 20, 0, 0), 0);
  RegistroLog r = Novo("CAIXA001");
  ASSERT_EQ(Anexa(r, "00000001"), 0);
  EXPECT_TRUE(drive_.Exists(c.arquivo)) << c.arquivo;
  EXPECT_EQ(drive_.ReadFile(c.arquivo).size(), 2 * kTamRegistroLog);
  RegistroLog lido{};
  EXPECT_EQ(LeLog("00000001", &lido, nullptr, r.nsu, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modos, NomeArquivo,
    ::testing::Values(
        CasoNome{"", "kap", 2024, 1, 31, "/zorev/log/LOG_0131.kap"},
        CasoNome{"[Log]\nPathLogsZorev=/dados/logs\n", "kap", 2024, 1, 31,
                 "/dados/logs/LOG_0131.kap"},
        CasoNome{"[Log]\nTipoLog=3\nDataInicio=01022024\n", "kap", 2024, 1, 31,
                 "/zorev/log/LOG_0131.kap"},
        CasoNome{"[Log]\nTipoLog=3\nDataInicio=01022024\n", "kap", 2024, 2, 1,
                 "/zorev/log/empresas/00000001/LOG_0201.kap"},
        CasoNome{"[Log]\nTipoLog=2\n", "dat", 2024, 2, 1, "/zorev/log/LOG_0201.208"},
        CasoNome{"[Log]\nTipoLog=2\n", "kap", 2024, 2, 1, "/zorev/log/LOG_0201.kap"},
        CasoNome{"[Log]\nTipoLog=4\nDataInicio=01022024\n", "dat", 2024, 2, 1,
                 "/zorev/log/empresas/00000001/LOG_0201.208"}));

TEST_F(LogTest, CompaniesGetTheirOwnFilesInMode3) {
  ConfLog("[Log]\nTipoLog=3\nDataInicio=01022024\n");
  Hoje(2024, 2, 10);
  ASSERT_EQ(Define(), 0);
  RegistroLog a = Novo("CAIXA001");
  RegistroLog b = Novo("CAIXA002");
  ASSERT_EQ(Anexa(a, "00000001"), 0);
  ASSERT_EQ(Anexa(b, "00000002"), 0);
  EXPECT_STREQ(a.nsu, "100001");
  EXPECT_STREQ(b.nsu, "100001");
  RegistroLog lido{};
  ASSERT_EQ(LeLog("00000002", &lido, nullptr, "100001", nullptr), 0);
  EXPECT_STREQ(lido.identPdv, "CAIXA002");
  // A company code that cannot name a folder.
  for (const char* mau : {"../x", "a/b", "", "........", "ab\\cd"}) {
    RegistroLog r = Novo("CAIXA001");
    EXPECT_LT(Anexa(r, mau), 0) << mau;
    EXPECT_EQ(LeLog(mau, &lido, nullptr, "100001", nullptr), kLogNaoEncontrado) << mau;
  }
  EXPECT_FALSE(drive_.Exists("/zorev/log/x"));
  EXPECT_FALSE(drive_.Exists("/zorev/x"));
}

}  // namespace
