/*
 * Tests RKAP's reading core. It covers the folders derived from a base path, the store code in
 * comunic.cnf, how the log mode is resolved from ConfLog.ini and Geral.001, and day-file names and
 * typed dates. It also covers the date and company lists, reading day files into grid rows with
 * filters and totals, and the report titles. Most tests use RkapTest, which writes day files
 * through the module's own log library under a fake today. LeituraTest adds a reader that records
 * progress, and a message collector that shows what the user would be told. A parameterized suite
 * checks that the whole reading path leaves the drive snapshot unchanged in every log mode.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "forms/mensagens.h"
#include "report-tool/core/listagem.h"
#include "report-tool/tests/log_fixture.h"

namespace {

using namespace rkap;
using rkaptest::RkapTest;

// Bytes that are control characters or break UTF-8 (0 when the text is clean).
size_t QuebraUtf8(const std::string& s) {
  // Counts each control byte (below 0x20, or 0x7F) one by one, so "a\x01b\x02" gives 2.
  size_t ruins = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) {
      ++ruins;
    } else if (c >= 0x80) {
      // Only a two-byte sequence is accepted: a 110xxxxx lead followed by a 10xxxxxx byte.
      // "\xC3\xA9" passes, but the three-byte lead 0xE2 fails, because 0xE2 & 0xE0 is 0xE0 and not
      // 0xC0.
      const bool par = (c & 0xE0) == 0xC0 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80;
      // Returns at the first bad high byte, so the result is then nonzero but not a full count.
      if (!par) return ++ruins;
      // Skips the continuation byte just checked.
      ++i;
    }
  }
  return ruins;
}

// Two bytes with the low byte first, so U16(5) is "\x05\x00".
std::string U16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A comunic.cnf record: type and 128 data bytes starting with the text.
std::string RegistroComunic(uint16_t tipo, const std::string& texto) {
  // The record is 2 type bytes plus exactly 128 data bytes. A longer text is cut and a shorter one
  // is padded with NULs, so every record is 130 bytes.
  std::string dados = texto;
  dados.resize(128, '\0');
  return U16(tipo) + dados;
}

// The base gains a trailing slash. Every other path hangs off it: comunic.cnf under config, the
// company logs under log/Empresas, and ParamRel.cfg under aplic.win.
TEST(MontaPastas, DerivesEveryFolderFromTheBase) {
  const PastasRkap p = MontaPastas("/zorev");
  EXPECT_EQ(p.base, "/zorev/");
  EXPECT_EQ(p.comunic, "/zorev/config/comunic.cnf");
  EXPECT_EQ(p.log, "/zorev/log");
  EXPECT_EQ(p.logEmpresas, "/zorev/log/Empresas");
  EXPECT_EQ(p.parametros, "/zorev/aplic.win/ParamRel.cfg");
  EXPECT_EQ(p.lst, "/zorev/lst");
}

TEST_F(RkapTest, TheBaseIsTheParentOfTheCurrentFolder) {
  namespace fs = std::filesystem;
  // The current folder belongs to the whole process, so it is saved here and restored at the end
  // so that later tests are not affected.
  const fs::path antes = fs::current_path();
  fs::create_directories(drive_.Real("/zorev/aplic.win"));
  fs::current_path(drive_.Real("/zorev/aplic.win"));
  // Inside the drive root, the base is reported as the parent of the current folder in drive
  // terms: /zorev/aplic.win gives "/zorev/", and the root itself gives "/".
  EXPECT_EQ(BaseDoProcesso(), "/zorev/");
  fs::current_path(drive_.root());
  EXPECT_EQ(BaseDoProcesso(), "/");
  fs::current_path("/");  // outside the drive root: the parent as seen from here
  EXPECT_EQ(BaseDoProcesso(), "../");
  fs::current_path(antes);
}

// Each case starts with a two-byte value ahead of the records. In the first case the expected
// "LOJA7" for "LOJA77" shows that the code is cut to five characters. A file without any type 5
// record, and an empty file, both still succeed with an empty code.
TEST_F(RkapTest, StoreCodeIsTheLastWholeRecordOfType5) {
  const struct {
    std::string conteudo;
    const char* loja;
  } casos[] = {
      {U16(1) + RegistroComunic(5, "00123") + RegistroComunic(2, "X") + RegistroComunic(5, "LOJA77"), "LOJA7"},
      {U16(1) + RegistroComunic(5, "001"), "001"},
      // A short last record, even of type 5, is not taken.
      {U16(1) + RegistroComunic(5, "00123") + U16(5) + "99", "00123"},
      {U16(1) + RegistroComunic(3, "00123"), ""},
      {"", ""},
  };
  for (const auto& c : casos) {
    drive_.WriteFile("/zorev/config/comunic.cnf", c.conteudo);
    // "?" is a sentinel, so the check proves that the output is overwritten in every case.
    std::string loja = "?";
    EXPECT_TRUE(LeCodigoLoja(pastas_.comunic, loja));
    EXPECT_EQ(loja, c.loja);
  }
  std::string loja = "?";
  // A missing file fails and still clears the output to "".
  EXPECT_FALSE(LeCodigoLoja("/zorev/config/outro.cnf", loja));
  EXPECT_EQ(loja, "");
}

// The cases pin down precedence. A [LogRede_208] section wins over [Log], and section and key
// names match without regard to case. A [Log] with PathLogsZorev but no TipoLog takes the value
// from Geral.001. An empty [Log] gives -1 even though Geral.001 has a value. With neither file,
// the mode is 1.
TEST_F(RkapTest, LogModeIsResolvedAsTheModuleDoes) {
  const struct {
    const char* confLog;
    const char* geral001;
    int tipo;
  } casos[] = {
      {"[LogRede_208]\nTipoLog=4\n[Log]\nTipoLog=1\n", nullptr, 4},
      {"[log]\ntipolog=3\n", nullptr, 3},
      {"[Log]\nPathLogsZorev=/zorev/log\n", "[Log]\nTipoLog=2\n", 2},
      {"[Log]\n", "[Log]\nTipoLog=3\n", -1},
      {nullptr, nullptr, 1},
  };
  for (const auto& c : casos) {
    // Both files are wiped before each case, so a Geral.001 left by an earlier case cannot change
    // the result.
    std::filesystem::remove_all(drive_.Real("/zorev/config"));
    if (c.confLog) drive_.WriteFile("/zorev/config/ConfLog.ini", c.confLog);
    if (c.geral001) drive_.WriteFile("/zorev/config/Geral.001", c.geral001);
    EXPECT_EQ(LeTipoLog(pastas_.config), c.tipo) << (c.confLog ? c.confLog : "(none)");
  }
  // Only modes 3 and 4 are per company; the unresolved -1 counts as a single log.
  EXPECT_TRUE(LogPorEmpresa(3));
  EXPECT_TRUE(LogPorEmpresa(4));
  EXPECT_FALSE(LogPorEmpresa(1));
  EXPECT_FALSE(LogPorEmpresa(2));
  EXPECT_FALSE(LogPorEmpresa(-1));
}

// Names are log_MMDD.kap in any case, and the date comes back as "DD/MM". 29 February is valid
// with no year to check against. 30/02, month 13, 31 April, day 00, non-digits and a missing MMDD
// are all rejected.
TEST(DataDoArquivo, TakesDayAndMonthFromTheNameAndAccepts29February) {
  const struct {
    const char* nome;
    const char* ddmm;  // null: invalid
  } casos[] = {
      {"LOG_0305.kap", "05/03"}, {"log_1231.kap", "31/12"}, {"LOG_0229.kap", "29/02"},
      {"log_0230.kap", nullptr}, {"log_1332.kap", nullptr}, {"log_0431.kap", nullptr},
      {"log_0100.kap", nullptr}, {"log_ab01.kap", nullptr}, {"log.kap", nullptr},
  };
  for (const auto& c : casos) {
    std::string ddmm;
    // The return value must be true exactly when a date is expected.
    EXPECT_EQ(DataDoArquivo(c.nome, ddmm), c.ddmm != nullptr) << c.nome;
    if (c.ddmm) {
      EXPECT_EQ(ddmm, c.ddmm);
    }
  }
}

TEST(ConfereData, NeedsADateThatBeginsAnEntry) {
  const std::vector<std::string> datas = {"29/02", "04/03", "05/03"};
  const struct {
    const char* texto;
    ConferenciaData resultado;
    const char* ddmm;
  } casos[] = {
      {"05/03", ConferenciaData::Ok, "05/03"},       {"29/02", ConferenciaData::Ok, "29/02"},
      {"06/03", ConferenciaData::Inexistente, ""},   {"5/3", ConferenciaData::Inexistente, ""},
      {"32/01", ConferenciaData::Invalida, ""},      {"05", ConferenciaData::Invalida, ""},
      {"ab/cd", ConferenciaData::Invalida, ""},      {"", ConferenciaData::Invalida, ""},
      {"05/03/x", ConferenciaData::Invalida, ""},
  };
  for (const auto& c : casos) {
    std::string ddmm;
    // Malformed text or an impossible day is Invalida. A well-formed date that is not in the list
    // is Inexistente, and "5/3" lands there rather than in Invalida. The output is filled only on
    // Ok.
    EXPECT_EQ(ConfereData(c.texto, datas, ddmm), c.resultado) << c.texto;
    EXPECT_EQ(ddmm, c.ddmm) << c.texto;
  }
}

TEST_F(RkapTest, DateListOfTheSingleLogFindsTheModulesFilesAndReportsBadNamesOnce) {
  DefineModo(1);
  // Files are written on three days in different years. The expected order "02/01", "29/02",
  // "05/03" shows that the list is sorted by month and day, with the year ignored.
  Hoje(2024, 2, 29);
  Anexa(Registro("PDV00001", 2, 4, "00", "100"));
  Hoje(2025, 1, 2);
  Anexa(Registro("PDV00001", 2, 4, "00", "100"));
  Hoje(2025, 3, 5);  // not a leap year: 29/02 is still a day of the log
  AnexaDiaMisto();
  // log_1332.kap matches the name pattern but is not a date, so it is reported. outro.kap does not
  // match the pattern and is passed over without a report.
  drive_.WriteFile("/zorev/log/log_1332.kap", "");
  drive_.WriteFile("/zorev/log/outro.kap", "");

  std::vector<std::string> invalidos;
  // The callback receives the full path of each bad name; the expectation below requires exactly
  // one call.
  const ListaDatas lista = MontaListaDatas(pastas_, false, [&](const std::string& c) { invalidos.push_back(c); });
  EXPECT_EQ(lista.datas, (std::vector<std::string>{"02/01", "29/02", "05/03"}));
  EXPECT_EQ(lista.maisRecente, "05/03");
  EXPECT_EQ(invalidos, std::vector<std::string>{"/zorev/log/log_1332.kap"});
  EXPECT_EQ(NomeArquivoDia("05/03"), "log_0305.kap");
  // In single-log mode the company argument plays no part in the path.
  EXPECT_EQ(CaminhoArquivoLog(pastas_, false, "X", "05/03"), "/zorev/log/log_0305.kap");
}

TEST_F(RkapTest, PerCompanyDatesAndCompaniesComeFromTheCompanyFolders) {
  namespace fs = std::filesystem;
  DefineModo(3);
  Hoje(2025, 3, 4);
  Anexa(Registro("PDV00009", 2, 4, "00", "100", "EMPR0003"));
  Hoje(2025, 3, 5);
  AnexaDiaMisto("EMPR0001");
  AnexaDiaMisto("EMPR0002");
  // EMPR0004 holds only a symlink looping back to the log folder; the expected lists show that it
  // adds no date and no company.
  fs::create_directories(drive_.Real("/zorev/log/empresas/EMPR0004"));
  fs::create_directory_symlink(drive_.Real("/zorev/log"), drive_.Real("/zorev/log/empresas/EMPR0004/laco"));

  const ListaDatas lista = MontaListaDatas(pastas_, true, nullptr);
  // Dates are merged across the company folders: 04/03 comes only from EMPR0003.
  EXPECT_EQ(lista.datas, (std::vector<std::string>{"04/03", "05/03"}));
  EXPECT_EQ(lista.maisRecente, "05/03");
  // Only companies with a file for that day are listed, in name order.
  EXPECT_EQ(MontaListaEmpresas(pastas_, "05/03"), (std::vector<std::string>{"EMPR0001", "EMPR0002"}));
  EXPECT_EQ(MontaListaEmpresas(pastas_, "04/03"), std::vector<std::string>{"EMPR0003"});
  EXPECT_TRUE(MontaListaEmpresas(pastas_, "06/03").empty());
  // Single-log reading of a per-company installation finds nothing.
  EXPECT_TRUE(MontaListaDatas(pastas_, false, nullptr).datas.empty());
}

class LeituraTest : public RkapTest {
 protected:
  // Reads one day file and keeps every progress value reported, so tests can check that the values
  // rise and end at 100.
  ResultadoListagem Le(const FiltroListagem& filtro, const std::string& caminho = "/zorev/log/log_0305.kap") {
    ResultadoListagem r;
    LeArquivoLog(caminho, filtro, true, r, [this](int p) { progresso_.push_back(p); });
    return r;
  }
  // Gathers one column across all rows, in row order.
  static std::vector<std::string> Coluna(const ResultadoListagem& r, int coluna) {
    std::vector<std::string> v;
    for (const LinhaGrade& l : r.linhas) v.push_back(l.celulas[static_cast<size_t>(coluna)]);
    return v;
  }
  std::vector<int> progresso_;
  forms::MensagensRoteiro mensagens_;
};

TEST_F(LeituraTest, ListsTheDayAsTheModuleWroteItWithPlainPdvIds) {
  DefineModo(1);
  AnexaDiaMisto();
  const ResultadoListagem r = Le(FiltroListagem{});
  // The seven rows come back in file order. The scrambled id "12345678" is shown as written, like
  // the plain ones.
  ASSERT_EQ(r.linhas.size(), 7u);
  EXPECT_EQ(Coluna(r, kColIdentPdv), (std::vector<std::string>{"PDV00001", "PDV00001", "12345678", "PDV12",
                                                                "PDV00002", "PDV00002", "PDV00001"}));
  // The NSU is the one assigned by the module's append, since the third record was written third.
  EXPECT_EQ(Coluna(r, kColNsu)[2], "050003");
  EXPECT_EQ(Coluna(r, kColIndice), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(Coluna(r, kColEstado)[2], "PENDENTE");
  // The stored cents "2550" are shown with a decimal comma, while the totals keep the raw "2550".
  EXPECT_EQ(Coluna(r, kColValor)[2], "25,50");
  EXPECT_EQ(r.linhas[0].celulas[kColTitulo], "Cadastro de Consumidor");
  EXPECT_EQ(r.arquivos, std::vector<std::string>{"/zorev/log/log_0305.kap"});
  // PDVs are listed in order of first appearance, with no repeats.
  EXPECT_EQ(r.pdvs.itens(), (std::vector<std::string>{"PDV00001", "12345678", "PDV12", "PDV00002"}));
  EXPECT_EQ(r.empresas.itens(), std::vector<std::string>{"EMPR0001"});
  EXPECT_EQ(r.totais.TotalGeral.quantidade, 7);
  EXPECT_EQ(r.totais.TotalPendente.valor, "2550");
  EXPECT_EQ(progresso_.back(), 100);
  EXPECT_TRUE(std::is_sorted(progresso_.begin(), progresso_.end()));
  EXPECT_TRUE(mensagens_.mostradas.empty());
}

TEST_F(LeituraTest, FiltersByKindAndByPdvAndCompanyPrefixes) {
  DefineModo(1);
  AnexaDiaMisto();
  // This becomes row 8, the only one for the OUTRA company. The two records appended after it are
  // not listed at all.
  Anexa(Registro("PDV00003", 2, 4, "00", "100", "OUTRA001"));
  Anexa(Registro("", 2, 4, "00", "100"));   // no PDV id: never listed
  Anexa(Registro("PDV00003", 21, 4, "00", "100"));  // not one of the four types

  const struct {
    int tipo;
    const char* pdv;
    const char* empresa;
    std::vector<std::string> indices;
  } casos[] = {
      {kRelatorioTodas, "TODOS", "TODAS", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {kRelatorioTodas, "PDV1", "TODAS", {"4"}},  // PDV1 lists PDV12
      {kRelatorioTodas, "TODOS", "OUTRA", {"8"}},
      {kRelatorioTodas, "PDV0000", "EMPR", {"1", "2", "5", "6", "7"}},
      {kRelatorioAcumPtos, "TODOS", "TODAS", {"2", "8"}},
      {kRelatorioResgatePtos, "TODOS", "TODAS", {"5"}},
      {kRelatorioPendencias, "TODOS", "TODAS", {"3"}},
      {kRelatorioPendencias, "PDV", "TODAS", {}},
      {kRelatorioTodas, "pdv", "TODAS", {}},  // exact case
  };
  for (const auto& c : casos) {
    FiltroListagem f;
    f.tipoRelatorio = c.tipo;
    f.pdv = c.pdv;
    f.empresa = c.empresa;
    EXPECT_EQ(Coluna(Le(f), kColIndice), c.indices) << c.tipo << " " << c.pdv << " " << c.empresa;
  }
}

TEST_F(LeituraTest, HeaderOnlyAndTruncatedFilesListOnlyWholeRecords) {
  DefineModo(1);
  AnexaDiaMisto();
  const std::string real = drive_.Real("/zorev/log/LOG_0305.kap");
  // A record cut short (the module still writing it): not examined.
  std::filesystem::resize_file(real, 7 * kTamRegistroLog + 200);
  EXPECT_EQ(Le(FiltroListagem{}).linhas.size(), 6u);

  std::filesystem::resize_file(real, kTamRegistroLog);
  const ResultadoListagem r = Le(FiltroListagem{});
  EXPECT_TRUE(r.linhas.empty());
  EXPECT_EQ(r.totais.TotalGeral.quantidade, 0);
  // Even with no rows, the totals text still lists each kind with a zero count.
  EXPECT_EQ(TextoTotais(r.totais, kRelatorioTodas)[1], "  Todas                          0");
  // An empty file, with not even a header, lists nothing and shows no message.
  std::filesystem::resize_file(real, 0);
  EXPECT_TRUE(Le(FiltroListagem{}).linhas.empty());
  EXPECT_TRUE(mensagens_.mostradas.empty());
}

TEST_F(LeituraTest, AFileThatCannotBeReadIsReportedAndNeverBlocks) {
  std::filesystem::create_directories(drive_.Real("/zorev/log"));
  // A FIFO stands in the day file's place. Opening one for reading with no writer would normally
  // wait, so this checks that the read neither hangs nor lists anything.
  ASSERT_EQ(mkfifo(drive_.Real("/zorev/log/log_0305.kap").c_str(), 0600), 0);
  const ResultadoListagem r = Le(FiltroListagem{});
  EXPECT_TRUE(r.linhas.empty());
  // A missing file gets the same message as an unreadable one.
  Le(FiltroListagem{}, "/zorev/log/log_0306.kap");
  EXPECT_EQ(mensagens_.Textos(),
            (std::vector<std::string>{"Problemas ao acessar o arquivo [" + drive_.Real("/zorev/log/log_0305.kap") + "].",
                                      "Problemas ao acessar o arquivo [" + drive_.Real("/zorev/log/log_0306.kap") + "]."}));
  EXPECT_EQ(mensagens_.mostradas[0].titulo, "Relatório KAP");
}

TEST_F(LeituraTest, NoiseInTheFileAndPathsBeyond200CharactersAreHandled) {
  namespace fs = std::filesystem;
  DefineModo(1);
  AnexaDiaMisto();
  EncerraLog();
  // Records of noise after the module's: no terminators, control bytes, bytes above 127.
  std::string ruido;
  for (int r = 0; r < 3; ++r) {
    std::string reg(kTamRegistroLog, '\0');
    // % binds before |, so each byte is (i*37 + r*101) % 256 with the low bit set. Every byte is
    // odd and never NUL, so no field has a terminator.
    for (size_t i = 0; i < reg.size(); ++i) reg[i] = static_cast<char>((i * 37 + static_cast<size_t>(r) * 101) % 256 | 1);
    reg[32] = static_cast<char>(kEstadoAguardaConfirmacao);
    // The third noise record has type 0xFF and is dropped, which leaves 7 + 2 rows.
    reg[33] = static_cast<char>(r == 2 ? 0xFF : kTipoAcumuloPontos);
    ruido += reg;
  }
  {
    std::ofstream f(drive_.Real("/zorev/log/LOG_0305.kap"), std::ios::binary | std::ios::app);
    f << ruido;
  }
  // The whole installation below folders whose path passes 200 characters.
  const std::string longa = "/" + std::string(120, 'a') + "/" + std::string(120, 'b');
  fs::create_directories(drive_.Real(longa));
  fs::rename(drive_.Real("/zorev"), drive_.Real(longa + "/zorev"));
  const PastasRkap pastas = MontaPastas(longa + "/zorev/");

  EXPECT_EQ(MontaListaDatas(pastas, false, nullptr).datas, std::vector<std::string>{"05/03"});
  ResultadoListagem r;
  EXPECT_EQ(LeArquivoLog(CaminhoArquivoLog(pastas, false, "", "05/03"), FiltroListagem{}, true, r, nullptr),
            ResultadoLeitura::Lido);
  ASSERT_EQ(r.linhas.size(), 9u);  // the 7 records and the 2 of a known type
  for (size_t l = 7; l < 9; ++l) {
    for (const std::string& celula : r.linhas[l].celulas) {
      EXPECT_EQ(QuebraUtf8(celula), 0u) << celula;
      // Each noise cell stays bounded, at no more than 2*17 bytes.
      EXPECT_LE(celula.size(), 2 * 17u);
    }
  }
  EXPECT_TRUE(mensagens_.mostradas.empty());
}

TEST_F(LeituraTest, AllCompaniesResetTotalsOnceAndSkipAnUnreadableCompany) {
  DefineModo(4);
  AnexaDiaMisto("EMPR0001");
  AnexaDiaMisto("EMPR0002");
  std::filesystem::create_directories(drive_.Real("/zorev/log/empresas/EMPR0003"));
  // EMPR0003's day file is a FIFO, so that company cannot be read.
  ASSERT_EQ(mkfifo(drive_.Real("/zorev/log/empresas/EMPR0003/LOG_0305.kap").c_str(), 0600), 0);

  PedidoListagem pedido;
  pedido.ddmm = "05/03";
  pedido.porEmpresa = true;
  pedido.todasEmpresas = true;
  pedido.filtro.empresa = "EMPR0002";  // off for an all-companies listing
  // Companies are read in the order given here. EMPR0003 fails between the two that succeed.
  pedido.empresas = {"EMPR0001", "EMPR0003", "EMPR0002"};
  const ResultadoListagem todas = ListaDia(pastas_, pedido, nullptr);
  EXPECT_EQ(todas.linhas.size(), 14u);
  EXPECT_EQ(todas.totais.TotalGeral.quantidade, 14);
  // 5100 is the two companies' pending 2550 added together. This shows the totals are reset once
  // for the whole listing, not once per company.
  EXPECT_EQ(todas.totais.TotalPendente.valor, "5100");
  EXPECT_TRUE(todas.empresas.itens().empty());  // the company combo is left as it is
  EXPECT_EQ(todas.arquivos, (std::vector<std::string>{"/zorev/log/Empresas/EMPR0001/log_0305.kap",
                                                      "/zorev/log/Empresas/EMPR0002/log_0305.kap"}));
  // A row's arquivo is an index into arquivos. The failed company gets no entry, so EMPR0002's
  // rows point at index 1.
  EXPECT_EQ(todas.linhas.back().arquivo, 1);
  // The unreadable company produces exactly one message, which names it.
  ASSERT_EQ(mensagens_.mostradas.size(), 1u);
  EXPECT_NE(mensagens_.mostradas[0].texto.find("EMPR0003"), std::string::npos);

  pedido.todasEmpresas = false;
  pedido.empresa = "EMPR0002";
  // Naming one company reads only its folder; its name is then the only entry in the company list.
  const ResultadoListagem uma = ListaDia(pastas_, pedido, nullptr);
  EXPECT_EQ(uma.linhas.size(), 7u);
  EXPECT_EQ(uma.empresas.itens(), std::vector<std::string>{"EMPR0002"});
  EXPECT_EQ(uma.linhas[0].celulas[kColCodEmpresa], "EMPR0002");
}

// RKAP's reading core only reads: the store's code, the log mode, the dates, the companies
// and every kind of listing leave the drive root as it was, to the names, sizes and times of
// its files and folders, with or without the day's files.
class LeituraSoLe : public LeituraTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(LeituraSoLe, LeavesTheDriveRootAsItWas) {
  // In every mode, a listing with files holds 14 rows. In mode 1 both companies' records go into
  // the one log, and in modes 3 and 4 the all-companies listing reads both folders.
  const auto [modo, comArquivos] = GetParam();
  DefineModo(modo);
  if (comArquivos) {
    AnexaDiaMisto("EMPR0001");
    AnexaDiaMisto("EMPR0002");
  }
  EncerraLog();
  drive_.WriteFile("/zorev/config/comunic.cnf", U16(1) + RegistroComunic(5, "LOJA1"));
  // The snapshot is taken after all writes, so only the reads below can change it.
  const std::vector<std::string> antes = drive_.Snapshot();

  std::string loja;
  EXPECT_TRUE(LeCodigoLoja(pastas_.comunic, loja));
  const bool porEmpresa = LogPorEmpresa(LeTipoLog(pastas_.config));
  EXPECT_EQ(porEmpresa, modo >= 3);
  const ListaDatas datas = MontaListaDatas(pastas_, porEmpresa, nullptr);
  EXPECT_EQ(datas.datas.size(), comArquivos ? 1u : 0u);
  PedidoListagem pedido;
  pedido.ddmm = "05/03";
  pedido.porEmpresa = porEmpresa;
  pedido.empresas = porEmpresa ? MontaListaEmpresas(pastas_, "05/03") : std::vector<std::string>{};
  pedido.todasEmpresas = porEmpresa;
  const size_t linhas = ListaDia(pastas_, pedido, nullptr).linhas.size();
  EXPECT_EQ(linhas, comArquivos ? 14u : 0u);
  if (porEmpresa) {
    pedido.todasEmpresas = false;
    pedido.empresa = "EMPR0002";
    EXPECT_EQ(ListaDia(pastas_, pedido, nullptr).linhas.size(), comArquivos ? 7u : 0u);
  }
  // Any file created, renamed, resized or touched under the drive root would make the snapshots
  // differ.
  EXPECT_EQ(drive_.Snapshot(), antes);
}

INSTANTIATE_TEST_SUITE_P(Modos, LeituraSoLe,
                         ::testing::Values(std::pair{1, true}, std::pair{1, false}, std::pair{3, true},
                                           std::pair{3, false}, std::pair{4, true}, std::pair{4, false}),
                         [](const ::testing::TestParamInfo<std::pair<int, bool>>& i) {
                           // Gives names such as "TipoLog3ComArquivos", built only from letters
                           // and digits as gtest requires for test names.
                           return "TipoLog" + std::to_string(i.param.first) + (i.param.second ? "ComArquivos" : "SemArquivos");
                         });

TEST(Titulos, NameTheStoreTheDayAndTheKind) {
  // The store code is always bracketed, even when empty, and the kind's name follows the date.
  EXPECT_EQ(TituloRelatorio("00123", "05/03/2025", kRelatorioTodas),
            "Loja [00123] - Data da Impressão 05/03/2025 - Todas as Transações");
  EXPECT_EQ(TituloRelatorio("", "05/03/2025", kRelatorioPendencias),
            "Loja [] - Data da Impressão 05/03/2025 - Manutenção de Pendências");
  EXPECT_EQ(TituloRelatorio("1", "x", kRelatorioCadConsumidor), "Loja [1] - Data da Impressão x - Cadastro de Consumidor");
  EXPECT_EQ(TituloInicial("05/03/2025"), " Data da Impressão 05/03/2025 - Todas as Transações");
  EXPECT_EQ(TituloLimpo("1", "05/03/2025"), "Loja [1] - Data da Impressão 05/03/2025");
}

}  // namespace
