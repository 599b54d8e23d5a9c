// Banded reports (forms/relatorio.h) on paper and screen: one painter for the print preview,
// the printer, PDF files and page images.
#pragma once
#include <QImage>
#include <QString>
#include <string>

#include "forms/relatorio.h"

class QPainter;
class QPrinter;
class QWidget;

namespace forms {

// Paints page `pagina` (from 1) on a device of `pontosPorPolegada` dots per inch whose
// origin is the paper's top-left corner.
void PintaPaginaRelatorio(QPainter& pintor, const Relatorio& relatorio, int pagina, double pontosPorPolegada);

// Sets the printer to the report's paper (A4 landscape, whole page) and prints every page.
// False when printing could not start.
bool ImprimeRelatorio(QPrinter& impressora, const Relatorio& relatorio);
// The report as a PDF file (a path on this machine). False when the file could not be written.
bool GravaRelatorioPdf(const Relatorio& relatorio, const std::string& caminho);
// One page as an image (white paper), for a preview or a screenshot.
QImage ImagemPaginaRelatorio(const Relatorio& relatorio, int pagina, int pontosPorPolegada = 96);

// The print preview, modal: the operator looks at the pages and may print them. The dialog
// gets nomeObjeto as its object name; returns when it is closed.
void PreviaRelatorio(const Relatorio& relatorio, QWidget* pai, const QString& titulo, const QString& nomeObjeto);

}  // namespace forms
