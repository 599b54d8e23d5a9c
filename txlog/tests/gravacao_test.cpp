#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basico/duravel.h"
#include "txlog/tests/log_fixture.h"

namespace {

using txlogtest::LogTest;
namespace fs = std::filesystem;

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

std::vector<std::string> ArquivosSob(const std::string& raiz) {
  std::vector<std::string> nomes;
  std::error_code ec;
  if (!fs::exists(raiz, ec)) return nomes;
  for (const auto& e : fs::recursive_directory_iterator(raiz)) nomes.push_back(e.path().string());
  return nomes;
}

TEST_F(LogTest, FirstAppendCreatesTheDayFileWithItsHeader) {
  Hoje(2024, 3, 7);
  ASSERT_EQ(Define(), 0);
  EXPECT_FALSE(drive_.Exists("/zorev/log/LOG_0307.kap"));
  RegistroLog r = Novo("CAIXA001");
  ASSERT_EQ(Anexa(r), 0);
  EXPECT_STREQ(r.nsu, "070001");
  EXPECT_STREQ(r.mmdd, "0307");
  EXPECT_STREQ(r.ano, "2024");
  EXPECT_STREQ(r.hora, "120000");

  const std::string f = Arquivo("/zorev/log/LOG_0307.kap");
  ASSERT_EQ(f.size(), 2 * kTamRegistroLog);
  EXPECT_EQ(f.substr(0, 14), std::string("07/03/24\0" "0200\0", 14));
  EXPECT_EQ(f.substr(14, kTamRegistroLog - 14), std::string(kTamRegistroLog - 14, '\0'));
  EXPECT_EQ(f.substr(kTamRegistroLog), Bytes(&r, sizeof r));

  RegistroLog s = Novo("CAIXA002");
  ASSERT_EQ(Anexa(s), 0);
  EXPECT_STREQ(s.nsu, "070002");
}

TEST_F(LogTest, NsuOffsetPadsTheNewFile) {
  Hoje(2024, 3, 7);
  ConfLog("[Log]\nHabilitaOffsetNsu=1\nOffsetNsu=15000\n");
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("CAIXA001");
  ASSERT_EQ(Anexa(r), 0);
  EXPECT_STREQ(r.nsu, "385001");  // slot 15001 on the 7th
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0307.kap").size(), 15002 * kTamRegistroLog);
  RegistroLog lido{};
  ASSERT_EQ(LeLog("00000001", &lido, nullptr, "385001", nullptr), 0);
  EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&r, sizeof r));
  // A slot inside the file that was never written reads as zeros.
  lido = r;
  ASSERT_EQ(LeLog("00000001", &lido, nullptr, "070005", nullptr), 0);
  EXPECT_EQ(Bytes(&lido, sizeof lido), std::string(sizeof lido, '\0'));
}

TEST_F(LogTest, NsuRangeExhausted) {
  Hoje(2024, 3, 7);
  ConfLog("[Log]\nHabilitaOffsetNsu=1\nOffsetNsu=89998\n");
  ASSERT_EQ(DefineLog("kap", 16, nullptr, 0, 0, nullptr, 208, 0, 0, 0, 0), 0);
  char reg[16] = "A";
  char nsu[7] = "";
  ASSERT_EQ(GravaLog("x", reg, nullptr, nullptr, kGravaNsuZ, nsu, 0), 0);
  EXPECT_STREQ(nsu, "999999");  // slot 89999
  const size_t antes = Arquivo("/zorev/log/LOG_0307.kap").size();
  EXPECT_EQ(GravaLog("x", reg, nullptr, nullptr, kGravaNsuZ, nsu, 0), kLogNsuEsgotado);
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0307.kap").size(), antes);
}

TEST_F(LogTest, NotDefined) {
  RegistroLog r{};
  EXPECT_EQ(GravaLog("00000001", &r, nullptr, nullptr, 0), kLogNaoDefinidoGrava);
  EXPECT_EQ(LeLog("00000001", &r, nullptr, "070001", nullptr), kLogNaoDefinidoLe);
  EXPECT_EQ(RegravaLog("00000001", &r, nullptr, "070001", nullptr), kLogNaoDefinidoRegrava);
}

struct CasoIda {
  const char* pdv;
  bool embaralhado;  // stored scrambled on disk
};

void PrintTo(const CasoIda& c, std::ostream* os) { *os << c.pdv; }

class IdaEVolta : public LogTest, public ::testing::WithParamInterface<CasoIda> {};

