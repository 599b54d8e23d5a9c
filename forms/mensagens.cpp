#include "forms/mensagens.h"

namespace forms {
namespace {

class MensagensSemTela : public ServicoMensagens {
 public:
  Botao Mostra(const CaixaMensagem& caixa) override { return BotaoPadrao(caixa); }
  void Beep() override {}
};

MensagensSemTela semTela;
ServicoMensagens* instalado = nullptr;

}  // namespace

ServicoMensagens& Mensagens() { return instalado ? *instalado : semTela; }

void InstalaServicoMensagens(ServicoMensagens* servico) { instalado = servico; }

Botao MostraMensagem(const std::string& titulo, const std::string& texto, Icone icone,
                     unsigned botoes, Botao padrao) {
  return Mensagens().Mostra(CaixaMensagem{titulo, texto, icone, botoes, padrao, false});
}

Botao BotaoPadrao(const CaixaMensagem& caixa) {
  // The default counts only when it is among the buttons offered.
  if (caixa.padrao != BotaoNenhum && (caixa.botoes & caixa.padrao)) return caixa.padrao;
  // The bits are scanned from lowest to highest, so with botoes = BotaoSim | BotaoNao and no
  // default, the answer is BotaoSim.
  for (unsigned b = 1; b <= BotaoNaoTodos; b <<= 1) {
    if (caixa.botoes & b) return static_cast<Botao>(b);
  }
  // An empty set of buttons answers BotaoOk.
  return BotaoOk;
}

MensagensRoteiro::MensagensRoteiro() : anterior_(instalado) { InstalaServicoMensagens(this); }

MensagensRoteiro::~MensagensRoteiro() { InstalaServicoMensagens(anterior_); }

Botao MensagensRoteiro::Mostra(const CaixaMensagem& caixa) {
  mostradas.push_back(caixa);
  // A bell is counted even when the answer comes from the queue.
  if (caixa.beep) ++beeps;
  if (respostas.empty()) return BotaoPadrao(caixa);
  Botao r = respostas.front();
  respostas.pop_front();
  return r;
}

std::vector<std::string> MensagensRoteiro::Textos() const {
  std::vector<std::string> textos;
  for (const auto& c : mostradas) textos.push_back(c.texto);
  return textos;
}

}  // namespace forms
