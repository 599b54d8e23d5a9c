// The host's window: the package's title, a menu item per screen it offers, the screen created
// by its class name inside the window, hints and the selected company in the status bar.
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <cstdint>

#include "switch/config-host/pacote.h"

class QLabel;
class QStackedWidget;

namespace host {

class JanelaHost : public QMainWindow {
  Q_OBJECT

 public:
  // modo: the screen mode the host hands over (first character of the mode buffer).
  JanelaHost(const Pacote& pacote, char modo, QWidget* parent = nullptr);
  ~JanelaHost() override;

  // Opens screen n of the package (from 0); the screen already open when it is that one.
  QWidget* AbreTela(size_t n);
  QWidget* Tela() const { return tela_; }

  // The host's notification procedure; it reaches the window that is open.
  static void Notificacao(int32_t indice, int32_t codigo, char* dados);

 protected:
  // The open screen is asked first (it keeps unsaved edits unless the operator lets them go);
  // the host stays when it refuses.
  void closeEvent(QCloseEvent* event) override;

 private:
  void Recebe(int32_t codigo, char* dados);

  const Pacote& pacote_;
  char modo_;
  QStackedWidget* area_ = nullptr;
  QWidget* vazia_ = nullptr;
  QPointer<QWidget> tela_;
  QLabel* dica_ = nullptr;
  QLabel* empresa_ = nullptr;
};

}  // namespace host