// Append, read back, rewrite, read again: plain in memory, as the rule says on disk.
TEST_P(IdaEVolta, RecordComesBackByteForByte) {
  const CasoIda caso = GetParam();
  Hoje(2024, 3, 7);
  ConfLog("[Geral]\nComparaRegistroGravado=1\n");
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo(caso.pdv);
  ASSERT_EQ(Anexa(r), 0);
  const RegistroLog escrito = r;
  EXPECT_EQ(std::string(r.identPdv), caso.pdv);  // the caller's buffer stays plain

  auto noDisco = [&] {
    std::string f = Arquivo("/zorev/log/LOG_0307.kap");
    return f.substr(kTamRegistroLog, kTamRegistroLog);
  };
  std::string disco = noDisco();
  if (caso.embaralhado) {
    EXPECT_TRUE(disco[0] >= 'a' && disco[0] <= 'j');
    EXPECT_NE(disco.substr(0, 20), Bytes(&r, 20));
  } else {
    EXPECT_EQ(disco.substr(0, 20), Bytes(&r, 20));
  }
  EXPECT_EQ(disco.substr(20), Bytes(reinterpret_cast<char*>(&r) + 20, sizeof r - 20));

  RegistroLog lido{};
  ASSERT_EQ(LeLog("00000001", &lido, nullptr, r.nsu, nullptr), 0);
  EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&escrito, sizeof escrito));

  lido.estado = kEstadoAguardaConfirmacao;
  std::strcpy(lido.codResposta, "00");
  const RegistroLog regravado = lido;
  ASSERT_EQ(RegravaLog("00000001", &lido, nullptr, r.nsu, nullptr), 0);
  EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&regravado, sizeof regravado));
  EXPECT_EQ(noDisco()[0], disco[0]);
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0307.kap").size(), 2 * kTamRegistroLog);

  RegistroLog denovo{};
  ASSERT_EQ(LeLog("00000001", &denovo, nullptr, r.nsu, nullptr), 0);
  EXPECT_EQ(Bytes(&denovo, sizeof denovo), Bytes(&regravado, sizeof regravado));
}

INSTANTIATE_TEST_SUITE_P(Terminais, IdaEVolta,
                         ::testing::Values(CasoIda{"CAIXA001", false}, CasoIda{"12345678", true},
                                           CasoIda{"caixa001", false}, CasoIda{"j0000009", false},
                                           CasoIda{"90000000", true}));

// Read and rewrite of anything but a record inside an existing file: 1, nothing touched.
TEST_F(LogTest, HostileNsusAreNotFoundAndCreateNothing) {
  Hoje(2024, 3, 5);
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("CAIXA001");
  ASSERT_EQ(Anexa(r), 0);
  ASSERT_STREQ(r.nsu, "050001");
  const std::string antes = Arquivo("/zorev/log/LOG_0305.kap");
  const auto nomes = ArquivosSob(drive_.Real("/zorev"));

  struct Caso {
    const char* nsu;
    const char* mmdd;
  } casos[] = {
      {"-00001", nullptr}, {"+50001", nullptr}, {"05000a", nullptr}, {"abcdef", nullptr},
      {"05 001", nullptr}, {"0500", nullptr},   {"", nullptr},       {"000001", nullptr},
      {"310001", nullptr},                           // 31 February
      {"300001", nullptr},                           // 30 February
      {"050099", nullptr},                           // slot beyond the end
      {"050002", nullptr},                           // the next slot, not yet written
      {"050000", nullptr},                           // slot 0: the header
      {"040001", nullptr},                           // a day without a file
      {"950001", nullptr},   {"950001", "0231"}, {"950001", "03x5"}, {"950001", "0305"},
  };
  for (const auto& c : casos) {
    RegistroLog buf = r;
    EXPECT_EQ(LeLog("00000001", &buf, nullptr, c.nsu, c.mmdd), kLogNaoEncontrado) << c.nsu;
    buf = r;
    EXPECT_EQ(RegravaLog("00000001", &buf, nullptr, c.nsu, c.mmdd), kLogNaoEncontrado) << c.nsu;
  }
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0305.kap"), antes);
  EXPECT_EQ(ArquivosSob(drive_.Real("/zorev")), nomes);
}

