// What the main window asks of the pending-maintenance and communication-settings dialogs.
#pragma once
#include <functional>

#include "report-tool/pendencia/pendencia.h"  // LinhaSelecionada

class QWidget;

namespace rkap {

// Settles a pending row locally through the switch (report kind 9 only). The dialog, the
// re-read of the record and the preparation run at once; the exchange with the switch then
// runs off the window's thread, and the messages and then fim run back on the window's
// thread, fim with true when the caller must reset the totals and list the same day again.
// Returns whether an exchange was started: false when the request ended before one (not a
// pending row, the operator gave up, the record could not be read, or a request is still
// running), and fim is then not called. One request at a time.
bool efetua_cancela_local(QWidget* pai, int tipoRelatorio, const LinhaSelecionada& linha,
                          std::function<void(bool relista)> fim);

// Whether a request's exchange or its messages are still under way.
bool PendenciaEmCurso();

// The communication settings dialog, modal.
void AbreConfiguracaoComunicacao(QWidget* pai);

// Loads the communication settings (aplic.win/ParamRel.cfg under the base) into the address
// the requests use; the main window calls it each time it is activated. A short or unreadable
// file shows its message and leaves the address as it was.
void Carrega_parametros();

}  // namespace rkap
