// The unit's dialogs as windows (offscreen) and through the scripted message service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "config-package/util/dialogos.h"
#include "config-package/util/tests/janelas_reais.h"
#include "forms/mensagens_qt.h"
#include "forms/testing.h"

namespace {

using ComJanelas = kaptest::CaixasReais;
using kaptest::QuandoAbrir;

// Finds the dialog's n-th button by its object name "Botao<n>", counted from 1, and gives nullptr
// when there is no such button, which is how the tests check how many buttons a form has.
QPushButton* Botao(QDialog* dlg, int n) { return dlg->findChild<QPushButton*>(QString("Botao%1").arg(n)); }

const char kTitulo[] = "Configurador KAP";
// Held as UTF-8 bytes: the window checks compare it through QString::fromUtf8, while the scripted
// service compares the bytes as they are.
const char kPergunta[] = "Qual configura\xC3\xA7\xC3\xA3o deseja excluir ?";

TEST(CaixaDlgMensagemEx, WindowWithItsButtonsAndDefault) {
  // While janelas lives, real Qt dialogs are shown instead of scripted answers, so the call below
  // opens a modal window.
  ComJanelas janelas;
  // The action must be armed before the blocking call: it runs inside that dialog's event loop,
  // and its click on button 2 is what makes the call return 2.
  QuandoAbrir([](QDialog* dlg) {
    EXPECT_EQ(dlg->objectName(), "CaixaDlgMensagemEx");
    EXPECT_EQ(dlg->size(), QSize(400, 150));
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(kTitulo));
    // The form has no title-bar close button, so only its own buttons end it.
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
    auto* label = dlg->findChild<QLabel*>("LabelMensagem");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos(), QPoint(10, 10));
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->text(), QString::fromUtf8(kPergunta));
    // Each caption gets an '&' before a letter that no other button in the window uses.
    const char* legendas[] = {"&Atual", "&Todas", "&Cancelar"};  // each with its own key
    for (int i = 1; i <= 3; ++i) {
      QPushButton* b = Botao(dlg, i);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->text(), legendas[i - 1]);
      EXPECT_EQ(b->width(), 75);
      EXPECT_EQ(b->y(), 90);
      // Every button lies inside the 400-pixel width of the form.
      EXPECT_LE(b->geometry().right(), 400);
    }
    // Three captions give exactly three buttons.
    EXPECT_EQ(Botao(dlg, 4), nullptr);
    // The fourth argument, 3, names the default button, and it holds the focus when the form
    // opens.
    EXPECT_EQ(QApplication::focusWidget(), Botao(dlg, 3));  // the default comes first
    // Sends one Tab press to whatever has the focus and returns the new focus, so each call
    // advances one step in the tab order, which wraps from button 3 back to button 1.
    const auto tab = [] {
      QKeyEvent t(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(QApplication::focusWidget(), &t);
      return QApplication::focusWidget();
    };
    EXPECT_EQ(tab(), Botao(dlg, 1));  // then the others in their order
    EXPECT_EQ(tab(), Botao(dlg, 2));
    EXPECT_EQ(tab(), Botao(dlg, 3));
    forms::testing::SalvaTela(dlg, "kskap_caixa_dlg_mensagem_ex");
    // The window's close does not end it: only a button does.
    dlg->close();
    // close() leaves the dialog on screen; the blocking call below is still waiting.
    EXPECT_TRUE(dlg->isVisible());
    Botao(dlg, 2)->click();
  });
  // The result is the 1-based number of the clicked button: 2 for the click on "Todas".
  EXPECT_EQ(Lib::CaixaDlgMensagemEx(kTitulo, kPergunta, {"Atual", "Todas", "Cancelar"}, 3), 2);
}