// A record torn at the end of the file (a kill or a full disk in the middle of its write) was
// never reported to anyone: the next append cuts it away and takes its slot, so no record of
// that NSU is left waiting for the host with half its fields.
TEST_F(LogTest, TornLastRecordIsCutAndItsSlotTakenByTheNextAppend) {
  Hoje(2024, 3, 7);
  const std::string log = "/zorev/log/LOG_0307.kap";
  for (size_t corte : {size_t{1}, size_t{7}, kTamRegistroLog - 1}) {
    SCOPED_TRACE(corte);
    EncerraLog();
    std::filesystem::remove_all(drive_.Real("/zorev/log"));
    ASSERT_EQ(Define(), 0);
    RegistroLog r = Novo("CAIXA001");
    ASSERT_EQ(Anexa(r), 0);
    RegistroLog torn = Novo("CAIXA00T");
    std::string f = Arquivo(log);
    f += Bytes(&torn, corte);
    drive_.WriteFile(log, f);
    RegistroLog s = Novo("CAIXA002");
    ASSERT_EQ(Anexa(s), 0);
    EXPECT_STREQ(s.nsu, "070002");
    EXPECT_EQ(Arquivo(log).size(), 3 * kTamRegistroLog);
    RegistroLog lido{};
    ASSERT_EQ(LeLog("00000001", &lido, nullptr, "070002", nullptr), 0);
    EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&s, sizeof s));
  }
}

// An append whose write fails part-way (the file may not grow: a full disk) leaves nothing
// of its record, and the next append takes the slot.
TEST_F(LogTest, FailedAppendLeavesNothingBehind) {
  Hoje(2024, 3, 7);
  ASSERT_EQ(Define(), 0);
  RegistroLog r = Novo("CAIXA001");
  ASSERT_EQ(Anexa(r), 0);
  const std::string log = "/zorev/log/LOG_0307.kap";
  const std::string antes = Arquivo(log);
  RegistroLog perdido = Novo("CAIXA00P");
  {
    zorev::testing::FileSizeLimit limite(antes.size() + 200);  // room for half a record
    EXPECT_NE(Anexa(perdido), 0);
  }
  EXPECT_EQ(Arquivo(log), antes);
  RegistroLog s = Novo("CAIXA002");
  ASSERT_EQ(Anexa(s), 0);
  EXPECT_STREQ(s.nsu, "070002");
  RegistroLog lido{};
  ASSERT_EQ(LeLog("00000001", &lido, nullptr, "070002", nullptr), 0);
  EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&s, sizeof s));
}

// The day's file removed, replaced or cut shorter while the log is in use: the next append
// goes into the file at the path, never an NSU the module already gave, and the operator
// hears of it. A removed file is put back with what the module wrote into it.
TEST_F(LogTest, DayFileRemovedReplacedOrCutIsNoticedBeforeTheNextAppend) {
  const std::string log = "/zorev/log/LOG_0307.kap";
  const std::string cabecalho = std::string("07/03/24\0" "0200\0", 14) + std::string(kTamRegistroLog - 14, '\0');
  struct Caso {
    const char* nome;
    std::function<void(const std::string& real)> mexe;
    const char* mensagem;
    const char* nsu;           // of the next append
    char slot1;                // what slot 1 holds afterwards: 'a' the first record, else a fill byte
  };
  const Caso casos[] = {
      {"removed", [](const std::string& real) { fs::remove(real); }, "Log removido, recriado: ", "070003", 'a'},
      {"replaced_by_a_shorter_file",
       [&](const std::string& real) {
         std::ofstream(real + ".novo", std::ios::binary) << cabecalho;
         fs::rename(real + ".novo", real);
       },
       "Log substituido: ", "070003", '\0'},
      {"replaced_by_a_longer_file",
       [&](const std::string& real) {
         std::ofstream(real + ".novo", std::ios::binary) << cabecalho << std::string(4 * kTamRegistroLog, 'x');
         fs::rename(real + ".novo", real);
       },
       "Log substituido: ", "070005", 'x'},
      {"cut_shorter", [](const std::string& real) { fs::resize_file(real, kTamRegistroLog); },
       "Log encurtado: ", "070003", '\0'},
  };
  Hoje(2024, 3, 7);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EncerraLog();
    fs::remove_all(drive_.Real("/zorev"));
    ASSERT_EQ(Define(), 0);
    RegistroLog a = Novo("CAIXA001");
    RegistroLog b = Novo("CAIXA002");
    ASSERT_EQ(Anexa(a), 0);
    ASSERT_EQ(Anexa(b), 0);
    c.mexe(drive_.Real(log));
    RegistroLog n = Novo("CAIXA003");
    ASSERT_EQ(Anexa(n), 0);
    EXPECT_STREQ(n.nsu, c.nsu);
    const std::string f = Arquivo(log);
    ASSERT_EQ(f.size(), (std::stoul(c.nsu + 2) + 1) * kTamRegistroLog);
    EXPECT_EQ(f.substr(f.size() - kTamRegistroLog), Bytes(&n, sizeof n));
    RegistroLog lido{};
    ASSERT_EQ(LeLog("00000001", &lido, nullptr, a.nsu, nullptr), 0);
    EXPECT_EQ(Bytes(&lido, sizeof lido), c.slot1 == 'a' ? Bytes(&a, sizeof a) : std::string(sizeof lido, c.slot1));
    ASSERT_EQ(MensagensMonitor().size(), 1u);
    EXPECT_EQ(MensagensMonitor()[0], c.mensagem + log);
    // Noticed once: the next append finds the file as it left it.
    RegistroLog m = Novo("CAIXA004");
    ASSERT_EQ(Anexa(m), 0);
    EXPECT_EQ(MensagensMonitor().size(), 1u);
  }
}

