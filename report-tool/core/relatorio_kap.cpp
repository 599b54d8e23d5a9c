/*
 * Builds the print form of a listing and writes its text export. MontaRelatorioKap fills a
 * 111-high page header (centred italic title, right-aligned page number, print date and time,
 * movement date, a rule at 74 and two-line headings) and a 20-high detail band whose ten fields
 * show cells 0-9 of each row. ExportaRelatorioTexto renders that report as text, replaces the file
 * whole and reports the outcome with the file's real path.
 */
#include "report-tool/core/relatorio_kap.h"

#include "forms/mensagens.h"
#include "platform/files.h"

namespace rkap {
namespace {

using forms::Alinhamento;
using forms::ElementoRelatorio;
using Tipo = forms::ElementoRelatorio::Tipo;

ElementoRelatorio Texto(int esquerda, int topo, std::string texto, bool negrito = false) {
  ElementoRelatorio e;
  e.esquerda = esquerda;
  e.topo = topo;
  e.texto = std::move(texto);
  e.negrito = negrito;
  return e;
}

// A detail element 3 below the band's top that prints cell number campo of each row.
ElementoRelatorio Campo(int esquerda, int campo) {
  ElementoRelatorio e;
  e.tipo = Tipo::Campo;
  e.esquerda = esquerda;
  e.topo = 3;
  e.campo = campo;
  return e;
}

}  // namespace

forms::Relatorio MontaRelatorioKap(std::string_view dataMovimento, std::string_view dataImpressao,
                                   std::string_view horaImpressao, const std::vector<LinhaGrade>& linhas) {
  forms::Relatorio r;
  r.cabecalho.altura = 111;
  auto& cab = r.cabecalho.elementos;

  ElementoRelatorio titulo = Texto(406, 5, kTituloPrograma, true);
  titulo.largura = 183;
  titulo.alinhamento = Alinhamento::Centro;
  titulo.italico = true;
  cab.push_back(titulo);

  ElementoRelatorio pagina = Texto(933, 7, "Pág.: ", true);
  pagina.tipo = Tipo::NumeroPagina;
  pagina.largura = 105;
  pagina.alinhamento = Alinhamento::Direita;
  cab.push_back(pagina);

  cab.push_back(Texto(2, 56, "Data de impressão " + std::string(dataImpressao), true));
  cab.push_back(Texto(230, 56, std::string(horaImpressao), true));
  cab.push_back(Texto(385, 56, "Data do Movimento : " + std::string(dataMovimento), true));

  ElementoRelatorio regua;
  regua.tipo = Tipo::Linha;
  regua.topo = 74;
  regua.largura = 1047;
  cab.push_back(regua);

  const struct {
    int esquerda;
    const char* linha1;
    const char* linha2;
  } colunas[] = {
      {2, "Ident.", "PDV"},  {62, "Nsu", "Zorev"}, {110, "Estado", "Trn"}, {178, "Código", "Trn"},
      {240, "Cód.", "Resp."}, {278, "Cód.", "Empresa"}, {338, "Hora", ""},   {404, "Valor", ""},
      {492, "Estabelecimento", ""}, {636, "Título das Transações", ""},
  };
  for (const auto& c : colunas) {
    cab.push_back(Texto(c.esquerda, 76, c.linha1));
    // An empty second line adds no element, so "Hora", "Valor", "Estabelecimento" and the title
    // heading occupy only the row at 76.
    if (*c.linha2) cab.push_back(Texto(c.esquerda, 89, c.linha2));
  }

  r.detalhe.altura = 20;
  // Index i matches ColunaGrade i, kColIdentPdv through kColTitulo; these lefts are close to the
  // headings' lefts but not equal (109 against 110).
  const int lefts[] = {2, 62, 109, 179, 245, 279, 337, 403, 495, 639};
  for (int campo = 0; campo < 10; ++campo) r.detalhe.elementos.push_back(Campo(lefts[campo], campo));

  r.linhas.reserve(linhas.size());
  // Only cells before kColIndice are copied, so the hidden record index and the file number never
  // reach print or export.
  for (const LinhaGrade& l : linhas) r.linhas.emplace_back(l.celulas.begin(), l.celulas.begin() + kColIndice);
  return r;
}

std::string CaminhoExportacao(const PastasRkap& pastas, std::string_view ddmm) {
  // Month comes before day: "03/05" gives lst + "/Log_0503.prn".
  return pastas.lst + "/Log_" + std::string(ddmm.substr(3, 2)) + std::string(ddmm.substr(0, 2)) + ".prn";
}

bool ExportaRelatorioTexto(const forms::Relatorio& relatorio, const std::string& caminho) {
  const std::string texto = forms::RenderizaTexto(relatorio);
  const bool ok = plat::FileReplaceAtomic(caminho.c_str(), texto.data(), texto.size());
  // Both messages show this machine's file rather than the system path.
  const std::string real = CaminhoReal(caminho);
  if (!ok) {
    forms::MostraMensagem(kTituloPrograma, "Erro ao criar o arquivo [" + real + "].", forms::Icone::Erro);
    return false;
  }
  forms::MostraMensagem(kTituloPrograma, "Arquivo  " + real + " criado com sucesso.", forms::Icone::Informacao);
  return true;
}

}  // namespace rkap
