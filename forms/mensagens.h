// The message-box service. RKAP and ksKAP never open a message box themselves: they describe
// the box and ask the installed service, so that logic libraries stay free of Qt and tests
// answer each box from a script instead of a window.
#pragma once
#include <deque>
#include <string>
#include <vector>

namespace forms {

enum class Icone { Nenhum, Informacao, Aviso, Erro, Pergunta };

// Buttons, combinable into a set.
enum Botao : unsigned {
  BotaoNenhum = 0,
  BotaoOk = 1u << 0,
  BotaoCancela = 1u << 1,
  BotaoSim = 1u << 2,
  BotaoNao = 1u << 3,
  BotaoAborta = 1u << 4,
  BotaoRepete = 1u << 5,
  BotaoIgnora = 1u << 6,
  BotaoSimTodos = 1u << 7,
  BotaoNaoTodos = 1u << 8,
};

struct CaixaMensagem {
  std::string titulo;
  std::string texto;  // UTF-8; line breaks as '\n'
  Icone icone = Icone::Nenhum;
  unsigned botoes = BotaoOk;   // set of Botao
  Botao padrao = BotaoNenhum;  // the button Enter presses; none: the first one shown
  bool beep = false;           // sound the system bell with the box
};

class ServicoMensagens {
 public:
  virtual ~ServicoMensagens() = default;
  // Shows the box and returns the button pressed (Escape or closing: BotaoCancela when the box
  // has it, otherwise BotaoNao, otherwise BotaoOk).
  virtual Botao Mostra(const CaixaMensagem& caixa) = 0;
  // The system bell on its own.
  virtual void Beep() = 0;
};

// The process's service. Until one is installed, a service that answers every box with its
// default button (without showing anything) stands in, so a library used without a window
// never blocks.
ServicoMensagens& Mensagens();
// Installs a service (null restores the stand-in); the caller keeps ownership.
void InstalaServicoMensagens(ServicoMensagens* servico);

// Shorthand for the common boxes.
Botao MostraMensagem(const std::string& titulo, const std::string& texto, Icone icone,
                     unsigned botoes = BotaoOk, Botao padrao = BotaoNenhum);

// The button a box answers with when nobody chooses: its default, else the first shown.
Botao BotaoPadrao(const CaixaMensagem& caixa);

// For tests: records every box and answers from a queue (when the queue is empty, with the
// box's default button). Installs itself while it lives.
class MensagensRoteiro : public ServicoMensagens {
 public:
  MensagensRoteiro();
  ~MensagensRoteiro() override;
  MensagensRoteiro(const MensagensRoteiro&) = delete;
  MensagensRoteiro& operator=(const MensagensRoteiro&) = delete;

  Botao Mostra(const CaixaMensagem& caixa) override;
  void Beep() override { ++beeps; }

  void Responde(Botao resposta) { respostas.push_back(resposta); }
  // The texts of the boxes shown so far, in order.
  std::vector<std::string> Textos() const;

  std::vector<CaixaMensagem> mostradas;
  std::deque<Botao> respostas;
  int beeps = 0;

 private:
  ServicoMensagens* anterior_;
};

}  // namespace forms
