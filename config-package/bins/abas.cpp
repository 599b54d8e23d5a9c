/*
 * Implements the helpers the configurator's forms share: a separate tab set that drives a page
 * control whose own tab bar is hidden, key handling for the company box, tab order for the
 * buttons, cutting a form's incoming connections before teardown, and message boxes that all carry
 * the title kTitulo.
 */
#include "config-package/bins/abas.h"

#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>

namespace CfgForms {

namespace {
constexpr const char* kTitulo = "Configurador KAP";
}

void LigaAbas(QTabBar* tabSet, QTabWidget* pageControl) {
  pageControl->tabBar()->hide();
  // Each side only corrects the other. Qt emits currentChanged only when the index really changes,
  // so setting an equal index back ends the exchange instead of looping. With 3 tabs and 2 pages,
  // choosing tab 2 puts the tab set back on the page's index.
  QObject::connect(tabSet, &QTabBar::currentChanged, pageControl, [tabSet, pageControl](int i) {
    if (i >= 0 && i < pageControl->count())
      pageControl->setCurrentIndex(i);
    else
      tabSet->setCurrentIndex(pageControl->currentIndex());
  });
  // A page at or past the tab count has no tab. Showing it moves the page back to the tab set's
  // index.
  QObject::connect(pageControl, &QTabWidget::currentChanged, tabSet, [tabSet, pageControl](int i) {
    if (i >= tabSet->count())
      pageControl->setCurrentIndex(tabSet->currentIndex());
    else
      tabSet->setCurrentIndex(i);
  });
}

bool LimpaEmpresa(QComboBox* empresa, int Key, Qt::KeyboardModifiers Shift) {
  // Ctrl is tested as a mask, so Ctrl+Shift+V also clears. Any other key returns false and stays
  // with the box.
  if (Key != Qt::Key_Delete && !(Key == Qt::Key_V && (Shift & Qt::ControlModifier))) return false;
  empresa->clearEditText();
  return true;
}

void BotoesNoFim(QWidget* ultimo, std::initializer_list<QWidget*> botoes) {
  // Each button goes after the previous one, so the list order becomes the tab order after ultimo.
  // An empty list changes nothing.
  for (QWidget* b : botoes) {
    QWidget::setTabOrder(ultimo, b);
    ultimo = b;
  }
}

void DesligaFormulario(QWidget* form) {
  // Only connections whose receiver is the form are cut. Links between the children themselves
  // remain.
  QObject::disconnect(qApp, nullptr, form, nullptr);
  for (QObject* filho : form->findChildren<QObject*>()) QObject::disconnect(filho, nullptr, form, nullptr);
  // Hidden while the whole form still stands: what hiding calls back (the company box closing
  // its list) finds a live form, and the teardown has nothing left to hide.
  form->hide();
}

void Mostra(const QString& texto, forms::Icone icone) {
  forms::MostraMensagem(kTitulo, texto.toStdString(), icone);
}

bool Pergunta(const QString& texto) {
  return forms::MostraMensagem(kTitulo, texto.toStdString(), forms::Icone::Pergunta,
                               forms::BotaoSim | forms::BotaoNao, forms::BotaoNao) == forms::BotaoSim;
}

}  // namespace CfgForms
