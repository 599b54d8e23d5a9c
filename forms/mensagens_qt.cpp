#include "forms/mensagens_qt.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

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

// The window manager's icon and buttons beside the caption in the title bar, with their spacing.
constexpr int kMolduraTitulo = 120;

// The window manager draws the caption in the title bar in a bold face between its icon and
// buttons and cuts what does not fit; Qt widens a box for its caption only by the dialog's own
// face and a small margin. A spacer as wide as the caption needs, across the row of buttons,
// makes Qt's own sizing (run again whenever the box lays itself out) keep the box that wide.
void AbreEspacoParaTitulo(QMessageBox& box) {
  auto* grade = qobject_cast<QGridLayout*>(box.layout());
  if (!grade || grade->rowCount() == 0) return;
  QFont fonte = QApplication::font("QMdiSubWindowTitleBar");
  fonte.setBold(true);
  int largura = QFontMetrics(fonte).horizontalAdvance(box.windowTitle()) + kMolduraTitulo;
  const QScreen* tela = box.screen();
  if (tela) largura = std::min(largura, tela->availableGeometry().width());
  const QMargins margens = grade->contentsMargins();
  largura -= margens.left() + margens.right();
  if (largura <= 0) return;
  grade->addItem(new QSpacerItem(largura, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grade->rowCount() - 1, 0,
                 1, grade->columnCount());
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
  AbreEspacoParaTitulo(box);
  const int escolhido = box.exec();
  for (const auto& b : kBotoes) {
    if (escolhido == b.qt) return b.nosso;
  }
  return BotaoEscape(botoes);
}

void MensagensQt::Beep() { QApplication::beep(); }

}  // namespace forms