// Keys as the operator types them (on a real X server, through the server): Escape is the
// Cancelar button wherever the focus is, and only where there is one; Alt and a button's
// letter press that button.
TEST(CaixaDlgMensagemEx, EscapeIsCancelarAndEachButtonHasItsKey) {
  ComJanelas janelas;
  // Each case gives the captions, the 1-based default, the key with its modifier, and the expected
  // result; -1 means the key left the dialog open and QuandoAbrir ended it with done(-1).
  const struct {
    const char* nome;
    std::vector<std::string> botoes;
    int padrao;
    Qt::Key tecla;
    Qt::KeyboardModifiers modificador;
    int esperado;
  } casos[] = {
      {"Escape, three buttons", {"Atual", "Todas", "Cancelar"}, 3, Qt::Key_Escape, Qt::NoModifier, 3},
      {"Escape, Cancelar not the default", {"Continuar", "Cancelar"}, 1, Qt::Key_Escape, Qt::NoModifier, 2},
      {"Escape, no Cancelar", {"Sim", "N\xC3\xA3o"}, 1, Qt::Key_Escape, Qt::NoModifier, -1},
      {"Alt+T", {"Atual", "Todas", "Cancelar"}, 3, Qt::Key_T, Qt::AltModifier, 2},
      {"Alt+A of Cancelar", {"Continuar", "Cancelar"}, 1, Qt::Key_A, Qt::AltModifier, 2},
  };
  for (const auto& c : casos) {
    // Tags any failure inside the loop with the case's name.
    SCOPED_TRACE(c.nome);
    // c is captured by reference; the action runs during the call below, while c is still in
    // scope.
    QuandoAbrir([&c](QDialog* dlg) {
      forms::testing::Tecla(dlg, c.tecla, c.modificador);
      // A button's key clicks it a moment later; a key that ends nothing leaves the dialog up
      // (the helper then ends it with -1).
      if (c.esperado != -1) {
        // Waits up to 5 s for the dialog to hide, since the button's click comes after the key.
        EXPECT_TRUE(QTest::qWaitFor([dlg] { return !dlg->isVisible(); }, 5000));
      }
    });
    // For "Alt+A of Cancelar", "Continuar" already holds C, so the Cancelar button carries A and
    // answers 2.
    EXPECT_EQ(Lib::CaixaDlgMensagemEx(kTitulo, kPergunta, c.botoes, c.padrao), c.esperado);
  }
}

TEST(CaixaDlgMensagemEx, EnterPressesTheDefaultAndWideFormKeepsItsWidth) {
  ComJanelas janelas;
  QuandoAbrir([](QDialog* dlg) {
    // The width argument of 600 replaces the usual 400 while the height stays 150; the long text
    // wraps inside it.
    EXPECT_EQ(dlg->size(), QSize(600, 150));
    forms::testing::SalvaTela(dlg, "kskap_caixa_dlg_mensagem_ex_tam_var");
    // Return goes to the focused widget, which is the default button 2 ("Cancelar"), so the call
    // returns 2.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &enter);
  });
  EXPECT_EQ(Lib::CaixaDlgMensagemExTamVar(kTitulo,
                                          "A configura\xC3\xA7\xC3\xA3o ser\xC3\xA1 exclu\xC3\xAD" "da! Esta mensagem "
                                          "\xC3\xA9 longa para caber numa linha e quebra em duas ou tr\xC3\xAAs.",
                                          {"Continuar", "Cancelar"}, 2, 600),
            2);
}

TEST(CaixaDlgMensagemEx, CheckBoxFormReportsTheTick) {
  ComJanelas janelas;
  QuandoAbrir([](QDialog* dlg) {
    // The check-box form is 25 pixels taller than the plain one to fit the box between the text
    // and the buttons.
    EXPECT_EQ(dlg->size(), QSize(400, 175));
    auto* check = dlg->findChild<QCheckBox*>("CheckBoxMensagem");
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isChecked());
    auto* label = dlg->findChild<QLabel*>("LabelMensagem");
    // Layout order from top to bottom: label, check box, then the buttons, all inside the
    // 175-pixel height.
    EXPECT_GE(check->y(), label->geometry().bottom());
    EXPECT_GT(Botao(dlg, 1)->y(), check->geometry().bottom());
    EXPECT_LE(Botao(dlg, 1)->geometry().bottom(), 175);
    check->setChecked(true);
    forms::testing::SalvaTela(dlg, "kskap_caixa_dlg_mensagem_ex_check");
    Botao(dlg, 1)->click();
  });
  // Starts false, so a true afterwards can only come from the box ticked in the window.
  bool marcado = false;
  EXPECT_EQ(Lib::CaixaDlgMensagemExCheck(kTitulo, "Gravar as altera\xC3\xA7\xC3\xB5" "es?",
                                         "N\xC3\xA3o perguntar novamente", {"Sim", "N\xC3\xA3o"}, 1, marcado),
            1);
  EXPECT_TRUE(marcado);
}