// A rewrite of a record of a day's file removed under the module lands in the file put back
// at its path, not in the removed one.
TEST_F(LogTest, RewriteAfterTheDayFileWasRemovedLandsInTheFileAtThePath) {
  Hoje(2024, 3, 7);
  ASSERT_EQ(Define(), 0);
  RegistroLog a = Novo("CAIXA001");
  ASSERT_EQ(Anexa(a), 0);
  fs::remove(drive_.Real("/zorev/log/LOG_0307.kap"));
  a.estado = kEstadoFinal;
  ASSERT_EQ(RegravaLog("00000001", &a, nullptr, a.nsu, nullptr), 0);
  const std::string f = Arquivo("/zorev/log/LOG_0307.kap");
  ASSERT_EQ(f.size(), 2 * kTamRegistroLog);
  EXPECT_EQ(f.substr(kTamRegistroLog), Bytes(&a, sizeof a));
}

// A day's file name in the log folder that another account made a link to a file elsewhere,
// before the day's first append or in place of the file in use: the append fails (the caller
// answers with the log failure and tells no NSU) and the file the link names is untouched.
TEST_F(LogTest, DayFileNameThatIsALinkIsNeverWrittenThrough) {
  const std::string log = "/zorev/log/LOG_0307.kap";
  const std::string alheio = "root:x:0:0:root:/root:/bin/sh\n";
  for (const bool emUso : {false, true}) {
    SCOPED_TRACE(emUso ? "in place of the file in use" : "before the first append");
    EncerraLog();
    fs::remove_all(drive_.Real("/zorev"));
    fs::remove_all(drive_.Real("/fora"));
    drive_.WriteFile("/fora/passwd", alheio);
    const std::string alvo = drive_.Real("/fora/passwd");
    fs::permissions(alvo, fs::perms::owner_read | fs::perms::owner_write);
    Hoje(2024, 3, 7);
    ASSERT_EQ(Define(), 0);
    fs::create_directories(drive_.Real("/zorev/log"));
    if (emUso) {
      RegistroLog a = Novo("CAIXA001");
      ASSERT_EQ(Anexa(a), 0);
      fs::remove(drive_.Real(log));
    }
    fs::create_symlink(alvo, drive_.Real(log));
    RegistroLog r = Novo("CAIXA002");
    const int rc = Anexa(r);
    EXPECT_TRUE(rc == KS_EACCES || rc == -KS_EACCES) << rc;  // the opening and the check sign it apart
    EXPECT_STREQ(r.nsu, "");
    EXPECT_EQ(drive_.ReadFile("/fora/passwd"), alheio);
    EXPECT_EQ(fs::status(alvo).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(drive_.Real(log)));
  }
}

