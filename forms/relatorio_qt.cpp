#include "forms/relatorio_qt.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>
#include <algorithm>

#include "forms/mensagens.h"
#include "platform/files.h"

namespace forms {
namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont Fonte(const Relatorio& r, const ElementoRelatorio& e, QPaintDevice* dispositivo) {
  QFont f(Q(r.fonte), -1, e.negrito ? QFont::Bold : QFont::Normal, e.italico);
  f.setStyleHint(QFont::TypeWriter);
  f.setPointSize(r.tamanhoFonte);
  return QFont(f, dispositivo);
}

// The room a left-aligned element without a width of its own may fill: up to the next
// element of the band on the same line, so a long field never runs into its neighbour.
double LarguraLivre(const Relatorio& r, const BandaRelatorio& banda, const ElementoRelatorio& e) {
  const int direita = r.larguraPagina - 2 * r.margem;
  int limite = direita;
  for (const ElementoRelatorio& outro : banda.elementos) {
    if (&outro == &e || outro.tipo == ElementoRelatorio::Tipo::Linha) continue;
    if (std::abs(outro.topo - e.topo) < 8 && outro.esquerda > e.esquerda) limite = std::min(limite, outro.esquerda);
  }
  return std::max(1, limite - e.esquerda - 2);
}

void PintaBanda(QPainter& p, const Relatorio& r, const BandaRelatorio& banda, double topoBanda, int pagina,
                const std::vector<std::string>* linha, double escala) {
  for (const ElementoRelatorio& e : banda.elementos) {
    const double x = (r.margem + e.esquerda) * escala;
    const double y = (topoBanda + e.topo) * escala;
    if (e.tipo == ElementoRelatorio::Tipo::Linha) {
      QPen caneta(Qt::black);
      caneta.setWidthF(std::max(1.0, escala));
      p.setPen(caneta);
      p.drawLine(QPointF(x, y), QPointF(x + e.largura * escala, y));
      continue;
    }
    const QString texto = Q(TextoElemento(e, pagina, linha));
    if (texto.isEmpty()) continue;
    p.setFont(Fonte(r, e, p.device()));
    p.setPen(Qt::black);
    const QFontMetricsF fm(p.font());
    const double largura = (e.largura > 0 ? e.largura : LarguraLivre(r, banda, e)) * escala;
    int alinhamento = Qt::AlignTop | Qt::TextSingleLine;
    alinhamento |= e.alinhamento == Alinhamento::Centro   ? Qt::AlignHCenter
                   : e.alinhamento == Alinhamento::Direita ? Qt::AlignRight
                                                            : Qt::AlignLeft;
    const QRectF caixa(x, y, largura, fm.height());
    p.save();
    p.setClipRect(caixa);
    p.drawText(caixa, alinhamento, texto);
    p.restore();
  }
}

// Whether printing goes to a PDF file (the print dialog's file choice, or GravaRelatorioPdf),
// not to a printer or the preview's pages.
bool ImprimeEmArquivo(QPrinter& impressora) {
  return impressora.outputFormat() == QPrinter::PdfFormat && !impressora.outputFileName().isEmpty() &&
         impressora.paintEngine() && impressora.paintEngine()->type() == QPaintEngine::Pdf;
}

// Qt's preview leaves its print button out of the Tab chain and gives it no key, and a narrow
// preview hides it behind the toolbar's extension: an operator without a mouse could look at
// the pages but not print them. The toolbar keeps the width of all its buttons, the print
// button joins the Tab chain and its action takes the platform's print key (Ctrl+P); both are
// named "imprimir". False when the preview has no such button.
bool ImprimeDoTeclado(QPrintPreviewDialog& previa) {
  const QString imprimir = QCoreApplication::translate("QPrintPreviewDialog", "Print");
  for (QToolBar* barra : previa.findChildren<QToolBar*>()) {
    for (QAction* acao : barra->actions()) {
      QWidget* botao = barra->widgetForAction(acao);
      if (acao->text() != imprimir || !botao) continue;
      barra->setMinimumWidth(barra->sizeHint().width());
      acao->setObjectName("imprimir");
      acao->setShortcut(QKeySequence::Print);
      botao->setObjectName("imprimir");
      botao->setFocusPolicy(Qt::TabFocus);
      return true;
    }
  }
  return false;
}

}  // namespace