TEST(CaixaDlgMensagemEx, WithoutCaptionsItStillHasAButton) {
  ComJanelas janelas;
  QuandoAbrir([](QDialog* dlg) {
    ASSERT_NE(Botao(dlg, 1), nullptr);
    // With no captions the form still gets one button, "&OK", and answers 1 when it is clicked.
    EXPECT_EQ(Botao(dlg, 1)->text(), "&OK");
    EXPECT_EQ(Botao(dlg, 2), nullptr);
    Botao(dlg, 1)->click();
  });
  EXPECT_EQ(Lib::CaixaDlgMensagemEx(kTitulo, "Aviso", {}, 0), 1);
  // At most three buttons.
  QuandoAbrir([](QDialog* dlg) {
    // Four captions are cut to three buttons; the default of 4 names a button that is not there.
    EXPECT_EQ(Botao(dlg, 4), nullptr);
    Botao(dlg, 3)->click();
  });
  EXPECT_EQ(Lib::CaixaDlgMensagemEx(kTitulo, "Aviso", {"1", "2", "3", "4"}, 4), 3);
}

TEST(CaixaDlgMensagemEx, AnsweredByTheScriptWithoutAWindow) {
  // While roteiro lives, boxes are answered from its script and recorded in mostradas, with no
  // window shown.
  forms::MensagensRoteiro roteiro;
  // Responde queues the answer for the next box; BotaoDlg(n) is the flag that stands for button n.
  roteiro.Responde(Lib::BotaoDlg(2));
  EXPECT_EQ(Lib::CaixaDlgMensagemEx(kTitulo, kPergunta, {"Atual", "Todas", "Cancelar"}, 3), 2);
  ASSERT_EQ(roteiro.mostradas.size(), 1u);
  EXPECT_EQ(roteiro.mostradas[0].titulo, kTitulo);
  EXPECT_EQ(roteiro.mostradas[0].texto, kPergunta);
  // The buttons field is the OR of one flag per caption, and the default is sent as the flag of
  // button 3.
  EXPECT_EQ(roteiro.mostradas[0].botoes, unsigned{Lib::BotaoDlg(1) | Lib::BotaoDlg(2) | Lib::BotaoDlg(3)});
  EXPECT_EQ(roteiro.mostradas[0].padrao, Lib::BotaoDlg(3));

  // No answer scripted: the default button.
  EXPECT_EQ(Lib::CaixaDlgMensagemEx(kTitulo, "x", {"Continuar", "Cancelar"}, 2), 2);
  // An answer that is none of its buttons: the default as well.
  roteiro.Responde(Lib::BotaoDlg(3));
  EXPECT_EQ(Lib::CaixaDlgMensagemEx(kTitulo, "x", {"Continuar", "Cancelar"}, 2), 2);
  roteiro.Responde(forms::BotaoNaoTodos);
  // BotaoNaoTodos is not the flag of the single button, so the answer falls back to the default 1.
  EXPECT_EQ(Lib::CaixaDlgMensagemExTamVar(kTitulo, "x", {"a"}, 1, 500), 1);
  bool marcado = true;
  roteiro.Responde(Lib::BotaoDlg(1));
  // Scripted answers leave the tick as it was: marcado was true before the call and stays true.
  EXPECT_EQ(Lib::CaixaDlgMensagemExCheck(kTitulo, "x", "y", {"a", "b"}, 2, marcado), 1);
  EXPECT_TRUE(marcado);
  // A flag that is no BotaoDlg(n) maps back to button number 0.
  EXPECT_EQ(Lib::NumeroBotaoDlg(forms::BotaoNaoTodos), 0);
}

