// The message-box service on QMessageBox, for the desktop programs.
#pragma once
#include "forms/mensagens.h"

class QWidget;

namespace forms {

class MensagensQt : public ServicoMensagens {
 public:
  // Boxes are modal to the active window, or to `pai` when no window is active.
  explicit MensagensQt(QWidget* pai = nullptr) : pai_(pai) {}
  Botao Mostra(const CaixaMensagem& caixa) override;
  void Beep() override;

 private:
  QWidget* pai_;
};

}  // namespace forms
