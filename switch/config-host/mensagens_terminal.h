// Message boxes of the host's command line: the box printed, the answer read from the
// terminal (S/N/...); at the end of the input, the box's default button.
#pragma once
#include <cstdio>

#include "forms/mensagens.h"

namespace host {

class MensagensTerminal : public forms::ServicoMensagens {
 public:
  MensagensTerminal(std::FILE* entrada, std::FILE* saida) : entrada_(entrada), saida_(saida) {}
  forms::Botao Mostra(const forms::CaixaMensagem& caixa) override;
  void Beep() override {}

 private:
  std::FILE* entrada_;
  std::FILE* saida_;
};

}  // namespace host
