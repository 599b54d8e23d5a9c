// Qt's own file dialog (the one the print dialog opens to choose a file) in the store's
// language: its modification dates in the Brazilian format and its columns wide enough for
// their titles and contents.
#pragma once

class QCoreApplication;

namespace forms {

// Watches the application's windows and sets up every file dialog as it shows. Once.
void AjustaDialogosDeArquivo(QCoreApplication* aplicacao);

}  // namespace forms
