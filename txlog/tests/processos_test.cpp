#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "txlog/tests/log_fixture.h"

namespace {

using txlogtest::LogTest;
using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;

// "NSU <nsu> <n>" lines of a helper's output: NSU -> n.
std::map<std::string, int> Anexados(const std::string& saida) {
  std::map<std::string, int> nsus;
  std::istringstream in(saida);
  std::string linha;
  while (std::getline(in, linha)) {
    std::istringstream campos(linha);
    std::string marca, nsu;
    int n = -1;
    // A last line cut by a kill has no newline and may be partial: keep complete lines only.
    if (campos >> marca >> nsu >> n && marca == "NSU" && nsu.size() == 6) nsus[nsu] = n;
  }
  if (!saida.empty() && saida.back() != '\n') {
    // drop the entry of an unterminated last line
    const auto fim = saida.find_last_of('\n');
    std::istringstream ultima(saida.substr(fim == std::string::npos ? 0 : fim + 1));
    std::string marca, nsu;
    if (ultima >> marca >> nsu) nsus.erase(nsu);
  }
  return nsus;
}

void ConfereRegistros(const std::map<std::string, int>& nsus, const char* tag) {
  for (const auto& [nsu, n] : nsus) {
    RegistroLog r{};
    ASSERT_EQ(LeLog("00000001", &r, nullptr, nsu.c_str(), nullptr), 0) << nsu;
    EXPECT_STREQ(r.identPdv, tag) << nsu;
    EXPECT_STREQ(r.nsu, nsu.c_str());
    EXPECT_EQ(std::atoi(r.valor), n) << nsu;
  }
}

// Two processes appending to the same day's file: every record kept, no NSU given twice.
TEST_F(LogTest, TwoProcessesAppendWithoutLosingRecords) {
  constexpr int kPorProcesso = 300;
  // Both wait for the go-file once ready, so their appends overlap.
  const std::string go = "/go";  // a system path: under the children's drive root too
  ChildProcess a({BuiltProgram("txlog/tests/anexa_log"), "11111111", std::to_string(kPorProcesso),
                  "0", go});
  ChildProcess b({BuiltProgram("txlog/tests/anexa_log"), "caixa002", std::to_string(kPorProcesso),
                  "0", go});
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_TRUE(a.WaitForOutput("PRONTO\n", 30000)) << a.output();
  ASSERT_TRUE(b.WaitForOutput("PRONTO\n", 30000)) << b.output();
  drive_.WriteFile("/go", "");
  ASSERT_EQ(a.Wait(120000), 0) << a.output();
  ASSERT_EQ(b.Wait(120000), 0) << b.output();

  const auto nsusA = Anexados(a.output());
  const auto nsusB = Anexados(b.output());
  ASSERT_EQ(nsusA.size(), static_cast<size_t>(kPorProcesso));
  ASSERT_EQ(nsusB.size(), static_cast<size_t>(kPorProcesso));
  std::set<std::string> todos;
  for (const auto& [nsu, n] : nsusA) todos.insert(nsu);
  for (const auto& [nsu, n] : nsusB) todos.insert(nsu);
  EXPECT_EQ(todos.size(), static_cast<size_t>(2 * kPorProcesso));  // no NSU given twice

  ASSERT_EQ(Define(), 0);
  ConfereRegistros(nsusA, "11111111");
  ConfereRegistros(nsusB, "caixa002");
  // Nothing but those records in the file.
  char hoje[9];
  ASSERT_EQ(DataPeloNsu(hoje, nullptr), 0);
  const std::string f = drive_.ReadFile(std::string("/zorev/log/LOG_") + (hoje + 4) + ".kap");
  EXPECT_EQ(f.size(), (2 * kPorProcesso + 1) * kTamRegistroLog);
}

// A process killed in the middle of its appends: every record it reported is intact, and
// the next append goes on after whatever it left.
TEST_F(LogTest, KilledWriterLeavesReportedRecordsIntact) {
  ChildProcess c({BuiltProgram("txlog/tests/anexa_log"), "22222222", "100000", "1"});
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.WaitForOutput(" 40\n", 30000)) << c.output();
  ::kill(c.pid(), SIGKILL);
  EXPECT_EQ(c.Wait(10000), 128 + SIGKILL);