// A day file shorter than one record (left empty or cut inside the header by another program
// or a crash): the header is written again and the append lands on slot 1, readable.
TEST_F(LogTest, TornHeaderIsRewrittenAndTheAppendLandsOnSlotOne) {
  for (size_t tamanho : {size_t{0}, size_t{9}, size_t{100}}) {
    EncerraLog();
    std::filesystem::remove_all(drive_.Real("/zorev/log"));
    Hoje(2024, 3, 7);
    ASSERT_EQ(Define(), 0);
    drive_.WriteFile("/zorev/log/LOG_0307.kap", std::string(tamanho, 'G'));
    RegistroLog r = Novo("CAIXA001");
    ASSERT_EQ(Anexa(r), 0) << tamanho;
    EXPECT_STREQ(r.nsu, "070001") << tamanho;
    const std::string f = Arquivo("/zorev/log/LOG_0307.kap");
    ASSERT_EQ(f.size(), 2 * kTamRegistroLog) << tamanho;
    EXPECT_EQ(f.substr(0, 14), std::string("07/03/24\0" "0200\0", 14)) << tamanho;
    RegistroLog lido{};
    ASSERT_EQ(LeLog("00000001", &lido, nullptr, r.nsu, nullptr), 0) << tamanho;
    EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&r, sizeof r)) << tamanho;
    RegistroLog s = Novo("CAIXA002");
    ASSERT_EQ(Anexa(s), 0);
    EXPECT_STREQ(s.nsu, "070002") << tamanho;
  }
}

// Every append code, from one reading of the clock; the GMT codes use the second clock.
TEST_F(LogTest, AppendCodesWriteTheirValues) {
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 3, 7) + 3600ll * 11 * 1000000000 +
                         1000000000ll * (23 * 60 + 45));  // 23:23:45
  drive_.WriteFile("/zorev/config/zorevcfg.ini", "[HorarioGMT]\nPermiteHorarioGMT=1\nTimeZone=3\n");
  ASSERT_EQ(Define(), 0);
  struct Caso {
    int codigo;
    std::string esperado;
  } casos[] = {
      {1, "070001"}, {2, std::string("070001\0", 7)}, {3, "0307"}, {4, std::string("0307\0", 5)},
      {5, "240307"}, {6, std::string("240307\0", 7)}, {7, "20240307"},
      {8, std::string("20240307\0", 9)}, {9, "232345"}, {10, std::string("232345\0", 7)},
      {11, "0307232345"}, {12, std::string("2024\0", 5)}, {13, "022345"},
      {14, std::string("022345\0", 7)}, {15, "0308022345"}, {16, "\x07\x00\x01"},
      {17, "\x03\x07"}, {18, "\x23\x23\x45"}, {19, "\x03\x07\x23\x23\x45"},
  };
  casos[15].esperado = std::string("\x07\x00\x01", 3);
  for (const auto& c : casos) {
    EncerraLog();
    std::filesystem::remove_all(drive_.Real("/zorev/log"));
    ASSERT_EQ(Define(), 0);
    char destino[16];
    std::memset(destino, '#', sizeof destino);
    RegistroLog r = Novo("CAIXA001");
    ASSERT_EQ(GravaLog("00000001", &r, nullptr, nullptr, c.codigo, destino, 99, destino, 0), 0);
    EXPECT_EQ(std::string(destino, c.esperado.size()), c.esperado) << c.codigo;
    EXPECT_EQ(destino[c.esperado.size()], '#') << c.codigo;
  }
}

// A plain region that starts with a marker letter and lacks the plain shape reads back
// different: the compare reports it.
TEST_F(LogTest, ReadBackCompareReportsAMismatch) {
  Hoje(2024, 3, 7);
  ConfLog("[Geral]\nComparaRegistroGravado=1\n");
  ASSERT_EQ(Define(), 0);
  RegistroLog r{};
  std::memcpy(&r, "abcdefghijklmnopqrst", 20);
  EXPECT_EQ(GravaLog("00000001", &r, nullptr, nullptr, 0), kLogRegistroDiferente);
}

// The day files this process holds open (its descriptors that name a log file).
std::set<std::string> DiasAbertos() {
  // The shared flush lets go of the handles it kept on the files written since the last one.
  EXPECT_EQ(GaranteDuravel(), KS_OK);
  std::set<std::string> dias;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path alvo = fs::read_symlink(e.path(), ec);
    if (!ec && alvo.filename().string().rfind("LOG_", 0) == 0) dias.insert(alvo.filename().string());
  }
  return dias;
}

// Mode 1 keeps three days open; older days are closed and opened again on demand.
TEST_F(LogTest, OpenFileTableEvictsTheOldestDay) {
  ASSERT_EQ(Define(), 0);
  std::vector<std::pair<unsigned, std::string>> nsus;
  for (unsigned dia = 1; dia <= 5; ++dia) {
    Hoje(2024, 3, dia);
    RegistroLog r = Novo("CAIXA001");
    r.valor[0] = static_cast<char>('0' + dia);
    ASSERT_EQ(Anexa(r), 0);
    nsus.emplace_back(dia, r.nsu);
  }
  EXPECT_EQ(DiasAbertos(), (std::set<std::string>{"LOG_0303.kap", "LOG_0304.kap", "LOG_0305.kap"}));
  for (const auto& [dia, nsu] : nsus) {
    RegistroLog lido{};
    ASSERT_EQ(LeLog("00000001", &lido, nullptr, nsu.c_str(), nullptr), 0) << nsu;
    EXPECT_EQ(lido.valor[0], '0' + static_cast<char>(dia));
  }
  // Reading days 1 and 2 again opened them; still no more than three days are open.
  EXPECT_LE(DiasAbertos().size(), 3u);
}

