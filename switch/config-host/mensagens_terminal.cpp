/*
 * Shows a message box on the terminal: a line with the title and text, then each offered button as
 * "(key) name", with the default marked by "*". With one button or none it returns the default
 * without reading input. Otherwise it reads lines until a line's first character, upper-cased, is
 * the key of an offered button. An empty line or the end of input gives the default.
 */
#include "switch/config-host/mensagens_terminal.h"

#include <cctype>
#include <string>

#include "basico/legivel.h"

namespace host {
namespace {

struct Opcao {
  forms::Botao botao;
  char tecla;
  const char* nome;
};

// The order here is the order the buttons are printed in. Each key is distinct, so a single
// character picks one button.
constexpr Opcao kOpcoes[] = {
    {forms::BotaoOk, 'O', "OK"},           {forms::BotaoSim, 'S', "Sim"},         {forms::BotaoNao, 'N', "Não"},
    {forms::BotaoCancela, 'C', "Cancelar"}, {forms::BotaoAborta, 'A', "Abortar"},  {forms::BotaoRepete, 'R', "Repetir"},
    {forms::BotaoIgnora, 'I', "Ignorar"},
};

}  // namespace

forms::Botao MensagensTerminal::Mostra(const forms::CaixaMensagem& caixa) {
  // A box with no buttons set is shown as OK alone.
  const unsigned botoes = caixa.botoes ? caixa.botoes : unsigned{forms::BotaoOk};
  const forms::Botao padrao = forms::BotaoPadrao(caixa);
  // The package's texts name what an import file holds: no control byte of it reaches the terminal.
  std::fprintf(saida_, "[%s] %s\n", TextoLegivel(caixa.titulo).c_str(), TextoLegivel(caixa.texto).c_str());
  int mostrados = 0;
  for (const Opcao& o : kOpcoes) {
    if (botoes & o.botao) {
      std::fprintf(saida_, "%s(%c) %s%s", mostrados++ ? " " : "  ", o.tecla, o.nome, o.botao == padrao ? "*" : "");
    }
  }
  std::fprintf(saida_, "\n");
  if (mostrados <= 1) return padrao;  // a message: nothing to choose
  for (;;) {
    std::fprintf(saida_, "> ");
    std::fflush(saida_);
    char linha[64];
    if (!std::fgets(linha, sizeof linha, entrada_)) {
      std::fprintf(saida_, "\n");
      return padrao;
    }
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(linha[0])));
    if (c == '\n' || c == '\r') return padrao;
    for (const Opcao& o : kOpcoes) {
      if ((botoes & o.botao) && o.tecla == c) return o.botao;
    }
  }
}

}  // namespace host
