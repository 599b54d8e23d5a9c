/*
 * Tests the printed KAP report. MontaRelatorioKap turns grid rows into a forms::Relatorio,
 * forms::RenderizaTexto lays it out as text pages, and ExportaRelatorioTexto writes that text to
 * lst/Log_MMDD.prn and shows a message. The checks cover column alignment, using the widest value
 * each column can hold, paging at 30 rows with the header repeated, and the success and failure
 * messages of the export.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "forms/mensagens.h"
#include "forms/relatorio.h"
#include "report-tool/core/relatorio_kap.h"
#include "report-tool/tests/log_fixture.h"

namespace {

using namespace rkap;

LinhaGrade Linha(std::array<const char*, 10> celulas) {
  LinhaGrade l;
  // Copies all ten cells, then forces the index cell to "1", whatever was passed for it.
  for (size_t i = 0; i < celulas.size(); ++i) l.celulas[i] = celulas[i];
  l.celulas[kColIndice] = "1";
  return l;
}

// The widest text each column can hold.
LinhaGrade LinhaLarga() {
  return Linha({"123456789", "1234567", "INDEFINIDA", "TRN NOVA", "000", "EMPR00012", "23:59:59",
                "99.999.999.999,99", "12345678901234567", "Nova Transação "});
}

std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) linhas.push_back(l);
  return linhas;
}

// Characters (not bytes) before a position of a UTF-8 line.
size_t Coluna(const std::string& linha, size_t posicao) {
  size_t n = 0;
  // Counts every byte that is not a 10xxxxxx continuation byte. The first four bytes of "Cód."
  // hold three characters, since "ó" takes two.
  for (size_t i = 0; i < posicao; ++i) n += (static_cast<unsigned char>(linha[i]) & 0xC0) != 0x80;
  return n;
}

TEST(RelatorioKap, TextRowsKeepEveryColumnInItsPlaceAndApart) {
  std::vector<LinhaGrade> linhas = {LinhaLarga(), Linha({"PDV1", "050001", "EFETUADA", "ACUMPTOS", "", "EMPR0001",
                                                         "09:30:07", "15,00", "000000000012345", "Acúmulo de Pontos"})};
  const forms::Relatorio r = MontaRelatorioKap("05/03", "05/03/2025", "12:00:00", linhas);
  const std::vector<std::string> texto = Linhas(forms::RenderizaTexto(r));
  // Each page header is six lines: title, blank, dates, rule and two heading lines. Two data rows
  // follow.
  ASSERT_EQ(texto.size(), 8u);  // title, blank, dates, rule, 2 headings, 2 rows
  EXPECT_NE(texto[0].find("Relatório KAP"), std::string::npos);
  EXPECT_NE(texto[0].find("Pág.: 1"), std::string::npos);
  EXPECT_EQ(texto[2], "Data de impressão 05/03/2025                  12:00:00                       Data do Movimento : 05/03");
  EXPECT_EQ(texto[3].find_first_not_of('-'), std::string::npos);

  // Each heading starts where its column's values start, and no value touches the next one.
  const std::string& cab = texto[4];
  const char* titulos[] = {"Ident.", "Nsu", "Estado", "Código", "Cód.", "Cód.", "Hora", "Valor", "Estabelecimento",
                           "Título das Transações"};
  size_t desde = 0;
  std::vector<size_t> colunas;
  for (const char* t : titulos) {
    // Each search starts past the heading just found, so the two "Cód." headings map to two
    // different columns.
    desde = cab.find(t, desde);
    ASSERT_NE(desde, std::string::npos) << t;
    colunas.push_back(Coluna(cab, desde));
    desde += std::strlen(t);
  }
  for (size_t l = 6; l < 8; ++l) {
    const std::string& linha = texto[l];
    size_t pos = 0;
    for (size_t c = 0; c < 10; ++c) {
      std::string valor = linhas[l - 6].celulas[c];
      while (!valor.empty() && valor.back() == ' ') valor.pop_back();  // lines end without blanks
      if (valor.empty()) continue;
      // Searching from the end of the previous value makes repeated text match in the right
      // column.
      pos = linha.find(valor, pos);
      ASSERT_NE(pos, std::string::npos) << valor;
      // A value may start up to two characters away from its heading's start.
      EXPECT_NEAR(static_cast<double>(Coluna(linha, pos)), static_cast<double>(colunas[c]), 2.0) << valor;
      if (pos > 0) {
        EXPECT_EQ(linha[pos - 1], ' ') << valor;
      }
      pos += valor.size();
      if (pos < linha.size()) {
        EXPECT_EQ(linha[pos], ' ') << valor;
      }
    }
  }
}

TEST(RelatorioKap, PagesOfThirtyRowsRepeatTheHeader) {
  std::vector<LinhaGrade> linhas(31, LinhaLarga());
  const forms::Relatorio r = MontaRelatorioKap("05/03", "05/03/2025", "12:00:00", linhas);
  // 31 rows at 30 per page give two pages, separated by a single form feed.
  EXPECT_EQ(forms::LinhasPorPagina(r), 30);
  EXPECT_EQ(forms::NumeroPaginas(r), 2);
  const std::string texto = forms::RenderizaTexto(r);
  const size_t quebra = texto.find('\f');
  ASSERT_NE(quebra, std::string::npos);
  EXPECT_EQ(texto.find('\f', quebra + 1), std::string::npos);
  const std::vector<std::string> pagina1 = Linhas(texto.substr(0, quebra));
  const std::vector<std::string> pagina2 = Linhas(texto.substr(quebra + 1));
  // Each page repeats the six header lines; the second page carries the one leftover row.
  EXPECT_EQ(pagina1.size(), 6u + 30u);
  EXPECT_EQ(pagina2.size(), 6u + 1u);
  EXPECT_NE(pagina2[0].find("Pág.: 2"), std::string::npos);
  // Only the title line differs between pages, because of the page number.
  for (size_t i = 1; i < 6; ++i) EXPECT_EQ(pagina1[i], pagina2[i]);

  const forms::Relatorio vazio = MontaRelatorioKap("05/03", "05/03/2025", "12:00:00", {});
  EXPECT_EQ(forms::NumeroPaginas(vazio), 1);
  // With no rows, there is still one page holding the header alone.
  EXPECT_EQ(Linhas(forms::RenderizaTexto(vazio)).size(), 6u);  // the header alone
}

class ExportacaoTest : public rkaptest::RkapTest {
 protected:
  forms::MensagensRoteiro mensagens_;
  forms::Relatorio relatorio_ = MontaRelatorioKap("05/03", "05/03/2025", "12:00:00", {LinhaLarga()});
};

TEST_F(ExportacaoTest, WritesLstLogMMDDAndSaysSo) {
  const std::string caminho = CaminhoExportacao(pastas_, "05/03");
  // The export name is "Log_" plus MMDD taken from the "DD/MM" date, with the .prn extension.
  EXPECT_EQ(caminho, "/zorev/lst/Log_0305.prn");
  // The older export is 100000 bytes. The check below requires the file to hold only the new text,
  // so it must be replaced and not partly overwritten.
  drive_.WriteFile("/zorev/LST/Log_0305.prn", std::string(100000, 'x'));  // an older export is replaced
  ASSERT_TRUE(ExportaRelatorioTexto(relatorio_, caminho));
  EXPECT_EQ(drive_.ReadFile("/zorev/LST/Log_0305.prn"), forms::RenderizaTexto(relatorio_));
  ASSERT_EQ(mensagens_.mostradas.size(), 1u);
  EXPECT_EQ(mensagens_.mostradas[0].titulo, "Relatório KAP");
  // The success message has two spaces after "Arquivo" and uses the real path on disk.
  EXPECT_EQ(mensagens_.mostradas[0].texto, "Arquivo  " + drive_.Real("/zorev/LST/Log_0305.prn") + " criado com sucesso.");
}

TEST_F(ExportacaoTest, AFailedExportSaysSoAndNothingElse) {
  // No lst folder; then a folder in the file's place.
  const std::string caminho = CaminhoExportacao(pastas_, "05/03");
  // Without the lst folder the export fails; the folder is not created.
  EXPECT_FALSE(ExportaRelatorioTexto(relatorio_, caminho));
  std::filesystem::create_directories(drive_.Real("/zorev/lst"));
  std::filesystem::create_directory(drive_.Real("/zorev/lst/Log_0305.prn"));
  EXPECT_FALSE(ExportaRelatorioTexto(relatorio_, caminho));
  // Each failure shows exactly one error message, and no success message appears.
  EXPECT_EQ(mensagens_.Textos(),
            (std::vector<std::string>{"Erro ao criar o arquivo [" + drive_.Real("/zorev/lst/Log_0305.prn") + "].",
                                      "Erro ao criar o arquivo [" + drive_.Real("/zorev/lst/Log_0305.prn") + "]."}));
  EXPECT_EQ(mensagens_.mostradas[0].titulo, "Relatório KAP");
  EXPECT_EQ(mensagens_.mostradas[0].icone, forms::Icone::Erro);
}

}  // namespace
