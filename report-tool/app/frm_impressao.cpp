/*
 * A hidden widget that builds the report of a listed day and either previews it or exports it as
 * text. Imprime and ExportaArquivo first rebuild relatorio_ through MontaRelatorio, so each run
 * uses exactly the rows passed in.
 */
#include "report-tool/app/frm_impressao.h"

#include "forms/relatorio_qt.h"
#include "report-tool/core/relatorio_kap.h"

namespace rkap {

TfrmImpressao::TfrmImpressao(QWidget* pai) : QWidget(pai) {
  setObjectName("frmImpressao");
  setWindowTitle(QString::fromUtf8(kTituloPrograma));
  hide();
}

const forms::Relatorio& TfrmImpressao::MontaRelatorio(std::string_view ddmm, const std::vector<LinhaGrade>& linhas) {
  // Today's date and time are taken anew on every call, so two prints of the same rows carry
  // different stamps.
  relatorio_ = MontaRelatorioKap(ddmm, DataHoje(), HoraAgora(), linhas);
  return relatorio_;
}

void TfrmImpressao::Imprime(std::string_view ddmm, const std::vector<LinhaGrade>& linhas) {
  MontaRelatorio(ddmm, linhas);
  forms::PreviaRelatorio(relatorio_, parentWidget(), QString::fromUtf8(kTituloPrograma), "relatorio");
}

bool TfrmImpressao::ExportaArquivo(const PastasRkap& pastas, std::string_view ddmm,
                                   const std::vector<LinhaGrade>& linhas) {
  MontaRelatorio(ddmm, linhas);
  return ExportaRelatorioTexto(relatorio_, CaminhoExportacao(pastas, ddmm));
}

}  // namespace rkap
