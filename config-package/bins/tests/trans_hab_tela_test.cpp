/*
 * Window tests of the transaction enabling form, run on the shared fixture. Each test opens a
 * fresh form with Abre, then drives it through named child widgets, clicks and key presses. The
 * outcome is read back from the widgets, the Modificado flag and the scripted message boxes. Two
 * tests also save screenshots of the debit and credit pages.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <memory>

#include "config-package/bins/tests/telas_fixture.h"
#include "config-package/bins/uFormPadraoCfgTransHab.h"
#include "forms/testing.h"

namespace {

using namespace telas_teste;

class TransHabTelaTest : public TelaTest {
 protected:
  void Abre() {
    form = std::make_unique<TFormPadraoCfgTransHab>();
    form->resize(620, 420);
    // The form is shown and made the active window so that focus moves and key events behave as on
    // screen.
    form->show();
    QApplication::setActiveWindow(form.get());
    // Runs the queued after-show step that the enabling state depends on.
    Processa();
  }
  template <class T = QCheckBox>
  T* C(const char* nome) {
    return Controle<T>(form.get(), nome);
  }
  QLineEdit* E(const char* nome) { return C<QLineEdit>(nome); }
  // Types a whole date into one group of fields and leaves the year field.
  void DigitaData(const char* prefixo, const QString& dia, const QString& mes, const QString& ano) {
    const std::string p = prefixo;
    E((p + "d").c_str())->setText(dia);
    E((p + "m").c_str())->setText(mes);
    E((p + "a").c_str())->setText(ano);
    emit E((p + "a").c_str())->editingFinished();
  }

  std::unique_ptr<TFormPadraoCfgTransHab> form;
};

TEST_F(TransHabTelaTest, ShowsThreePagesUnderFourTabs) {
  Abre();
  auto* tabSet = C<QTabBar>("TabSetTrans");
  ASSERT_EQ(tabSet->count(), 4);
  EXPECT_EQ(tabSet->tabText(0), "Crédito");
  EXPECT_EQ(tabSet->tabText(1), "Débito");
  EXPECT_EQ(tabSet->tabText(2), "Convênio");
  EXPECT_EQ(tabSet->tabText(3), "Combustível");
  auto* pages = C<QTabWidget>("PageControlTrans");
  EXPECT_EQ(pages->count(), 3);
  tabSet->setCurrentIndex(1);
  EXPECT_EQ(pages->currentIndex(), 1);
  // The fourth tab has no page, so the tab bar falls back to the page that was current, index 1.
  tabSet->setCurrentIndex(3);  // no page of its own: back where the pages are
  EXPECT_EQ(tabSet->currentIndex(), 1);
  EXPECT_EQ(pages->currentIndex(), 1);
  // Syncing runs both ways: changing the page moves the tab bar too.
  pages->setCurrentIndex(2);
  EXPECT_EQ(tabSet->currentIndex(), 2);

  EXPECT_EQ(C("CheckBoxParcSemJurosC")->text(), "Parcelada com juros do estabelecimento (Sem juros)");
  EXPECT_EQ(C("CheckBoxParcJurosAdmC")->text(), "Parcelado com juros da administradora do cartão");
  EXPECT_EQ(C("CheckBoxPreDatada")->text(), "Pré Datada");
  EXPECT_EQ(E("ParcelasC")->maxLength(), 2);
  EXPECT_EQ(E("ParcelasCon")->maxLength(), 2);
  for (const char* nome : {"PD_d", "PD_m", "PP_d", "PP_m"}) EXPECT_EQ(E(nome)->maxLength(), 2) << nome;
  for (const char* nome : {"PD_a", "PP_a"}) EXPECT_EQ(E(nome)->maxLength(), 4) << nome;
  EXPECT_EQ(E("PD_d")->toolTip(), "ddmmaaaa");
  // Building and showing the form must not count as a change.
  EXPECT_FALSE(form->Modificado());
}

TEST_F(TransHabTelaTest, InstallmentAndDateFieldsFollowTheirBoxes) {
  Abre();
  EXPECT_FALSE(E("ParcelasC")->isEnabled());
  EXPECT_FALSE(C<QLabel>("LabelParcelasC")->isEnabled());
  C("CheckBoxParcSemJurosC")->click();
  EXPECT_TRUE(E("ParcelasC")->isEnabled());
  EXPECT_TRUE(C<QLabel>("LabelParcelasC")->isEnabled());
  EXPECT_TRUE(form->Modificado());
  // The box is ticked before the first one is cleared, so the field has a ticked box at every
  // step.
  C("CheckBoxParcJurosAdmC")->click();
  C("CheckBoxParcSemJurosC")->click();
  EXPECT_TRUE(E("ParcelasC")->isEnabled());  // the other box is still ticked
  C("CheckBoxParcJurosAdmC")->click();
  EXPECT_FALSE(E("ParcelasC")->isEnabled());

  EXPECT_FALSE(E("ParcelasCon")->isEnabled());
  C("CheckBoxParcSemJurosCon")->click();
  EXPECT_TRUE(E("ParcelasCon")->isEnabled());
  EXPECT_TRUE(C<QLabel>("LabelParcelasCon")->isEnabled());

  const char* datas[] = {"PD_d", "PD_m", "PD_a", "PP_d", "PP_m", "PP_a"};
  for (const char* d : datas) EXPECT_FALSE(E(d)->isEnabled()) << d;
  C("CheckBoxPreDatada")->click();
  for (const char* d : datas) EXPECT_TRUE(E(d)->isEnabled()) << d;
  // Every label on the debit page follows the pre-dated box, not only the installment labels.
  for (QLabel* l : C<QWidget>("TabSheetDebito")->findChildren<QLabel*>()) EXPECT_TRUE(l->isEnabled());
  C("CheckBoxPreDatada")->click();
  for (const char* d : datas) EXPECT_FALSE(E(d)->isEnabled()) << d;
  for (QLabel* l : C<QWidget>("TabSheetDebito")->findChildren<QLabel*>())
    EXPECT_FALSE(l->isEnabled()) << l->text().toStdString();
}

TEST_F(TransHabTelaTest, DatesAreCheckedWhenTheYearIsLeft) {
  Abre();
  C<QTabBar>("TabSetTrans")->setCurrentIndex(1);
  C("CheckBoxPreDatada")->click();
  // Seven dates go in, but only four boxes are expected. 29/02/2024 and 29/02/1900 pass, and a
  // date left fully blank raises nothing. That leaves 29/02/2023, 31/04, month 13 and the
  // three-digit year, one box each, in that order.
  DigitaData("PD_", "29", "02", "2024");
  DigitaData("PP_", "29", "02", "2023");
  DigitaData("PD_", "31", "04", "2024");
  DigitaData("PP_", "01", "13", "2024");
  DigitaData("PD_", "01", "02", "202");
  DigitaData("PP_", "", "", "");
  DigitaData("PD_", "29", "02", "1900");
  const std::vector<std::string> esperadas = {"Erro|Dia inválido", "Erro|Dia inválido",
                                              "Erro|Mês inválido", "Erro|Data com tamanho inválido"};
  EXPECT_EQ(Caixas(), esperadas);
  // Every box in this check must use the error icon.
  for (const auto& c : roteiro_.mostradas) EXPECT_EQ(c.icone, forms::Icone::Erro);
  forms::testing::SalvaTela(form.get(), "kskap_transhab_debito");
}

TEST_F(TransHabTelaTest, FieldsTakeDigitsOnlyAndDayAndMonthMoveOn) {
  Abre();
  C<QTabBar>("TabSetTrans")->setCurrentIndex(1);
  C("CheckBoxPreDatada")->click();
  QLineEdit* dia = E("PD_d");
  C("CheckBoxPreDatada")->setFocus();  // in the page first: entering it goes to its first box
  dia->setFocus();
  // The letter is refused and the digit kept, so the day holds "1".
  Digita(dia, "a1");
  EXPECT_EQ(dia->text(), "1");
  // A second digit fills the two-character day and moves focus to the month.
  Digita(dia, "5");
  EXPECT_EQ(QApplication::focusWidget(), E("PD_m"));
  Digita(E("PD_m"), "03");
  EXPECT_EQ(QApplication::focusWidget(), E("PD_a"));
  Digita(E("PD_a"), "2024");
  EXPECT_EQ(QApplication::focusWidget(), E("PD_a"));  // the year stays
  E("PD_a")->clear();
  // insert bypasses the key handler, so only the field's own input check keeps the non-digit out.
  E("PD_a")->insert("20x4");  // pasted
  EXPECT_EQ(E("PD_a")->text(), "");
  C("CheckBoxParcSemJurosC")->setChecked(true);
  // A non-ASCII letter is refused like any other non-digit.
  Digita(E("ParcelasC"), "1é2");
  EXPECT_EQ(E("ParcelasC")->text(), "12");
}

TEST_F(TransHabTelaTest, EnteringThePagesFocusesTheFirstBox) {
  Abre();
  C<QComboBox>("ComboBoxEmpresa")->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), C<QComboBox>("ComboBoxEmpresa"));
  // Focus arrives from outside the page by Tab, so it lands on the page's first box instead of the
  // one asked for.
  C("CheckBoxCancelamentoC")->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(QApplication::focusWidget(), C("CheckBoxAVistaC"));
  C<QTabBar>("TabSetTrans")->setCurrentIndex(2);
  // Focus is moved off the page first, so the next setFocus counts as entering it again.
  C<QPushButton>("BitBtnRetornar")->setFocus();
  C("CheckBoxCancelamentoCon")->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(QApplication::focusWidget(), C("CheckBoxAVistaCon"));
}

TEST_F(TransHabTelaTest, SalvarKeepsTheChoicesAndCancelarReturnsToThem) {
  Abre();
  C("CheckBoxAVistaC")->click();
  C("CheckBoxParcSemJurosC")->click();
  // The installment field was enabled by the click above, so it accepts the typed digit.
  Digita(E("ParcelasC"), "6");
  C<QPushButton>("BitBtnSalvar")->click();
  Processa();
  EXPECT_FALSE(form->Modificado());
  C("CheckBoxParcSemJurosC")->click();
  C("CheckBoxCancelamentoC")->click();
  EXPECT_TRUE(form->Modificado());
  C<QPushButton>("BitBtnCancelar")->click();
  Processa();
  EXPECT_FALSE(form->Modificado());
  EXPECT_TRUE(C("CheckBoxAVistaC")->isChecked());
  EXPECT_TRUE(C("CheckBoxParcSemJurosC")->isChecked());
  EXPECT_FALSE(C("CheckBoxCancelamentoC")->isChecked());
  EXPECT_TRUE(E("ParcelasC")->isEnabled());
  EXPECT_EQ(E("ParcelasC")->text(), "6");
  forms::testing::SalvaTela(form.get(), "kskap_transhab_credito");
}

TEST_F(TransHabTelaTest, ReadOnlyModeDisablesEveryChoice) {
  // '2' is written back to the form when it asks the host for its mode while being created.
  ModoHost('2');
  Abre();
  for (const char* nome : {"CheckBoxAVistaC", "CheckBoxParcSemJurosC", "CheckBoxCDC", "CheckBoxPreDatada",
                           "CheckBoxCancelamentoCon"})
    EXPECT_FALSE(C(nome)->isEnabled()) << nome;
  EXPECT_FALSE(E("ParcelasC")->isEnabled());
  // Browsing stays possible: the tab bar and Retornar remain enabled while every choice and
  // Excluir are off.
  EXPECT_TRUE(C<QTabBar>("TabSetTrans")->isEnabled());
  EXPECT_FALSE(C<QPushButton>("BitBtnExcluir")->isEnabled());
  EXPECT_TRUE(C<QPushButton>("BitBtnRetornar")->isEnabled());
}

}  // namespace
