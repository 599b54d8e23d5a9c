/*
 * Drives the BIN-table form as a user would: each control is found by object name, then clicked,
 * typed into, or sent a signal. Each test opens a fresh form through Abre, then checks widget
 * state, the rows of the four group tables and the boxes shown. Boxes are compared as caption and
 * text joined by '|'. The helpers build control names from a prefix, an action and a table suffix,
 * so renaming a widget breaks every test that reaches it. A question is answered by whatever the
 * test set with roteiro_.Responde before the click that asks it.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <memory>

#include "config-package/bins/tests/telas_fixture.h"
#include "config-package/bins/uFormPadraoCfgBins_B.h"
#include "forms/testing.h"

namespace {

using namespace telas_teste;
using forms::BotaoNao;
using forms::BotaoSim;

// Holds the form under test. Helpers used here but not defined here, such as Processa, Digita,
// Caixas, Empresas and ModoHost, come from TelaTest.
class BinsTelaTest : public TelaTest {
 protected:
  // show() comes before Processa so that visibility checks like EditorAberto can be true and
  // pending events have run before any assertion.
  void Abre() {
    form = std::make_unique<TFormPadraoCfgBins_B>();
    form->resize(660, 500);
    form->show();
    Processa();
  }
  // The template argument defaults to QPushButton, so button lookups need no type; other widgets
  // name their class.
  template <class T = QPushButton>
  T* C(const char* nome) {
    return Controle<T>(form.get(), nome);
  }
  // For example, Grade("Deb") looks up "Grade_Deb".
  QTableWidget* Grade(const char* sufixo) {
    return C<QTableWidget>((std::string("Grade_") + sufixo).c_str());
  }
  // For example, Botao("Incluir", "Cred") looks up "BitBtnIncluirCred".
  QPushButton* Botao(const char* acao, const char* sufixo) {
    return C((std::string("BitBtn") + acao + sufixo).c_str());
  }
  // A cell with no item yields an empty QString, so the empty appending row and an unticked Senha
  // cell both read as "".
  static QString Texto(QTableWidget* g, int r, int c) {
    return g->item(r, c) != nullptr ? g->item(r, c)->text() : QString();
  }
  // Whether a group is being edited is judged only by the visibility of the editor panel.
  bool EditorAberto() { return C<QWidget>("PanelEditor")->isVisible(); }
  // The field is cleared before each entry because a refused entry stays in it; without the clear,
  // the next entry's digits would be typed after it.
  void IncluiBins(const QStringList& bins) {
    for (const QString& b : bins) {
      C<QLineEdit>("EditBins")->clear();
      Digita(C<QLineEdit>("EditBins"), b);
      C("BitBtnIncluirBins")->click();
    }
  }
  // A new group through the editor of the table with that suffix, confirmed.
  void IncluiGrupo(const char* sufixo, const QString& nome, const QStringList& bins, bool senha) {
    Botao("Incluir", sufixo)->click();
    // An ASSERT in a void helper only leaves the helper, so the calling test goes on after this
    // failure.
    ASSERT_TRUE(EditorAberto());
    C<QLineEdit>("EditNome")->setText(nome);
    C<QCheckBox>("CheckBoxSenha")->setChecked(senha);
    IncluiBins(bins);
    // While the editor is open, this button confirms the group ("&Confirmar") rather than saving
    // the tables.
    C("BitBtnSalvar")->click();
    Processa();
  }

  std::unique_ptr<TFormPadraoCfgBins_B> form;
};

TEST_F(BinsTelaTest, ShowsFourTablesWithTheirTitlesAndTheEditorHidden) {
  Abre();
  const char* sufixos[] = {"Cred", "Deb", "Conv", "Comb"};
  for (const char* s : sufixos) {
    QTableWidget* g = Grade(s);
    ASSERT_EQ(g->columnCount(), 3);
    EXPECT_EQ(g->horizontalHeaderItem(0)->text(), "Nome ");
    EXPECT_EQ(g->horizontalHeaderItem(1)->text(), "Bins");
    EXPECT_EQ(g->horizontalHeaderItem(2)->text(), "Senha");
    EXPECT_EQ(g->columnWidth(0), 90);
    EXPECT_EQ(g->columnWidth(1), 280);
    EXPECT_EQ(g->columnWidth(2), 45);
    EXPECT_EQ(g->verticalHeader()->defaultSectionSize(), 17);
    // A form with no groups shows one row per table: the empty row used for appending.
    EXPECT_EQ(g->rowCount(), 1);  // the empty row for appending
    EXPECT_TRUE(Botao("Incluir", s)->isEnabled());
  }
  auto* tabSet = C<QTabBar>("TabSetBins");
  ASSERT_EQ(tabSet->count(), 4);
  EXPECT_EQ(tabSet->tabText(0), "Crédito");
  EXPECT_EQ(tabSet->tabText(3), "Combustível");
  EXPECT_EQ(tabSet->currentIndex(), 0);
  EXPECT_FALSE(EditorAberto());
  EXPECT_FALSE(form->Modificado());
  EXPECT_FALSE(C("BitBtnSalvar")->isEnabled());
  EXPECT_EQ(C("BitBtnSalvar")->text(), "&Salvar");
  auto* gridBins = C<QTableWidget>("GridBins");
  EXPECT_EQ(gridBins->horizontalHeaderItem(0)->text(), "Bin ou Intervalo de Bins");
  // The width is compared with the header title's advance in the header's own font, so the title
  // is never cut off.
  EXPECT_GE(gridBins->columnWidth(0), 135);  // and its title is never cut
  EXPECT_GT(gridBins->columnWidth(0),
            gridBins->horizontalHeader()->fontMetrics().horizontalAdvance("Bin ou Intervalo de Bins"));
  EXPECT_EQ(C<QLineEdit>("EditNome")->maxLength(), 21);
  EXPECT_EQ(C("BitBtnIncluirBins")->toolTip(), "Incluir Bin ou intervalo de Bins na tabela.");
  EXPECT_EQ(C("BitBtnExcluirBins")->toolTip(), "Excluir o Bin ou intervalo de Bins selecionado na tabela.");
  EXPECT_EQ(C("BitBtnEditarBins")->toolTip(), "Editar Bin ou intervalo de Bins selecionado na tabela.");
}

// The tab bar and the page control follow each other in both directions.
TEST_F(BinsTelaTest, TabSetAndTablesStayOnTheSameIndex) {
  Abre();
  C<QTabBar>("TabSetBins")->setCurrentIndex(2);
  EXPECT_EQ(C<QTabWidget>("PageControlBins")->currentIndex(), 2);
  C<QTabWidget>("PageControlBins")->setCurrentIndex(1);
  EXPECT_EQ(C<QTabBar>("TabSetBins")->currentIndex(), 1);
}

TEST_F(BinsTelaTest, IncludesAGroupThroughTheEditor) {
  Abre();
  C<QTabBar>("TabSetBins")->setCurrentIndex(1);
  Botao("Incluir", "Deb")->click();
  ASSERT_TRUE(EditorAberto());
  EXPECT_EQ(C<QLabel>("LabelTitulo")->text(), "Débito/Incluir");
  EXPECT_EQ(C("BitBtnSalvar")->text(), "&Confirmar");
  EXPECT_TRUE(C<QLineEdit>("EditNome")->isEnabled());
  // The company box is locked while a group is being edited.
  EXPECT_FALSE(C<QComboBox>("ComboBoxEmpresa")->isEnabled());

  C<QLineEdit>("EditNome")->setText("Ouro");
  C<QCheckBox>("CheckBoxSenha")->setChecked(true);
  // The entries are given out of order so the sorting of the list shows.
  IncluiBins({"450000", "4000000", "380000-399999"});
  // The streamed front() is evaluated only when the expectation fails, that is, when the list is
  // not empty.
  EXPECT_TRUE(Caixas().empty()) << Caixas().front();
  auto* gridBins = C<QTableWidget>("GridBins");
  ASSERT_EQ(gridBins->rowCount(), 4);  // three entries and the empty row
  // Sorting is by text: "380000-399999" comes first because '3' < '4', and "4000000" precedes
  // "450000" because '0' < '5' at the second character.
  EXPECT_EQ(Texto(gridBins, 0, 0), "380000-399999");  // ordered by character codes
  EXPECT_EQ(Texto(gridBins, 1, 0), "4000000");
  EXPECT_EQ(Texto(gridBins, 2, 0), "450000");
  EXPECT_TRUE(C<QLineEdit>("EditBins")->text().isEmpty());
  EXPECT_TRUE(form->Modificado());
  forms::testing::SalvaTela(form.get(), "kskap_bins_editor");

  // Confirming closes the editor and puts the caption back to "&Salvar".
  C("BitBtnSalvar")->click();
  Processa();
  EXPECT_FALSE(EditorAberto());
  EXPECT_EQ(C("BitBtnSalvar")->text(), "&Salvar");
  QTableWidget* g = Grade("Deb");
  ASSERT_EQ(g->rowCount(), 2);
  EXPECT_EQ(Texto(g, 0, 0), "Ouro");
  // The Bins column holds each entry followed by ';', in list order; the Senha column shows "X"
  // when the box was ticked.
  EXPECT_EQ(Texto(g, 0, 1), "380000-399999;4000000;450000;");
  EXPECT_EQ(Texto(g, 0, 2), "X");
  EXPECT_EQ(Grade("Cred")->rowCount(), 1);
  EXPECT_TRUE(form->Modificado());  // the tables changed and are not saved yet
  IncluiGrupo("Deb", "Prata", {"500000-599999", "601234"}, false);
  EXPECT_EQ(Texto(g, 1, 0), "Prata");
  forms::testing::SalvaTela(form.get(), "kskap_bins_tabelas");
}

// "12345" is too short and "500000-499999" has its upper bound below the lower one.
// "400000-499999" is accepted, so "450000" overlaps it. That makes three boxes for four entries.
TEST_F(BinsTelaTest, EntryErrorsShowTheirBoxes) {
  Abre();
  Botao("Incluir", "Cred")->click();
  IncluiBins({"12345", "500000-499999", "400000-499999", "450000"});
  const std::vector<std::string> esperadas = {
      "Configurador KAP|Tamanho inválido do bin. No mínimo 6 e no máximo 9 dígitos",
      "Configurador KAP|Tamanho inválido: Bin superior menor que Bin inferior",
      "Configurador KAP|Bin existente",
  };
  EXPECT_EQ(Caixas(), esperadas);
  // Size errors show the error icon, while an overlap shows the warning icon.
  EXPECT_EQ(roteiro_.mostradas[0].icone, forms::Icone::Erro);
  EXPECT_EQ(roteiro_.mostradas[2].icone, forms::Icone::Aviso);
  // Two rows: the one accepted entry plus the empty row.
  EXPECT_EQ(C<QTableWidget>("GridBins")->rowCount(), 2);
  EXPECT_EQ(C<QLineEdit>("EditBins")->text(), "450000");  // the refused entry stays to be mended
}

TEST_F(BinsTelaTest, TheEntryFieldTakesWhatTypingAllowsAndNothingPasted) {
  Abre();
  Botao("Incluir", "Cred")->click();
  auto* edit = C<QLineEdit>("EditBins");
  Digita(edit, "1234567890");
  // The tenth digit turns the full nine-digit BIN into the lower bound of a range.
  EXPECT_EQ(edit->text(), "123456789-0");
  Digita(edit, "-123456789x");
  // The typed '-' is refused because one is already there. The upper part then stops at nine
  // digits, so '9' and 'x' are dropped.
  EXPECT_EQ(edit->text(), "123456789-012345678");
  edit->clear();
  Digita(edit, "450");
  // insert() goes around the key handling, but the resulting text is checked by BinParcialValido,
  // which refuses it, so the field keeps "450".
  edit->insert("ab;1");  // a paste of anything else than an entry
  EXPECT_EQ(edit->text(), "450");
  edit->setCursorPosition(0);
  // "-450" would put digits after an empty lower part, which BinParcialValido refuses.
  Digita(edit, "-");  // typed before the digits: would not be an entry any more
  EXPECT_EQ(edit->text(), "450");
  // With the cursor still at 0, a digit is accepted in the middle of the text, giving "3450".
  Digita(edit, "3");
  EXPECT_EQ(edit->text(), "3450");
}

TEST_F(BinsTelaTest, SavingRefusesANameTheTableHasButAcceptsItInAnotherTable) {
  Abre();
  IncluiGrupo("Cred", "Ouro", {"450000"}, false);
  ASSERT_EQ(Grade("Cred")->rowCount(), 2);

  Botao("Incluir", "Cred")->click();
  // "  OURO " matches "Ouro" once blanks are trimmed and letters are capitalized.
  C<QLineEdit>("EditNome")->setText("  OURO ");
  IncluiBins({"460000"});
  C("BitBtnSalvar")->click();
  EXPECT_EQ(Caixas().back(), "Configurador KAP|Nome já existente");
  EXPECT_TRUE(EditorAberto());
  EXPECT_TRUE(C<QLineEdit>("EditNome")->text().isEmpty());  // cleared for another name
  C("BitBtnRetornar")->click();
  EXPECT_EQ(Caixas().back(), "Configurador KAP|Deseja retornar ao menu principal ?");
  // No answer was set before this click, so the question gets its default, No, and the editor
  // stays open.
  EXPECT_TRUE(EditorAberto());  // the question answered with its default, No
  roteiro_.Responde(BotaoSim);
  C("BitBtnRetornar")->click();
  EXPECT_FALSE(EditorAberto());
  EXPECT_EQ(Grade("Cred")->rowCount(), 2);

  C<QTabBar>("TabSetBins")->setCurrentIndex(2);
  // Name and overlap checks look only at the table being edited, so Conv accepts the name and BIN
  // already used in Cred.
  IncluiGrupo("Conv", "Ouro", {"450000"}, false);
  EXPECT_EQ(Grade("Conv")->rowCount(), 2);
  EXPECT_EQ(Texto(Grade("Conv"), 0, 0), "Ouro");
}

TEST_F(BinsTelaTest, SavingRefusesEmptyNamesMissingEntriesAndOverlapsWithOtherRows) {
  Abre();
  IncluiGrupo("Cred", "Ouro", {"400000-499999"}, false);
  roteiro_.mostradas.clear();

  Botao("Incluir", "Cred")->click();
  IncluiBins({"700000"});
  // The first Salvar, with no name, shows "Digite um Nome para o(s) Bin(s)".
  C("BitBtnSalvar")->click();
  C<QLineEdit>("EditNome")->setText("Prata");
  // Including with the field empty shows the size box, the second expected text.
  C("BitBtnIncluirBins")->click();  // nothing typed: refused, the list keeps its entry
  C<QTableWidget>("GridBins")->selectRow(0);
  roteiro_.Responde(BotaoSim);
  // The question names the selected entry, [700000]; Yes removes it and leaves the list empty.
  C("BitBtnExcluirBins")->click();
  // Saving an empty list shows "Digite um Bin!".
  C("BitBtnSalvar")->click();
  IncluiBins({"800000"});
  // 450000123 lies inside Ouro's 400000-499999 (400000000 to 499999999), so the list accepts it
  // but saving refuses it.
  Digita(C<QLineEdit>("EditBins"), "450000123");
  C("BitBtnIncluirBins")->click();
  C("BitBtnSalvar")->click();
  const std::vector<std::string> esperadas = {
      "Configurador KAP|Digite um Nome para o(s) Bin(s)",
      "Configurador KAP|Tamanho inválido do bin. No mínimo 6 e no máximo 9 dígitos",
      "Configurador KAP|Deseja excluir [700000] da lista ?",
      "Configurador KAP|Digite um Bin!",
      "Configurador KAP|Bin(s) já existente(s)",
  };
  EXPECT_EQ(Caixas(), esperadas);
  EXPECT_TRUE(EditorAberto());
  // The refusal highlights the entry list through its style sheet, and Cancelar clears it.
  EXPECT_NE(C<QTableWidget>("GridBins")->styleSheet(), "");  // the list is highlighted
  EXPECT_EQ(Grade("Cred")->rowCount(), 2);

  C("BitBtnCancelar")->click();
  EXPECT_EQ(C<QTableWidget>("GridBins")->styleSheet(), "");
  // After Cancelar the form reports nothing unsaved, even though the Ouro group had been added
  // without Salvar.
  EXPECT_FALSE(form->Modificado());
}

TEST_F(BinsTelaTest, AltersARowWithoutCollidingWithItself) {
  Abre();
  IncluiGrupo("Cred", "Ouro", {"400000-499999"}, true);
  IncluiGrupo("Cred", "Prata", {"500000"}, false);
  ASSERT_EQ(Grade("Cred")->rowCount(), 3);

  Grade("Cred")->selectRow(0);
  Botao("Alterar", "Cred")->click();
  ASSERT_TRUE(EditorAberto());
  EXPECT_EQ(C<QLabel>("LabelTitulo")->text(), "Crédito/Alterar");
  EXPECT_FALSE(C<QLineEdit>("EditNome")->isEnabled());
  EXPECT_EQ(C<QLineEdit>("EditNome")->text(), "Ouro");
  EXPECT_TRUE(C<QCheckBox>("CheckBoxSenha")->isChecked());

  // The range narrowed in its own row: it overlaps only the entry it replaces.
  C<QTableWidget>("GridBins")->selectRow(0);
  // The entry taken out for editing disables Excluir until it is included again.
  C("BitBtnEditarBins")->click();
  EXPECT_EQ(C<QLineEdit>("EditBins")->text(), "400000-499999");
  EXPECT_FALSE(C("BitBtnExcluirBins")->isEnabled());
  C<QLineEdit>("EditBins")->clear();
  Digita(C<QLineEdit>("EditBins"), "400000-449999");
  // 400000-449999 overlaps only the entry it replaces in row 0, which IncluiBin ignores for the
  // edited row.
  C("BitBtnIncluirBins")->click();
  EXPECT_TRUE(C("BitBtnExcluirBins")->isEnabled());
  IncluiBins({"460000"});
  // A click toggles the ticked Senha off, so the Senha cell reads "" afterwards.
  C<QCheckBox>("CheckBoxSenha")->click();
  C("BitBtnSalvar")->click();
  Processa();
  EXPECT_TRUE(Caixas().empty()) << Caixas().front();
  EXPECT_FALSE(EditorAberto());
  EXPECT_EQ(Texto(Grade("Cred"), 0, 0), "Ouro");
  EXPECT_EQ(Texto(Grade("Cred"), 0, 1), "400000-449999;460000;");
  EXPECT_EQ(Texto(Grade("Cred"), 0, 2), "");

  // Taking the other row's BIN is still refused.
  Grade("Cred")->selectRow(0);
  Botao("Alterar", "Cred")->click();
  // 500000123 falls in Prata's 500000 (500000000 to 500000999); the list accepts it, but saving
  // the row is refused.
  IncluiBins({"500000123"});
  C("BitBtnSalvar")->click();
  EXPECT_EQ(Caixas().back(), "Configurador KAP|Bin(s) já existente(s)");
}

TEST_F(BinsTelaTest, DeletesTheSelectedGroupAfterTheQuestion) {
  Abre();
  IncluiGrupo("Cred", "Ouro", {"450000"}, false);
  IncluiGrupo("Cred", "Prata", {"460000"}, false);

  // Row 2 is the empty appending row after two groups, which is why the selection box is shown.
  Grade("Cred")->selectRow(2);  // the empty row
  Botao("Excluir", "Cred")->click();
  EXPECT_EQ(Caixas().back(), "Configurador KAP|Selecione o bin corretamente");
  Grade("Cred")->selectRow(1);
  // The answer is set before the click that asks; No leaves all three rows.
  roteiro_.Responde(BotaoNao);
  Botao("Excluir", "Cred")->click();
  EXPECT_EQ(Caixas().back(), "Configurador KAP|Deseja excluir [Prata] da Tabela ?");
  EXPECT_EQ(Grade("Cred")->rowCount(), 3);
  roteiro_.Responde(BotaoSim);
  Botao("Excluir", "Cred")->click();
  ASSERT_EQ(Grade("Cred")->rowCount(), 2);
  EXPECT_EQ(Texto(Grade("Cred"), 0, 0), "Ouro");
}

TEST_F(BinsTelaTest, DoubleClickAltersANamedRowOrIncludesOnTheEmptyOne) {
  Abre();
  IncluiGrupo("Cred", "Ouro", {"450000"}, false);
  // A double click on a named row opens the editor in Alterar mode for that row; a double click on
  // the empty row opens Incluir.
  emit Grade("Cred")->cellDoubleClicked(0, 1);
  EXPECT_EQ(C<QLabel>("LabelTitulo")->text(), "Crédito/Alterar");
  C("BitBtnRetornar")->click();  // nothing changed: no question
  EXPECT_FALSE(EditorAberto());
  // Leaving an editor with no changes keeps the modified flag as it was before editing began.
  EXPECT_TRUE(form->Modificado());  // as it was before the editing began
  emit Grade("Cred")->cellDoubleClicked(1, 0);
  EXPECT_EQ(C<QLabel>("LabelTitulo")->text(), "Crédito/Incluir");
  EXPECT_TRUE(C<QLineEdit>("EditNome")->text().isEmpty());
}

TEST_F(BinsTelaTest, RetornarAsksBeforeLeavingUnsavedTables) {
  Abre();
  IncluiGrupo("Cred", "Ouro", {"450000"}, false);
  roteiro_.mostradas.clear();
  roteiro_.Responde(BotaoNao);
  C("BitBtnRetornar")->click();
  EXPECT_EQ(Caixas(), std::vector<std::string>{"Configurador KAP|Deseja sair sem salvar as alterações ?"});
  EXPECT_TRUE(form->isVisible());
  roteiro_.Responde(BotaoSim);
  C("BitBtnRetornar")->click();
  EXPECT_FALSE(form->isVisible());
  ASSERT_FALSE(Notificacoes().empty());
  // Leaving records a notification whose first value is 0.
  EXPECT_EQ(Notificacoes().back().first, 0);
}

TEST_F(BinsTelaTest, SalvarKeepsTheTablesAndCancelarReturnsToThem) {
  Abre();
  IncluiGrupo("Cred", "Ouro", {"450000"}, false);
  C("BitBtnSalvar")->click();
  Processa();
  EXPECT_FALSE(form->Modificado());
  IncluiGrupo("Cred", "Prata", {"460000"}, false);
  ASSERT_EQ(Grade("Cred")->rowCount(), 3);
  // Cancelar puts the tables back as they were at the last Salvar, dropping Prata.
  C("BitBtnCancelar")->click();
  Processa();
  EXPECT_FALSE(form->Modificado());
  ASSERT_EQ(Grade("Cred")->rowCount(), 2);
  EXPECT_EQ(Texto(Grade("Cred"), 0, 0), "Ouro");
  roteiro_.mostradas.clear();
  C("BitBtnRetornar")->click();  // nothing unsaved: no question
  EXPECT_TRUE(Caixas().empty());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(BinsTelaTest, EachCompanyKeepsItsOwnTables) {
  Empresas({"11111111", "22222222"});
  Abre();
  auto* empresa = C<QComboBox>("ComboBoxEmpresa");
  // The company selected at start is "00000000", not one of the two given to Empresas.
  ASSERT_EQ(empresa->currentText(), "00000000");
  IncluiGrupo("Cred", "Ouro", {"450000"}, false);
  C("BitBtnSalvar")->click();
  Processa();
  const int i = empresa->findText("22222222");
  ASSERT_GE(i, 0);
  empresa->setCurrentIndex(i);
  // setCurrentIndex does not emit activated, the signal raised by a user's pick, so the test emits
  // it to make the form switch to that company's tables.
  emit empresa->activated(i);
  Processa();
  EXPECT_EQ(Grade("Cred")->rowCount(), 1);
  const int j = empresa->findText("00000000");
  empresa->setCurrentIndex(j);
  emit empresa->activated(j);
  Processa();
  ASSERT_EQ(Grade("Cred")->rowCount(), 2);
  EXPECT_EQ(Texto(Grade("Cred"), 0, 0), "Ouro");
}

TEST_F(BinsTelaTest, DeleteAndCtrlVClearTheCompanyBox) {
  Abre();
  auto* empresa = C<QComboBox>("ComboBoxEmpresa");
  // Delete with no modifier and Ctrl+V must each leave the company box empty.
  for (auto [key, mods] : {std::pair{int(Qt::Key_Delete), Qt::KeyboardModifiers(Qt::NoModifier)},
                           std::pair{int(Qt::Key_V), Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
    empresa->setEditText("00000000");
    Tecla(empresa, key, mods);
    EXPECT_TRUE(empresa->currentText().isEmpty()) << key;
  }
}

TEST_F(BinsTelaTest, ReadOnlyModeLeavesOnlyTheTablesToLookAt) {
  ModoHost('2');
  Abre();
  for (const char* s : {"Cred", "Deb", "Conv", "Comb"}) {
    EXPECT_FALSE(Botao("Incluir", s)->isEnabled()) << s;
    EXPECT_FALSE(Botao("Alterar", s)->isEnabled()) << s;
    EXPECT_FALSE(Botao("Excluir", s)->isEnabled()) << s;
    EXPECT_TRUE(Grade(s)->isEnabled()) << s;
  }
  EXPECT_TRUE(C<QTabBar>("TabSetBins")->isEnabled());
  EXPECT_FALSE(C("BitBtnExcluir")->isEnabled());
  EXPECT_TRUE(C("BitBtnRetornar")->isEnabled());
  // Even a double click on a row opens no editor in this mode.
  emit Grade("Cred")->cellDoubleClicked(0, 0);
  Processa();
  EXPECT_FALSE(EditorAberto());
  forms::testing::SalvaTela(form.get(), "kskap_bins_somente_leitura");
}

}  // namespace
