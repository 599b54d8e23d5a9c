#include "forms/mensagens_qt.h"

#include <QApplication>
#include <QMessageBox>

namespace forms {
namespace {

struct ParBotao {
  Botao nosso;
  QMessageBox::StandardButton qt;
};

constexpr ParBotao kBotoes[] = {
    {BotaoOk, QMessageBox::Ok},         {BotaoCancela, QMessageBox::Cancel},
    {BotaoSim, QMessageBox::Yes},       {BotaoNao, QMessageBox::No},
    {BotaoAborta, QMessageBox::Abort},  {BotaoRepete, QMessageBox::Retry},
    {BotaoIgnora, QMessageBox::Ignore}, {BotaoSimTodos, QMessageBox::YesToAll},
    {BotaoNaoTodos, QMessageBox::NoToAll},
};

QMessageBox::Icon IconeQt(Icone icone) {
  switch (icone) {
    case Icone::Informacao: return QMessageBox::Information;
    case Icone::Aviso: return QMessageBox::Warning;
    case Icone::Erro: return QMessageBox::Critical;
    case Icone::Pergunta: return QMessageBox::Question;
    case Icone::Nenhum: break;
  }
  return QMessageBox::NoIcon;
}

// What Escape or the window's close button means for this set of buttons.
Botao BotaoEscape(unsigned botoes) {
  if (botoes & BotaoCancela) return BotaoCancela;
  if (botoes & BotaoNao) return BotaoNao;
  return BotaoOk;
}

}  // namespace

Botao MensagensQt::Mostra(const CaixaMensagem& caixa) {
  if (caixa.beep) Beep();
  QWidget* pai = QApplication::activeWindow() ? QApplication::activeWindow() : pai_;
  QMessageBox box(IconeQt(caixa.icone), QString::fromStdString(caixa.titulo),
                  QString::fromStdString(caixa.texto), QMessageBox::NoButton, pai);
  // Texts carry file names, company codes and peers' answers: never read them as markup.
  box.setTextFormat(Qt::PlainText);
  unsigned botoes = caixa.botoes ? caixa.botoes : unsigned{BotaoOk};
  for (const auto& b : kBotoes) {
    if (botoes & b.nosso) box.addButton(b.qt);
  }
  for (const auto& b : kBotoes) {
    if (b.nosso == BotaoPadrao(caixa)) box.setDefaultButton(b.qt);
    if (b.nosso == BotaoEscape(botoes)) box.setEscapeButton(b.qt);
  }
  const int escolhido = box.exec();
  for (const auto& b : kBotoes) {
    if (escolhido == b.qt) return b.nosso;
  }
  return BotaoEscape(botoes);
}

void MensagensQt::Beep() { QApplication::beep(); }

}  // namespace forms
