// Placeholder until the pending-maintenance dialogs are built.
#include "report-tool/pendencia/pendencia_ui.h"

namespace rkap {

bool efetua_cancela_local(QWidget*, int, const LinhaSelecionada&) { return false; }
void AbreConfiguracaoComunicacao(QWidget*) {}

}  // namespace rkap