TEST(RemoveCloseForm, TheWindowLosesItsCloseButtonAndStaysShown) {
  QWidget janela;
  janela.resize(200, 100);
  janela.show();
  // QWidget::setWindowFlags hides a shown widget, so the visibility check below matters.
  Lib::RemoveCloseForm(&janela);
  EXPECT_FALSE(janela.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(janela.isVisible());
  // A null window must return without a crash.
  Lib::RemoveCloseForm(nullptr);
}

TEST(QuickSortStringGrid, SortsTheRangeMovingWholeRows) {
  QTableWidget grade(6, 3);
  const char* chave[] = {"zz", " b", "a ", "B", "c", "aa"};
  for (int r = 0; r < 6; ++r) {
    grade.setItem(r, 0, new QTableWidgetItem(QString::number(r)));
    grade.setItem(r, 1, new QTableWidgetItem(chave[r]));
    grade.setItem(r, 2, new QTableWidgetItem(QString("linha %1").arg(r)));
  }
  // Sorts column 1 over rows 1 to 4: trimmed keys "b", "a", "B", "c" compare ordinally, so "B"
  // (row 3) comes first, then row 2, row 1 and row 4.
  Lib::QuickSortStringGrid(&grade, 1, 1, 4);
  // Rows 1..4 by the trimmed text, ordinal (upper case before lower); rows 0 and 5 stay.
  const int ordem[] = {0, 3, 2, 1, 4, 5};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(grade.item(r, 0)->text(), QString::number(ordem[r])) << r;
    EXPECT_EQ(grade.item(r, 2)->text(), QString("linha %1").arg(ordem[r])) << r;
  }
  // The range is clamped to rows 0..5, sorting all six trimmed keys: "B", "a", "aa", "b", "c",
  // "zz".
  Lib::QuickSortStringGrid(&grade, 1, -5, 99);  // bounds are kept inside the grid
  EXPECT_EQ(grade.item(0, 1)->text(), "B");
  EXPECT_EQ(grade.item(5, 1)->text(), "zz");
  // A column past the grid's three columns and a null grid must both return without a crash.
  Lib::QuickSortStringGrid(&grade, 7, 0, 5);
  Lib::QuickSortStringGrid(nullptr, 0, 0, 5);
}

TEST(Dump, EveryByteInLinesOfSixteen) {
  QPlainTextEdit memo;
  // The first line, "antes", stays in the memo, which is why the dump's lines start at index 1.
  memo.setPlainText("antes");
  uint8_t buf[17];
  for (int i = 0; i < 16; ++i) buf[i] = static_cast<uint8_t>('A' + i);
  buf[3] = 0x00;
  buf[4] = 126;  // above 125: a dot
  buf[5] = 125;
  buf[16] = 0x7A;  // the last byte is shown too
  Lib::Dump("Titulo", buf, 17, &memo);
  const QStringList linhas = memo.toPlainText().split('\n');
  ASSERT_EQ(linhas.size(), 4);
  EXPECT_EQ(linhas[1], "Titulo");
  // Each byte takes three characters, " XX", and the text column starts at column 60; 0x00 and 126
  // print as '.', while 125 prints as itself.
  EXPECT_EQ(linhas[2], " 41 42 43 00 7E 7D 47 48 49 4A 4B 4C 4D 4E 4F 50            ABC..}GHIJKLMNOP");
  // A short last line pads the hex part with spaces so its text still starts at column 60: 3
  // characters plus 57 spaces.
  EXPECT_EQ(linhas[3], " 7A" + QString(57, ' ') + "z");
  Lib::Dump("", buf, 0, &memo);  // nothing to show, no title: nothing added
  EXPECT_EQ(memo.toPlainText().split('\n').size(), 4);
  // A null buffer clears the whole memo, even the earlier lines.
  Lib::Dump("Titulo", nullptr, 17, &memo);
  EXPECT_TRUE(memo.toPlainText().isEmpty());
}

TEST(VerPrivilegioEx, RefusalShowsTheSecurityBox) {
  forms::MensagensRoteiro roteiro;
  // Option 0 at level 2 is allowed and shows nothing.
  EXPECT_TRUE(Lib::VerPrivilegioEx(qApp, 0, 2));
  EXPECT_TRUE(roteiro.mostradas.empty());
  // A refusal shows one error box with the security title and message.
  EXPECT_FALSE(Lib::VerPrivilegioEx(qApp, 4, 2));
  ASSERT_EQ(roteiro.mostradas.size(), 1u);
  EXPECT_EQ(roteiro.mostradas[0].titulo, "SEGURAN\xC3\x87" "A");
  EXPECT_EQ(roteiro.mostradas[0].texto, "Usu\xC3\xA1rio n\xC3\xA3o autorizado para essa op\xC3\xA7\xC3\xA3o.");
  EXPECT_EQ(roteiro.mostradas[0].icone, forms::Icone::Erro);
}

}  // namespace
