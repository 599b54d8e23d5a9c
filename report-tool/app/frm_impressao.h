// TfrmImpressao: the print form. It holds the report `relatorio`, fed from the grid's rows
// taken whole at the start of each print or export, so every run starts from the first row.
#pragma once
#include <QWidget>
#include <string_view>
#include <vector>

#include "forms/relatorio.h"
#include "report-tool/core/listagem.h"

namespace rkap {

class TfrmImpressao : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmImpressao(QWidget* pai = nullptr);

  // The report of a listing of day ddmm, as the grid holds it now.
  const forms::Relatorio& MontaRelatorio(std::string_view ddmm, const std::vector<LinhaGrade>& linhas);
  // "Imp&rimir" / "&Para Impressora": the print preview, modal.
  void Imprime(std::string_view ddmm, const std::vector<LinhaGrade>& linhas);
  // "P&ara Arquivo": the text export to lst/Log_MMDD.prn with its message.
  bool ExportaArquivo(const PastasRkap& pastas, std::string_view ddmm, const std::vector<LinhaGrade>& linhas);

  const forms::Relatorio& relatorio() const { return relatorio_; }

 private:
  forms::Relatorio relatorio_;
};

}  // namespace rkap
