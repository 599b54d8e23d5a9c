// Real windows in the window tests: the message boxes shown as the programs show them, acted
// on once they hold the keyboard, and the window manager's close of a window.
#pragma once
#include <QDialog>  // complete: actions taking a QWidget* are called with the dialog
#include <QString>
#include <QStringList>
#include <functional>

#include "forms/mensagens_qt.h"

namespace kaptest {

// Real boxes (QMessageBox and the package's dialogs) while it lives, then the service that
// was there.
class CaixasReais {
 public:
  CaixasReais();
  ~CaixasReais();
  CaixasReais(const CaixasReais&) = delete;
  CaixasReais& operator=(const CaixasReais&) = delete;

 private:
  forms::MensagensQt qt_;
  forms::ServicoMensagens* anterior_;
};

// Runs acao on the next modal window once it is up, active and holds the keyboard (on a real
// X server the window manager activates it first). A window the action leaves open is ended.
void QuandoAbrir(std::function<void(QDialog* janela)> acao);

// The captions of the window's push buttons, as they are written ('&' marks a mnemonic).
QStringList LegendasDosBotoes(const QWidget* janela);
// Whether each caption has a mnemonic and no two share one.
bool MnemonicosUnicos(const QStringList& legendas);

// The window manager's close of the window (Alt+F4 on a real X server, where the window
// manager takes it; offscreen, the platform's close of the window).
void FechaPelaMoldura(QWidget* janela);

}  // namespace kaptest