  const auto nsus = Anexados(c.output());
  ASSERT_GE(nsus.size(), 40u);
  ASSERT_EQ(Define(), 0);
  ConfereRegistros(nsus, "22222222");

  RegistroLog r = Novo("CAIXA009");
  ASSERT_EQ(Anexa(r), 0);
  RegistroLog lido{};
  ASSERT_EQ(LeLog("00000001", &lido, nullptr, r.nsu, nullptr), 0);
  EXPECT_STREQ(lido.identPdv, "CAIXA009");
  EXPECT_EQ(nsus.count(r.nsu), 0u);
}

// A day's file that a power cut left longer than its data ends in slots of zeros: the
// listing shows the records only and says how many slots were empty.
TEST_F(LogTest, ListingSkipsEmptySlots) {
  ASSERT_EQ(Define(), 0);
  RegistroLog a = Novo("CAIXA001");
  RegistroLog b = Novo("CAIXA002");
  ASSERT_EQ(Anexa(a), 0);
  ASSERT_EQ(Anexa(b), 0);
  const std::string arquivo = std::string("/zorev/log/LOG_") + a.mmdd + ".kap";
  drive_.WriteFile(arquivo, drive_.ReadFile(arquivo) + std::string(3 * kTamRegistroLog, '\0'));

  ChildProcess lista({BuiltProgram("txlog/lista-log/lista-log"), a.mmdd});
  ASSERT_EQ(lista.Wait(30000), 0) << lista.output();
  const std::string saida = lista.output();
  EXPECT_NE(saida.find(std::string(a.nsu) + " CAIXA001"), std::string::npos) << saida;
  EXPECT_NE(saida.find(std::string(b.nsu) + " CAIXA002"), std::string::npos) << saida;
  EXPECT_EQ(saida.find(" ? "), std::string::npos) << saida;
  EXPECT_NE(saida.find("\n2 record(s)\n3 empty slot(s) skipped\n"), std::string::npos) << saida;
}

// Fields from a terminal or the host with control bytes in them reach the operator's screen
// as '?', one for each byte: the line keeps its columns and nothing is played on the screen.
TEST_F(LogTest, ListingShowsControlBytesOfFieldsAsQuestionMarks) {
  const struct {
    const char* nome;
    std::string pdv;
    std::string empresa;
    std::string resposta;
    std::string pdvVisto;
    std::string empresaVista;
    std::string respostaVista;
  } casos[] = {
      {"esc", "\x1b[2J\x1b[H", "00000001", "00", "?[2J?[H", "00000001", "00"},
      {"cr", "AB\rXY", "00000001", "00", "AB?XY", "00000001", "00"},
      {"bel", "\aCAIXA", "\x1b]0;x\a", "00", "?CAIXA", "?]0;x?", "00"},
      {"nul", std::string("PDV\0\x1b[1m", 8), "00000001", "00", "PDV", "00000001", "00"},
      {"del", "CX\x7f\x7f" "01", "00000001", "\x1b" "c", "CX??01", "00000001", "?c"},
      {"c1", "\x9b" "31m", "\xc2\x9b" "2J", "00", "?31m", "??2J", "00"},
      {"texto", "S\xc3\xa3o", "JO\xc3O", "00", "S\xc3\xa3o", "JO\xc3O", "00"},
  };
  ASSERT_EQ(Define(), 0);
  std::vector<RegistroLog> gravados;
  for (const auto& c : casos) {
    RegistroLog r = Novo("");
    std::memcpy(r.identPdv, c.pdv.data(), c.pdv.size());
    std::memset(r.empresa, 0, sizeof r.empresa);
    std::memcpy(r.empresa, c.empresa.data(), c.empresa.size());
    std::memcpy(r.codResposta, c.resposta.data(), c.resposta.size());
    ASSERT_EQ(Anexa(r), 0) << c.nome;
    gravados.push_back(r);
  }

  const zorev::testing::ChildLocale utf8("C.UTF-8");  // where C2 9B is caught as a pair
  ChildProcess lista({BuiltProgram("txlog/lista-log/lista-log"), gravados[0].mmdd});
  ASSERT_EQ(lista.Wait(30000), 0) << lista.output();
  const std::string saida = lista.output();
  for (size_t i = 0; i < std::size(casos); ++i) {
    const auto& c = casos[i];
    const RegistroLog& r = gravados[i];
    char linha[256];
    std::snprintf(linha, sizeof linha, "%-6s %-8s %-8s %-9s %-20s %12s %-3s %-4s %s\n", r.nsu, c.pdvVisto.c_str(),
                  c.empresaVista.c_str(), "acumulo", "aguarda host", r.valor, c.respostaVista.c_str(), r.mmdd,
                  r.hora);
    EXPECT_NE(saida.find(linha), std::string::npos) << c.nome << "\n" << saida;
  }
  for (const char ch : saida) {  // no C0 but the newline, no DEL, no 0x9B (the cases' C1)
    const auto b = static_cast<unsigned char>(ch);
    EXPECT_TRUE(ch == '\n' || (b >= 0x20 && b != 0x7f && b != 0x9b)) << static_cast<int>(b);
  }
}

