// The BIN-table screen: per company, four tables of named card groups ("Crédito", "Débito",
// "Convênio", "Combustível"), each group a list of BINs or BIN ranges with a flag saying whether
// a password is collected. The tables live in memory while the form is open; nothing is read
// from or written to a file.
#pragma once
#include <QString>
#include <array>
#include <map>
#include <vector>

#include "config-package/bins/regras_bins.h"
#include "config-package/plugin/uFormPadraoCfgEstab.h"

class QCheckBox;
class QLineEdit;
class QTabBar;
class QTableWidget;

class TFormPadraoCfgBins_B : public TFormPadraoCfgEstab {
  Q_OBJECT

 public:
  explicit TFormPadraoCfgBins_B(QWidget* parent = nullptr);
  ~TFormPadraoCfgBins_B() override;

  static constexpr int kTabelas = 4;

 protected:
  // ---- published controls ----
  QTabWidget* PageControlBins = nullptr;
  QTabBar* TabSetBins = nullptr;
  std::array<QTableWidget*, kTabelas> Grades{};  // Grade_Cred, Grade_Deb, Grade_Conv, Grade_Comb
  std::array<QPushButton*, kTabelas> BotoesIncluir{};  // "&Incluir" under each table
  QWidget* PanelEditor = nullptr;
  QLabel* LabelTitulo = nullptr;
  QLineEdit* EditNome = nullptr;
  QCheckBox* CheckBoxSenha = nullptr;
  QLineEdit* EditBins = nullptr;
  QPushButton* BitBtnIncluirBins = nullptr;
  QPushButton* BitBtnExcluirBins = nullptr;
  QPushButton* BitBtnEditarBins = nullptr;
  QTableWidget* GridBins = nullptr;

  // ---- handlers ----
  void FormShow() override;
  void ComboBoxEmpresaChange() override;
  bool ComboBoxEmpresaKeyDown(int Key, Qt::KeyboardModifiers Shift) override;
  void BitBtnSalvarClick() override;
  void BitBtnCancelarClick() override;
  void BitBtnRetornarClick() override;
  void DadosModificados(bool Flag) override;
  void WmAfterShow() override;

  void BitBtnIncluirClick(int tabela);
  void BitBtnAlterarClick(int tabela);
  void BitBtnExcluirTabelaClick(int tabela);
  void GradeDblClick(int tabela, int linha);
  void BitBtnIncluirBinsClick();
  void BitBtnExcluirBinsClick();
  void BitBtnEditarBinsClick();
  // A character typed into the entry field where its cursor is.
  void EditBinsKeyPress(QChar Key);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MontaTabelas();
  void MontaEditor();
  int TabelaAtiva() const;
  // The selected row of a table when it holds a group, else -1.
  int LinhaSelecionada(int tabela) const;
  // The selected entry of the list, else -1.
  int BinSelecionado() const;
  void MostraTabela(int tabela);
  void MostraTabelas();
  void MostraBins();
  void IniciaEdicao(CfgBins::Modo modo, int linha);
  // The editor's fields from the group as the editor opened it.
  void CarregaEditor();
  void FechaEditor();
  bool EditorAberto() const;
  void Destaca(bool destaque);
  // What the enabling walk and the base handlers do not know: the editor's own rules.
  void AplicaEstadoEditor();

  // The tables being edited, and those last saved per company.
  std::array<CfgBins::Tabela, kTabelas> Tabelas_;
  std::map<QString, std::array<CfgBins::Tabela, kTabelas>> Salvas_;
  QString EmpresaTabelas_;  // the company whose tables are shown

  // The group editor.
  CfgBins::Modo Modo_ = CfgBins::Modo::Incluir;
  int LinhaGrupo_ = -1;    // the row being altered
  int TabelaGrupo_ = 0;    // the table the editor works on
  std::vector<std::string> Bins_;
  int BinEditado_ = -1;    // the entry being edited, put back into its row by Incluir
  bool ModificadoAntes_ = false;
  CfgBins::Grupo Inicial_;  // the group as the editor opened it (for Cancelar)
};