void PintaPaginaRelatorio(QPainter& pintor, const Relatorio& relatorio, int pagina, double pontosPorPolegada) {
  const double escala = pontosPorPolegada / 96.0;
  PintaBanda(pintor, relatorio, relatorio.cabecalho, relatorio.margem, pagina, nullptr, escala);
  const int porPagina = LinhasPorPagina(relatorio);
  const size_t primeira = static_cast<size_t>((pagina - 1) * porPagina);
  const size_t ultima = std::min(relatorio.linhas.size(), primeira + static_cast<size_t>(porPagina));
  double topo = relatorio.margem + relatorio.cabecalho.altura;
  for (size_t i = primeira; i < ultima; ++i, topo += relatorio.detalhe.altura) {
    PintaBanda(pintor, relatorio, relatorio.detalhe, topo, pagina, &relatorio.linhas[i], escala);
  }
}

bool ImprimeRelatorio(QPrinter& impressora, const Relatorio& relatorio) {
  impressora.setFullPage(true);
  impressora.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
  // Qt writes the PDF itself, with the umask's mode: the file is made first, with the mode of
  // every file the programs create, and Qt writes into it and keeps that mode.
  if (ImprimeEmArquivo(impressora) &&
      !plat::PrepareFileForWriter(QFile::encodeName(impressora.outputFileName()).constData())) {
    return false;
  }
  QPainter pintor;
  if (!pintor.begin(&impressora)) return false;
  const int paginas = NumeroPaginas(relatorio);
  for (int pagina = 1; pagina <= paginas; ++pagina) {
    if (pagina > 1 && !impressora.newPage()) break;
    PintaPaginaRelatorio(pintor, relatorio, pagina, impressora.resolution());
  }
  return pintor.end();
}

bool GravaRelatorioPdf(const Relatorio& relatorio, const std::string& caminho) {
  QPrinter impressora(QPrinter::HighResolution);
  impressora.setOutputFormat(QPrinter::PdfFormat);
  impressora.setOutputFileName(Q(caminho));
  return ImprimeRelatorio(impressora, relatorio);
}

QImage ImagemPaginaRelatorio(const Relatorio& relatorio, int pagina, int pontosPorPolegada) {
  const double escala = pontosPorPolegada / 96.0;
  QImage imagem(static_cast<int>(relatorio.larguraPagina * escala), static_cast<int>(relatorio.alturaPagina * escala),
                QImage::Format_RGB32);
  const int pontosPorMetro = static_cast<int>(pontosPorPolegada / 0.0254 + 0.5);
  imagem.setDotsPerMeterX(pontosPorMetro);
  imagem.setDotsPerMeterY(pontosPorMetro);
  imagem.fill(Qt::white);
  QPainter pintor(&imagem);
  pintor.setRenderHint(QPainter::Antialiasing);
  pintor.setRenderHint(QPainter::TextAntialiasing);
  PintaPaginaRelatorio(pintor, relatorio, pagina, pontosPorPolegada);
  return imagem;
}

void PreviaRelatorio(const Relatorio& relatorio, QWidget* pai, const QString& titulo, const QString& nomeObjeto) {
  QPrinter impressora(QPrinter::HighResolution);
  impressora.setFullPage(true);
  impressora.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
  QPrintPreviewDialog previa(&impressora, pai);
  previa.setObjectName(nomeObjeto);
  previa.setWindowTitle(titulo);
  ImprimeDoTeclado(previa);
  QObject::connect(&previa, &QPrintPreviewDialog::paintRequested, [&relatorio, &titulo](QPrinter* destino) {
    if (!ImprimeRelatorio(*destino, relatorio) && ImprimeEmArquivo(*destino)) {
      const std::string arquivo = destino->outputFileName().toStdString();
      MostraMensagem(titulo.toStdString(), "Erro ao criar o arquivo [" + arquivo + "].", Icone::Erro);
    }
  });
  previa.exec();
}

}  // namespace forms