// A listing only reads: whatever the log's mode, with or without the day's file, for every
// store or one, the drive root is the same afterwards, to the names, sizes and times of its
// files and folders. No monitor message (the mode's announcement), no folder made, no
// half-built file of another process removed.
struct CasoLeitor {
  int tipoLog;
  bool comArquivo;
  bool comLoja;
};

void PrintTo(const CasoLeitor& c, std::ostream* os) {
  *os << "TipoLog " << c.tipoLog << (c.comArquivo ? ", day file" : ", no day file") << (c.comLoja ? ", one store" : "");
}

class ListaLogSoLe : public LogTest, public ::testing::WithParamInterface<CasoLeitor> {};

TEST_P(ListaLogSoLe, LeavesTheDriveRootAsItWas) {
  const CasoLeitor& c = GetParam();
  std::string conf = "[Log]\r\nTipoLog=" + std::to_string(c.tipoLog) + "\r\n";
  if (c.tipoLog >= 3) conf += "DataInicio=01012020\r\n";
  ConfLog(conf);
  char hoje[9];
  ASSERT_EQ(DataPeloNsu(hoje, nullptr), 0);
  if (c.comArquivo) {
    ASSERT_EQ(Define(), 0);
    RegistroLog r = Novo("CAIXA001");
    std::strcpy(r.empresa, "EMPR0001");
    ASSERT_EQ(Anexa(r, "EMPR0001"), 0);
    EncerraLog();
    // What a process killed while building a day's file leaves: the module's to remove.
    const std::string pasta = c.tipoLog >= 3 ? "/zorev/log/empresas/EMPR0001" : "/zorev/log";
    drive_.WriteFile(pasta + "/~99999999_LOG_0101.kap", "meio");
  }
  const std::vector<std::string> antes = drive_.Snapshot();

  std::vector<std::string> argv = {BuiltProgram("txlog/lista-log/lista-log"), hoje + 4};
  if (c.comLoja) argv.push_back("EMPR0001");
  ChildProcess lista(argv);
  ASSERT_EQ(lista.Wait(30000), c.comArquivo ? 0 : 1) << lista.output();
  if (c.comArquivo) {
    EXPECT_NE(lista.output().find(" CAIXA001 "), std::string::npos) << lista.output();
  }
  EXPECT_EQ(drive_.Snapshot(), antes) << lista.output();
}

INSTANTIATE_TEST_SUITE_P(Modos, ListaLogSoLe,
                         ::testing::Values(CasoLeitor{1, true, false}, CasoLeitor{1, false, false},
                                           CasoLeitor{1, true, true}, CasoLeitor{3, true, false},
                                           CasoLeitor{3, false, false}, CasoLeitor{3, true, true},
                                           CasoLeitor{3, false, true}, CasoLeitor{4, true, false},
                                           CasoLeitor{4, false, false}, CasoLeitor{4, true, true},
                                           CasoLeitor{4, false, true}),
                         [](const ::testing::TestParamInfo<CasoLeitor>& i) {
                           return "TipoLog" + std::to_string(i.param.tipoLog) +
                                  (i.param.comArquivo ? "ComArquivo" : "SemArquivo") +
                                  (i.param.comLoja ? "UmaLoja" : "TodasAsLojas");
                         });

}  // namespace
