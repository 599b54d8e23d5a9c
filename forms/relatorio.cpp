/*
 * Writes a banded report as plain text: the rows are split into pages by how many detail bands fit
 * under the header, and each page gets the header band and then one detail band per row. Within a
 * band the elements are sorted by top and grouped into text lines when their tops are close. Each
 * line places the element texts at columns taken from their left offsets divided by the units per
 * column, moving later ones right so that none overlaps another.
 */
#include "forms/relatorio.h"

#include <algorithm>

namespace forms {
namespace {

// Tops closer than this share a text line; a gap of a line height or more leaves one blank.
constexpr int kMesmaLinha = 8;
// A blank line goes in only when the tops of two consecutive groups are at least twice this apart:
// tops 0 and 30 give 30 >= 26, so one empty line.
constexpr int kAlturaLinhaTexto = 13;

// Characters of a UTF-8 text (continuation bytes do not count).
size_t Caracteres(const std::string& texto) {
  // Counts every byte that is not of the form 10xxxxxx, so "é" (two bytes) counts as one
  // character.
  return static_cast<size_t>(std::count_if(texto.begin(), texto.end(),
                                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct Pedaco {
  size_t coluna;
  std::string texto;
};

// One text line from the elements that share it.
std::string MontaLinha(const std::vector<const ElementoRelatorio*>& elementos, int pagina,
                       const std::vector<std::string>* linha, int unidades) {
  std::vector<Pedaco> pedacos;
  for (const ElementoRelatorio* e : elementos) {
    std::string texto = e->tipo == ElementoRelatorio::Tipo::Linha
                            ? std::string(static_cast<size_t>(std::max(0, e->largura / unidades)), '-')
                            : TextoElemento(*e, pagina, linha);
    const size_t n = Caracteres(texto);
    // Negative offsets clamp to column 0; with esquerda 100 and 5 units per column the element
    // starts at column 20.
    const size_t inicio = static_cast<size_t>(std::max(0, e->esquerda) / unidades);
    const size_t largura = static_cast<size_t>(std::max(0, e->largura) / unidades);
    size_t coluna = inicio;
    if (e->tipo != ElementoRelatorio::Tipo::Linha && largura > n) {
      // Alignment applies only when the text is shorter than the width. With inicio 20, largura 10
      // and 4 characters, centre gives column 23 and right gives 26; otherwise the text starts at
      // inicio.
      if (e->alinhamento == Alinhamento::Centro) coluna = inicio + (largura - n) / 2;
      if (e->alinhamento == Alinhamento::Direita) coluna = inicio + largura - n;
    }
    pedacos.push_back({coluna, std::move(texto)});
  }
  // The stable sort keeps the band's order for pieces on the same column.
  std::stable_sort(pedacos.begin(), pedacos.end(), [](const Pedaco& a, const Pedaco& b) { return a.coluna < b.coluna; });
  std::string texto;
  size_t fim = 0;  // characters written
  for (const Pedaco& p : pedacos) {
    // Empty texts, such as a missing field, take no room and do not push their neighbours.
    if (p.texto.empty()) continue;
    // Never over the element before: at least one blank between two of them.
    const size_t coluna = fim == 0 ? p.coluna : std::max(p.coluna, fim + 1);
    texto.append(coluna - fim, ' ');
    texto += p.texto;
    fim = coluna + Caracteres(p.texto);
  }
  return texto;
}

// The band's text lines (empty lines included).
std::vector<std::string> LinhasDaBanda(const BandaRelatorio& banda, int pagina, const std::vector<std::string>* linha,
                                       int unidades) {
  std::vector<const ElementoRelatorio*> ordem;
  for (const ElementoRelatorio& e : banda.elementos) ordem.push_back(&e);
  std::stable_sort(ordem.begin(), ordem.end(),
                   [](const ElementoRelatorio* a, const ElementoRelatorio* b) { return a->topo < b->topo; });
  std::vector<std::string> linhas;
  std::vector<const ElementoRelatorio*> grupo;
  int topoGrupo = 0;
  bool grupoRegua = false;
  auto fecha = [&] {
    if (!grupo.empty()) linhas.push_back(MontaLinha(grupo, pagina, linha, unidades));
    grupo.clear();
  };
  for (const ElementoRelatorio* e : ordem) {
    const bool regua = e->tipo == ElementoRelatorio::Tipo::Linha;
    // A rule never shares a line: it closes the open group, and its own group closes at the next
    // element.
    if (!grupo.empty() && (regua || grupoRegua || e->topo - topoGrupo >= kMesmaLinha)) {
      // The distance is measured from the first top of the open group, not from the last element
      // added.
      const int distancia = e->topo - topoGrupo;
      fecha();
      if (distancia >= 2 * kAlturaLinhaTexto) linhas.emplace_back();
    }
    if (grupo.empty()) {
      topoGrupo = e->topo;
      grupoRegua = regua;
    }
    grupo.push_back(e);
  }
  fecha();
  return linhas;
}

}  // namespace

int LinhasPorPagina(const Relatorio& relatorio) {
  const int livre = relatorio.alturaPagina - 2 * relatorio.margem - relatorio.cabecalho.altura;
  // A detail height of zero or less gives one row per page and avoids dividing by it.
  if (relatorio.detalhe.altura <= 0) return 1;
  // With alturaPagina 794, margem 38 and a header 60 high, 658 units are free; details 20 high
  // give 32 rows.
  return std::max(1, livre / relatorio.detalhe.altura);
}

int NumeroPaginas(const Relatorio& relatorio) {
  const int porPagina = LinhasPorPagina(relatorio);
  const int linhas = static_cast<int>(relatorio.linhas.size());
  // Rounds up, so 33 rows at 32 per page make 2 pages, and no rows still make one page.
  return std::max(1, (linhas + porPagina - 1) / porPagina);
}

std::string TextoElemento(const ElementoRelatorio& elemento, int pagina, const std::vector<std::string>* linha) {
  switch (elemento.tipo) {
    case ElementoRelatorio::Tipo::Texto: return elemento.texto;
    case ElementoRelatorio::Tipo::NumeroPagina: return elemento.texto + std::to_string(pagina);
    case ElementoRelatorio::Tipo::Campo:
      // A null row or a field number outside it gives an empty text.
      if (linha && elemento.campo >= 0 && static_cast<size_t>(elemento.campo) < linha->size()) {
        return (*linha)[static_cast<size_t>(elemento.campo)];
      }
      return {};
    case ElementoRelatorio::Tipo::Linha: return {};
  }
  return {};
}

std::string RenderizaTexto(const Relatorio& relatorio, int unidadesPorColuna) {
  // At least 1, so the divisions in MontaLinha never divide by zero.
  const int unidades = std::max(1, unidadesPorColuna);
  const int porPagina = LinhasPorPagina(relatorio);
  const int paginas = NumeroPaginas(relatorio);
  std::string texto;
  auto escreve = [&](std::string linha) {
    while (!linha.empty() && linha.back() == ' ') linha.pop_back();
    texto += linha;
    texto += '\n';
  };
  for (int pagina = 1; pagina <= paginas; ++pagina) {
    // The form feed comes right before each page's header lines, never before the first page.
    if (pagina > 1) texto += '\f';
    for (std::string& l : LinhasDaBanda(relatorio.cabecalho, pagina, nullptr, unidades)) escreve(std::move(l));
    // Page 2 at 32 rows per page covers rows 32 to 63, and fewer when the rows run out.
    const size_t primeira = static_cast<size_t>((pagina - 1) * porPagina);
    const size_t ultima = std::min(relatorio.linhas.size(), primeira + static_cast<size_t>(porPagina));
    for (size_t i = primeira; i < ultima; ++i) {
      for (std::string& l : LinhasDaBanda(relatorio.detalhe, pagina, &relatorio.linhas[i], unidades)) {
        escreve(std::move(l));
      }
    }
  }
  return texto;
}

}  // namespace forms
