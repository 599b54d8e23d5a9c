#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "txlog/log.h"
#include "txlog/registro.h"
#include "txlog/tests/log_fixture.h"

namespace {

using txlogtest::LogTest;

class ProcuraTest : public LogTest {
 protected:
  // Appends n records of the company, PDV ids "P1".."Pn"; returns their NSUs.
  std::vector<std::string> Anexa(int n, const char* empresa = "00000001") {
    std::vector<std::string> nsus;
    for (int i = 1; i <= n; ++i) {
      RegistroLog r = Novo(("P" + std::to_string(i)).c_str());
      std::strcpy(r.empresa, empresa);
      EXPECT_EQ(LogTest::Anexa(r, empresa), 0);
      nsus.emplace_back(r.nsu);
    }
    return nsus;
  }

  // PDV ids read until the search stops, and the final result.
  static std::vector<std::string> Le(ProcuraLog* p, int* fim) {
    std::vector<std::string> ids;
    RegistroLog r{};
    int rc;
    while ((rc = LeProcuraRegistroLog(p, &r, nullptr)) == kProcuraLido) ids.emplace_back(r.identPdv);
    *fim = rc;
    return ids;
  }
};

TEST_F(ProcuraTest, OneCompanyBackwardsAndForwards) {
  Hoje(2024, 6, 12);
  ASSERT_EQ(Define(), 0);
  Anexa(5);

  ProcuraLog* p = nullptr;
  ASSERT_EQ(IniciaProcuraRegistroLog(&p, "00000001", "0612", 1), 0);
  int fim = -1;
  EXPECT_EQ(Le(p, &fim), (std::vector<std::string>{"P5", "P4", "P3", "P2", "P1"}));
  EXPECT_EQ(fim, kProcuraFim);
  EXPECT_EQ(FimProcuraRegistroLog(&p), 0);
  EXPECT_EQ(p, nullptr);

  ASSERT_EQ(IniciaProcuraRegistroLog(&p, "00000001", "0612", 0), 0);
  EXPECT_EQ(Le(p, &fim), (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5"}));
  EXPECT_EQ(fim, kProcuraFim);
  FimProcuraRegistroLog(&p);
}

TEST_F(ProcuraTest, ForwardStartsAtTheNsuOffset) {
  Hoje(2024, 6, 12);
  ConfLog("[Log]\nHabilitaOffsetNsu=1\nOffsetNsu=3\n");
  ASSERT_EQ(Define(), 0);
  Anexa(2);  // slots 4 and 5; slots 1..3 are zero padding
  ProcuraLog* p = nullptr;
  ASSERT_EQ(IniciaProcuraRegistroLog(&p, "00000001", "0612", 0), 0);
  int fim = -1;
  EXPECT_EQ(Le(p, &fim), (std::vector<std::string>{"", "P1", "P2"}));  // slot 3 is a zero record
  FimProcuraRegistroLog(&p);
  ASSERT_EQ(IniciaProcuraRegistroLog(&p, "00000001", "0612", 1), 0);
  EXPECT_EQ(Le(p, &fim), (std::vector<std::string>{"P2", "P1", ""}));
  FimProcuraRegistroLog(&p);
}

TEST_F(ProcuraTest, RefusedStartsReturnNoSearch) {
  Hoje(2024, 6, 12);
  ProcuraLog* p = nullptr;
  EXPECT_EQ(IniciaProcuraRegistroLog(&p, "00000001", "0612", 1), kLogNaoDefinidoProcura);
  ASSERT_EQ(Define(), 0);
  Anexa(1);
  EXPECT_EQ(IniciaProcuraRegistroLog(&p, nullptr, "0611", 1), kLogSemArquivoProcura);
  EXPECT_LT(IniciaProcuraRegistroLog(&p, "00000001", "0611", 1), 0);  // no file that day
  for (const char* mmdd : {"", "06", "0631", "1301", "06a2", "0000"}) {
    SCOPED_TRACE(mmdd);
    EXPECT_EQ(IniciaProcuraRegistroLog(&p, "00000001", mmdd, 1), kLogNaoEncontrado);
  }
  EXPECT_EQ(IniciaProcuraRegistroLog(&p, "00000001", nullptr, 1), kLogNaoEncontrado);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(LeProcuraRegistroLog(nullptr, nullptr, nullptr), kProcuraFalha);
  EXPECT_EQ(RegravaProcuraRegistroLog(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(FimProcuraRegistroLog(&p), 0);
}

TEST_F(ProcuraTest, AMonthLaterThanThisOneIsLastYear) {
  Hoje(2024, 1, 10);
  ASSERT_EQ(Define(), 0);
  ProcuraLog* p = nullptr;
  // A file for 15 December: its NSUs name day 15, found through last year's date.
  drive_.WriteFile("/zorev/log/LOG_1215.kap", std::string(kTamRegistroLog * 2, '\0'));
  ASSERT_EQ(IniciaProcuraRegistroLog(&p, "00000001", "1215", 0), 0);
  RegistroLog r{};
  EXPECT_EQ(LeProcuraRegistroLog(p, &r, nullptr), kProcuraLido);
  EXPECT_EQ(LeProcuraRegistroLog(p, &r, nullptr), kProcuraFim);
  FimProcuraRegistroLog(&p);
}

// A day given with its year is searched whatever today is. Per-store files begin on their
// DataInicio: the 1st of December read on the 30th of November (the clock set back) is not
// last year's by its MMDD, which would lie before them.
TEST_F(ProcuraTest, ADayWithItsYearIsSearchedWhateverTheClockSays) {
  Hoje(2024, 12, 1);
  ConfLog("[Log]\nTipoLog=3\nDataInicio=01062024\n");
  ASSERT_EQ(Define(), 0);
  Anexa(2, "AAAAAAAA");
  Hoje(2024, 11, 30);
  ProcuraLog* p = nullptr;
  ASSERT_EQ(IniciaProcuraRegistroLogDia(&p, "AAAAAAAA", "20241201", 1), 0);
  int fim = -1;
  EXPECT_EQ(Le(p, &fim), (std::vector<std::string>{"P2", "P1"}));
  FimProcuraRegistroLog(&p);
  EXPECT_LT(IniciaProcuraRegistroLog(&p, "AAAAAAAA", "1201", 1), 0);
  for (const char* dia : {"", "2024120", "20241301", "20240230", "2024120a"}) {
    SCOPED_TRACE(dia);
    EXPECT_EQ(IniciaProcuraRegistroLogDia(&p, "AAAAAAAA", dia, 1), kLogNaoEncontrado);
  }
  EXPECT_EQ(IniciaProcuraRegistroLogDia(&p, "AAAAAAAA", nullptr, 1), kLogNaoEncontrado);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ProcuraTest, AllCompaniesInModeThreeVisitEachDayFile) {
  Hoje(2024, 6, 12);
  ConfLog("[Log]\nTipoLog=3\nDataInicio=01012024\n");
  ASSERT_EQ(Define(), 0);
  Anexa(2, "AAAAAAAA");
  Anexa(1, "CCCCCCCC");
  // A folder whose day file holds only its header, one with another day, a short name.
  drive_.WriteFile("/zorev/log/empresas/BBBBBBBB/LOG_0612.kap", std::string(kTamRegistroLog, '\0'));
  drive_.WriteFile("/zorev/log/empresas/DDDDDDDD/LOG_0611.kap", std::string(kTamRegistroLog * 3, '\0'));
  drive_.WriteFile("/zorev/log/empresas/EEEE/LOG_0612.kap", std::string(kTamRegistroLog * 3, '\0'));

  ProcuraLog* p = nullptr;
  ASSERT_EQ(IniciaProcuraRegistroLog(&p, nullptr, "0612", 0), 0);
  std::vector<std::string> vistos;
  RegistroLog r{};
  while (LeProcuraRegistroLog(p, &r, nullptr) == kProcuraLido) {
    vistos.push_back(std::string(r.empresa) + "/" + r.identPdv);
  }
  // Files come back in the reverse order of discovery.
  EXPECT_EQ(vistos, (std::vector<std::string>{"CCCCCCCC/P1", "AAAAAAAA/P1", "AAAAAAAA/P2"}));
  FimProcuraRegistroLog(&p);

  // A day without any file.
  EXPECT_EQ(IniciaProcuraRegistroLog(&p, nullptr, "0610", 0), kLogSemArquivoProcura);
}

// With one log per company, a company of its own is looked for in its folder: a code that
// names no folder is "not found" (no file was read), and the folder's absence can be told
// from a day without a file.
TEST_F(ProcuraTest, ACompanyWithoutALogFolderIsToldFromADayWithoutAFile) {
  Hoje(2024, 6, 12);
  ConfLog("[Log]\nTipoLog=3\nDataInicio=01022024\n");
  ASSERT_EQ(Define(), 0);
  Anexa(1, "AAAAAAAA");
  const struct {
    const char* empresa;
    const char* mmdd;
    bool semPasta;
  } casos[] = {
      {"AAAAAAAA", "0612", false}, {"AAAAAAAA", "0611", false}, {"aaaaaaaa", "0611", false},
      {"BBBBBBBB", "0612", true},  {"ab cd", "0612", true},     {"../AAAA", "0612", true},
      {"..", "0612", true},        {"", "0612", true},
      {"BBBBBBBB", "0112", false},  // before DataInicio: the shared folder, not the company's
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.empresa) + " " + c.mmdd);
    EXPECT_EQ(FaltaPastaEmpresaLog(c.empresa, c.mmdd), c.semPasta);
  }
  ProcuraLog* p = nullptr;
  for (const char* empresa : {"ab cd", "../AAAA", ""}) {
    SCOPED_TRACE(empresa);
    EXPECT_EQ(IniciaProcuraRegistroLog(&p, empresa, "0612", 0), kLogNaoEncontrado);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_LT(IniciaProcuraRegistroLog(&p, "BBBBBBBB", "0612", 0), 0);
  EXPECT_EQ(p, nullptr);

  // With one log for every store no company has a folder of its own to miss.
  EncerraLog();
  ConfLog("[Log]\nTipoLog=1\n");
  ASSERT_EQ(Define(), 0);
  EXPECT_FALSE(FaltaPastaEmpresaLog("BBBBBBBB", "0612"));
  EXPECT_FALSE(FaltaPastaEmpresaLog("ab cd", "0612"));
}

TEST_F(ProcuraTest, AllCompaniesSharedFileAcceptsOnlyTheDefinedExtension) {
  Hoje(2024, 6, 12);
  ASSERT_EQ(Define(), 0);
  drive_.WriteFile("/zorev/log/LOG_0612.txt", std::string(kTamRegistroLog * 3, '\0'));
  ProcuraLog* p = nullptr;
  EXPECT_EQ(IniciaProcuraRegistroLog(&p, nullptr, "0612", 0), kLogSemArquivoProcura);
  Anexa(2);
  ASSERT_EQ(IniciaProcuraRegistroLog(&p, nullptr, "0612", 1), 0);
  int fim = -1;
  EXPECT_EQ(Le(p, &fim), (std::vector<std::string>{"P2", "P1"}));
  FimProcuraRegistroLog(&p);
}

TEST_F(ProcuraTest, RewriteGoesToTheSlotReadLast) {
  Hoje(2024, 6, 12);
  ASSERT_EQ(Define(), 0);
  const auto nsus = Anexa(8);
  ProcuraLog* p = nullptr;
  ASSERT_EQ(IniciaProcuraRegistroLog(&p, "00000001", "0612", 1), 0);
  RegistroLog r{};
  EXPECT_EQ(RegravaProcuraRegistroLog(p, &r, nullptr), 1);  // nothing read yet
  ASSERT_EQ(LeProcuraRegistroLog(p, &r, nullptr), kProcuraLido);  // slot 8
  ASSERT_EQ(LeProcuraRegistroLog(p, &r, nullptr), kProcuraLido);  // slot 7
  ASSERT_STREQ(r.identPdv, "P7");
  r.estado = kEstadoDesfeitoPdv;
  EXPECT_EQ(RegravaProcuraRegistroLog(p, &r, nullptr), 0);
  EXPECT_STREQ(r.identPdv, "P7");  // the caller's buffer keeps its plain bytes
  FimProcuraRegistroLog(&p);

  RegistroLog lido{};
  ASSERT_EQ(LeLog("00000001", &lido, nullptr, nsus[6].c_str(), "0612"), 0);
  EXPECT_STREQ(lido.identPdv, "P7");
  EXPECT_EQ(lido.estado, kEstadoDesfeitoPdv);
  ASSERT_EQ(LeLog("00000001", &lido, nullptr, nsus[7].c_str(), "0612"), 0);
  EXPECT_EQ(lido.estado, kEstadoAguardaHost);

  // Forwards: the slot read last is the one before the cursor.
  ASSERT_EQ(IniciaProcuraRegistroLog(&p, "00000001", "0612", 0), 0);
  ASSERT_EQ(LeProcuraRegistroLog(p, &r, nullptr), kProcuraLido);  // slot 1
  r.estado = kEstadoFinal;
  EXPECT_EQ(RegravaProcuraRegistroLog(p, &r, nullptr), 0);
  FimProcuraRegistroLog(&p);
  ASSERT_EQ(LeLog("00000001", &lido, nullptr, nsus[0].c_str(), "0612"), 0);
  EXPECT_EQ(lido.estado, kEstadoFinal);
}

}  // namespace

// A listing writes nothing, so a folder that cannot be synced does not keep it from reading.
TEST_F(ProcuraTest, ListingReadsWhereTheFolderCannotBeSynced) {
  Hoje(2024, 6, 12);
  ASSERT_EQ(Define(), 0);
  Anexa(2);
  EncerraLog();
  DefineLogSomenteLeitura(1);
  ASSERT_EQ(Define(), 0);
  plat::FailNextFolderSyncs(2, EIO, "/zorev/log");
  ProcuraLog* p = nullptr;
  const int inicio = IniciaProcuraRegistroLog(&p, "00000001", "0612", 0);
  int fim = -1;
  const std::vector<std::string> lidos = inicio == 0 ? Le(p, &fim) : std::vector<std::string>{};
  if (p) FimProcuraRegistroLog(&p);
  plat::FailNextFolderSyncs(0, 0, nullptr);
  DefineLogSomenteLeitura(0);
  ASSERT_EQ(inicio, 0);
  EXPECT_EQ(lidos, (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(fim, kProcuraFim);
}
