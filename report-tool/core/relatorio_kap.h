// The listing as a report: the print form's bands (page header with title, page number,
// print date and time, movement date and headings; one detail band per grid row) and the
// text export to lst/Log_MMDD.prn.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "forms/relatorio.h"
#include "report-tool/core/listagem.h"

namespace rkap {

// The report of a listing of day dataMovimento ("DD/MM"), printed on dataImpressao at
// horaImpressao, with one detail band per row (grid columns 0-9 of each).
forms::Relatorio MontaRelatorioKap(std::string_view dataMovimento, std::string_view dataImpressao,
                                   std::string_view horaImpressao, const std::vector<LinhaGrade>& linhas);

// base + "lst/Log_" + MM + DD + ".prn".
std::string CaminhoExportacao(const PastasRkap& pastas, std::string_view ddmm);

// Writes the report as plain text to the file (replacing one of the same name as a whole) and
// tells the operator: "Arquivo  <path> criado com sucesso." or "Erro ao criar o arquivo
// [<path>].". True when the file was written.
bool ExportaRelatorioTexto(const forms::Relatorio& relatorio, const std::string& caminho);

}  // namespace rkap
