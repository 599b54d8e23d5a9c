// What the main window asks of the pending-maintenance and communication-settings dialogs.
#pragma once
#include <string>

class QWidget;

namespace rkap {

// The grid row the operator chose, with what the listing kept about it.
struct LinhaSelecionada {
  std::string status;         // status cell (column 2) as shown
  std::string empresa;        // company cell (column 5)
  long indice = -1;           // record index, from the hidden column 10
  std::string arquivoLog;     // system path of the log file this row was read from
  std::string dataListagem;   // the listed day as "DD/MM"
};

// Settles a pending row locally through the switch (report kind 9 only). True when the
// caller must reset the totals and list the same day again.
bool efetua_cancela_local(QWidget* pai, int tipoRelatorio, const LinhaSelecionada& linha);

// The communication settings dialog, modal.
void AbreConfiguracaoComunicacao(QWidget* pai);

}  // namespace rkap
