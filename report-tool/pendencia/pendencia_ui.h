// What the main window asks of the pending-maintenance and communication-settings dialogs.
#pragma once
#include "report-tool/pendencia/pendencia.h"  // LinhaSelecionada

class QWidget;

namespace rkap {

// Settles a pending row locally through the switch (report kind 9 only). True when the
// caller must reset the totals and list the same day again.
bool efetua_cancela_local(QWidget* pai, int tipoRelatorio, const LinhaSelecionada& linha);

// The communication settings dialog, modal.
void AbreConfiguracaoComunicacao(QWidget* pai);

// Loads the communication settings (aplic.win/ParamRel.cfg under the base) into the address
// the requests use; the main window calls it each time it is activated. A short or unreadable
// file shows its message and leaves the address as it was.
void Carrega_parametros();

}  // namespace rkap
