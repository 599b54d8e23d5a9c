// What the two forms share: a tab set under a page control whose own tabs are hidden, kept on
// the same index, and the forms' yes/no questions.
#pragma once
#include <QString>

#include "forms/mensagens.h"

#include <Qt>
#include <initializer_list>

class QComboBox;
class QTabBar;
class QTabWidget;
class QWidget;

namespace CfgForms {

// Choosing a tab shows its page; a tab without a page (and a page beyond the tabs) goes back to
// the index the other one holds.
void LigaAbas(QTabBar* tabSet, QTabWidget* pageControl);

// Delete or Ctrl+V in the company box clears its text; true when the key was one of them (and is
// to be swallowed).
bool LimpaEmpresa(QComboBox* empresa, int Key, Qt::KeyboardModifiers Shift);

// Puts the form's buttons at the end of the tab order, after the last control of its page (the
// base form makes its buttons before the derived form makes its controls).
void BotoesNoFim(QWidget* ultimo, std::initializer_list<QWidget*> botoes);

// Cuts every connection from the form's own controls and from the application to the form. A
// form's destructor calls it first: the controls go on emitting while the widget part is torn
// down (focus leaving an edit finishes its editing) and would reach handlers of a form that is
// gone.
void DesligaFormulario(QWidget* form);

// A box under "Configurador KAP".
void Mostra(const QString& texto, forms::Icone icone);
// A question under "Configurador KAP" with Yes/No; No is the default. True for Yes.
bool Pergunta(const QString& texto);

}  // namespace CfgForms