// Descriptors this process holds on each log file, by path.
std::map<std::string, int> DescritoresPorLog() {
  EXPECT_EQ(GaranteDuravel(), KS_OK);  // the flush is over: nobody is flushing any more
  std::map<std::string, int> n;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path alvo = fs::read_symlink(e.path(), ec);
    if (!ec && alvo.filename().string().rfind("LOG_", 0) == 0) ++n[alvo.string()];
  }
  return n;
}

// A log file in the open-file table holds one descriptor, also once written and flushed; and
// the table never takes more than half the descriptors the process may have: past that,
// the oldest files give way and are opened again when needed.
TEST_F(LogTest, OpenLogFilesHoldOneDescriptorEachWithinHalfTheLimit) {
  Hoje(2024, 3, 7);
  ConfLog("[Log]\nTipoLog=3\nDataInicio=01012024\n");
  ASSERT_EQ(Define(), 0);
  rlimit antes{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &antes), 0);
  int maior = 0;
  int usados = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    maior = std::max(maior, std::stoi(e.path().filename().string()));
    ++usados;
  }
  // Low enough to matter, with room for the table's half and what the test opens besides.
  const int limite = std::max(maior + 1, 2 * (usados + 10));
  rlimit baixo = antes;
  baixo.rlim_cur = static_cast<rlim_t>(limite);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &baixo), 0);
  struct Restaura {
    rlimit r;
    ~Restaura() { setrlimit(RLIMIT_NOFILE, &r); }
  } restaura{antes};
  const int cabem = limite / 2;
  std::vector<std::pair<std::string, std::string>> nsus;  // company, NSU
  for (int i = 0; i < cabem + 10; ++i) {
    char empresa[16];
    std::snprintf(empresa, sizeof empresa, "LJ%06d", i % 1000000);
    RegistroLog r = Novo("CAIXA001");
    std::strcpy(r.empresa, empresa);
    ASSERT_EQ(Anexa(r, empresa), 0) << empresa;
    ASSERT_EQ(GaranteDuravel(), KS_OK);  // as the module's exit does before each answer
    nsus.emplace_back(empresa, r.nsu);
  }
  const auto abertos = DescritoresPorLog();
  EXPECT_EQ(static_cast<int>(abertos.size()), cabem);
  for (const auto& [caminho, n] : abertos) EXPECT_EQ(n, 1) << caminho;
  for (const auto& [empresa, nsu] : nsus) {
    RegistroLog lido{};
    ASSERT_EQ(LeLog(empresa.c_str(), &lido, nullptr, nsu.c_str(), nullptr), 0) << empresa;
    EXPECT_STREQ(lido.empresa, empresa.c_str());
  }
}

// Appends from several threads at once: every append gets an NSU of its own and reads back
// as written.
TEST_F(LogTest, ConcurrentAppendsFromThreadsNeverShareAnNsu) {
  Hoje(2024, 3, 7);
  ASSERT_EQ(Define(), 0);
  constexpr int kThreads = 8;
  constexpr int kPorThread = 60;
  std::vector<std::vector<RegistroLog>> gravados(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPorThread; ++i) {
        char pdv[16];
        std::snprintf(pdv, sizeof pdv, "T%dI%03d", t, i);
        RegistroLog r = Novo(pdv);
        if (Anexa(r) == 0) gravados[t].push_back(r);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> nsus;
  for (const auto& lista : gravados) {
    EXPECT_EQ(lista.size(), static_cast<size_t>(kPorThread));
    for (const auto& r : lista) {
      EXPECT_TRUE(nsus.insert(r.nsu).second) << "NSU twice: " << r.nsu;
      RegistroLog lido{};
      ASSERT_EQ(LeLog("00000001", &lido, nullptr, r.nsu, nullptr), 0) << r.nsu;
      EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&r, sizeof r)) << r.nsu;
    }
  }
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0307.kap").size(), (kThreads * kPorThread + 1) * kTamRegistroLog);
}

}  // namespace
