/*
 * Sets up real windows for the dialog tests and acts on them. CaixasReais swaps in a MensagensQt
 * as the message service for its lifetime and puts the previous service back when it is destroyed.
 * QuandoAbrir must be called before the blocking call that opens a dialog, because its polling
 * timer only fires inside that dialog's event loop. The remaining helpers list push-button
 * captions, check that their mnemonics are distinct, and close a window through its frame.
 */
#include "config-package/util/tests/janelas_reais.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "forms/servidor_x.h"
#include "forms/testing.h"

namespace kaptest {

CaixasReais::CaixasReais() : anterior_(&forms::Mensagens()) { forms::InstalaServicoMensagens(&qt_); }
CaixasReais::~CaixasReais() { forms::InstalaServicoMensagens(anterior_); }

void QuandoAbrir(std::function<void(QDialog*)> acao) {
  auto* timer = new QTimer;
  // Shared, because the slot holds its own copy of what it captures; 500 ticks at 10 ms give the
  // dialog about 5 s to appear.
  auto tentativas = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, acao, tentativas] {
    auto* janela = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!janela && ++*tentativas < 500) return;
    timer->stop();
    timer->deleteLater();
    ASSERT_NE(janela, nullptr) << "no modal window came up";
    EXPECT_TRUE(forms::testing::AtivaJanela(janela));
    EXPECT_TRUE(QTest::qWaitFor([janela] { return janela->isAncestorOf(QApplication::focusWidget()); }, 5000));
    acao(janela);
    // Queued rather than called directly, so the blocking call that opened the dialog returns -1
    // only after the action has finished.
    if (janela->isVisible()) QTimer::singleShot(0, janela, [janela] { janela->done(-1); });
  });
  timer->start(10);
}

QStringList LegendasDosBotoes(const QWidget* janela) {
  QStringList r;
  for (const QPushButton* b : janela->findChildren<QPushButton*>()) {
    if (b->isVisible()) r << b->text();
  }
  return r;
}

bool MnemonicosUnicos(const QStringList& legendas) {
  QList<QKeySequence> teclas;
  for (const QString& l : legendas) {
    const QKeySequence tecla = QKeySequence::mnemonic(l);
    if (tecla.isEmpty() || teclas.contains(tecla)) return false;
    teclas << tecla;
  }
  return true;
}

void FechaPelaMoldura(QWidget* janela) {
  if (!forms::testing::ServidorXReal()) {
    janela->window()->windowHandle()->close();
    return;
  }
  ASSERT_TRUE(forms::testing::AtivaJanela(janela));
  namespace x = forms::testing::xteste;
  x::Tecla(Qt::Key_Alt, true);
  x::Tecla(Qt::Key_F4, true);
  x::Tecla(Qt::Key_F4, false);
  x::Tecla(Qt::Key_Alt, false);
  x::Sincroniza();
}

}  // namespace kaptest
