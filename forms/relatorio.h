// Banded reports: a page header band repeated on every page and one detail band per data
// row, laid out in page units of 1/96 inch. The same report is painted (preview, printing,
// PDF: forms/relatorio_qt.h) or written as plain text (here, Qt-free).
#pragma once
#include <string>
#include <vector>

namespace forms {

enum class Alinhamento { Esquerda, Centro, Direita };

struct ElementoRelatorio {
  enum class Tipo {
    Texto,         // texto as it is
    NumeroPagina,  // texto followed by the page number
    Campo,         // the detail row's field number `campo`
    Linha,         // a horizontal rule of `largura`
  };
  Tipo tipo = Tipo::Texto;
  int esquerda = 0;
  int topo = 0;
  int largura = 0;  // 0: as wide as the text (left-aligned only)
  std::string texto;
  int campo = 0;
  Alinhamento alinhamento = Alinhamento::Esquerda;
  bool negrito = false;
  bool italico = false;
};

struct BandaRelatorio {
  int altura = 0;
  std::vector<ElementoRelatorio> elementos;
};

struct Relatorio {
  // A4 landscape at 96 units per inch.
  int larguraPagina = 1123;
  int alturaPagina = 794;
  int margem = 38;
  std::string fonte = "Courier New";
  int tamanhoFonte = 8;  // points
  BandaRelatorio cabecalho;
  BandaRelatorio detalhe;
  // The rows, taken whole when the report is made: each run starts from the first row.
  std::vector<std::vector<std::string>> linhas;
};

// Detail bands that fit under the header of one page (at least 1).
int LinhasPorPagina(const Relatorio& relatorio);
// Pages of the report: at least one, which holds the header alone when there are no rows.
int NumeroPaginas(const Relatorio& relatorio);
// The text of an element on a page for a detail row (null outside the detail band).
std::string TextoElemento(const ElementoRelatorio& elemento, int pagina, const std::vector<std::string>* linha);

// Plain text: each band as lines, each element at the character column of its left offset
// (unidadesPorColuna page units to a column), never over the element before it on the line;
// elements whose tops are close share a line. Pages are separated by a form feed and each
// repeats the header lines. Lines end in '\n'.
std::string RenderizaTexto(const Relatorio& relatorio, int unidadesPorColuna = 5);

}  // namespace forms
