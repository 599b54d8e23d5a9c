/*
 * Bin table form for each company: four tables (credit, debit, agreement, fuel) of named groups,
 * each with a bin list and a PIN flag. Tabelas_ is the working copy for the company in
 * EmpresaTabelas_, and Salvas_ keeps what was last saved per company. With the editor closed,
 * Salvar copies the working copy into Salvas_ and Cancelar copies it back. Including, altering or
 * double-clicking a row opens PanelEditor in place of the tables and relabels Salvar as Confirmar.
 * Confirmar writes the group into Tabelas_, and Retornar closes the editor. While the editor is
 * open the company combo and Excluir stay disabled.
 */
#include "config-package/bins/uFormPadraoCfgBins_B.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "config-package/bins/abas.h"

using namespace CfgBins;

namespace {

// Indexed by table number; kAbas gives the visible titles, kSufixos the object-name suffixes.
constexpr const char* kAbas[TFormPadraoCfgBins_B::kTabelas] = {"Crédito", "Débito", "Convênio",
                                                               "Combustível"};
constexpr const char* kSufixos[TFormPadraoCfgBins_B::kTabelas] = {"Cred", "Deb", "Conv", "Comb"};
constexpr int kAlturaLinha = 17;

// The entry field holds, however the text got there, only what typing could have produced.
class ValidadorBins : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& texto, int&) const override {
    // Invalid rather than Intermediate, so an edit whose result fails BinParcialValido is refused
    // outright.
    return BinParcialValido(texto.toStdString()) ? Acceptable : Invalid;
  }
};

QTableWidget* NovaGrade(QWidget* pai, const char* nome, const QStringList& titulos,
                        const std::vector<int>& larguras) {
  // Starts with one row: the empty row below the data that a double-click uses to include.
  auto* g = new QTableWidget(1, static_cast<int>(titulos.size()), pai);
  g->setObjectName(nome);
  g->setHorizontalHeaderLabels(titulos);
  g->verticalHeader()->hide();
  g->verticalHeader()->setMinimumSectionSize(kAlturaLinha);
  g->verticalHeader()->setDefaultSectionSize(kAlturaLinha);
  g->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < static_cast<int>(larguras.size()); ++c) g->setColumnWidth(c, larguras[c]);
  // Cells are read-only and a click selects one whole row, which LinhaSelecionada and
  // BinSelecionado read.
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setWordWrap(false);
  return g;
}

QTableWidgetItem* Celula(const QString& texto) {
  auto* item = new QTableWidgetItem(texto);
  // The tooltip shows the full text when the column cuts it off.
  item->setToolTip(texto);
  return item;
}

void MostraAviso(const Aviso& a) { CfgForms::Mostra(QString::fromStdString(a.texto), a.icone); }

QPushButton* NovoBotao(QWidget* pai, const QString& nome, const QString& legenda,
                       const QString& dica = {}) {
  auto* b = new QPushButton(legenda, pai);
  b->setObjectName(nome);
  b->setToolTip(dica);
  // Keeps a focused button from becoming the one Enter presses.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TFormPadraoCfgBins_B::TFormPadraoCfgBins_B(QWidget* parent) : TFormPadraoCfgEstab(parent) {
  setObjectName("FormPadraoCfgBins_B");
  MontaTabelas();
  MontaEditor();
  // The form opens on the tables; IniciaEdicao shows the editor.
  PanelEditor->hide();
  // Routes key presses on the bin entry through eventFilter, which applies the bin typing rules.
  EditBins->installEventFilter(this);
  CfgForms::BotoesNoFim(BitBtnExcluirBins, {BitBtnSalvar, BitBtnCancelar, BitBtnExcluir, BitBtnRetornar});
}

TFormPadraoCfgBins_B::~TFormPadraoCfgBins_B() { CfgForms::DesligaFormulario(this); }

// The tables and their tab set sit straight on the page, so the enabling walk reaches the
// table buttons and leaves the grids and the tab set enabled.
void TFormPadraoCfgBins_B::MontaTabelas() {
  // Pages and tab bar are siblings on TabSheet1, stacked with the tab bar below.
  PageControlBins = new QTabWidget(TabSheet1);
  PageControlBins->setObjectName("PageControlBins");
  TabSetBins = new QTabBar(TabSheet1);
  TabSetBins->setObjectName("TabSetBins");
  TabSetBins->setShape(QTabBar::RoundedSouth);
  TabSetBins->setDrawBase(false);
  TabSetBins->setExpanding(false);
  for (int t = 0; t < kTabelas; ++t) {
    auto* pagina = new QWidget(PageControlBins);
    pagina->setObjectName(QStringLiteral("TabSheet%1").arg(kSufixos[t]));
    auto* g = new QGridLayout(pagina);
    Grades[t] = NovaGrade(pagina, (std::string("Grade_") + kSufixos[t]).c_str(),
                          {"Nome ", "Bins", "Senha"}, {90, 280, 45});
    g->addWidget(Grades[t], 0, 0, 1, 4);
    const QString s = kSufixos[t];
    auto* incluir = NovoBotao(pagina, "BitBtnIncluir" + s, "&Incluir");
    BotoesIncluir[t] = incluir;
    auto* alterar = NovoBotao(pagina, "BitBtnAlterar" + s, "&Alterar");
    auto* excluir = NovoBotao(pagina, "BitBtnExcluir" + s, "&Excluir");
    g->addWidget(incluir, 1, 0);
    g->addWidget(alterar, 1, 1);
    g->addWidget(excluir, 1, 2);
    // The empty fourth column takes the spare width, so the three buttons stay packed to the left.
    g->setColumnStretch(3, 1);
    // Each table's buttons capture their own index t, so one handler serves all four tables.
    connect(incluir, &QPushButton::clicked, this, [this, t] { BitBtnIncluirClick(t); });
    connect(alterar, &QPushButton::clicked, this, [this, t] { BitBtnAlterarClick(t); });
    connect(excluir, &QPushButton::clicked, this, [this, t] { BitBtnExcluirTabelaClick(t); });
    connect(Grades[t], &QTableWidget::cellDoubleClicked, this,
            [this, t](int linha, int) { GradeDblClick(t, linha); });
    PageControlBins->addTab(pagina, kAbas[t]);
    TabSetBins->addTab(kAbas[t]);
  }
  CfgForms::LigaAbas(TabSetBins, PageControlBins);
  auto* bloco = new QVBoxLayout;
  bloco->setSpacing(0);
  bloco->addWidget(PageControlBins, 1);
  bloco->addWidget(TabSetBins);
  LayoutDados->addLayout(bloco, 1);
}

void TFormPadraoCfgBins_B::MontaEditor() {
  PanelEditor = new QWidget(TabSheet1);
  PanelEditor->setObjectName("PanelEditor");
  auto* g = new QGridLayout(PanelEditor);
  g->setContentsMargins(0, 0, 0, 0);
  g->setHorizontalSpacing(8);
  LabelTitulo = new QLabel(PanelEditor);
  LabelTitulo->setObjectName("LabelTitulo");
  QFont negrito = LabelTitulo->font();
  negrito.setBold(true);
  LabelTitulo->setFont(negrito);
  g->addWidget(LabelTitulo, 0, 0, 1, 4);

  auto* labelNome = new QLabel("Nome", PanelEditor);
  labelNome->setObjectName("LabelNome");
  EditNome = new QLineEdit(PanelEditor);
  EditNome->setObjectName("EditNome");
  EditNome->setMaxLength(kMaxNome);
  EditNome->setMinimumWidth(EditNome->fontMetrics().horizontalAdvance(QString(kMaxNome, 'M')) * 2 / 3);
  labelNome->setBuddy(EditNome);
  CheckBoxSenha = new QCheckBox("Coleta Senha", PanelEditor);
  CheckBoxSenha->setObjectName("CheckBoxSenha");
  g->addWidget(labelNome, 1, 0);
  g->addWidget(EditNome, 1, 1);
  g->addWidget(CheckBoxSenha, 1, 2, 1, 2);

  auto* labelBins = new QLabel("Bin ou Intervalo de Bins", PanelEditor);
  labelBins->setObjectName("LabelBins");
  EditBins = new QLineEdit(PanelEditor);
  EditBins->setObjectName("EditBins");
  EditBins->setValidator(new ValidadorBins(EditBins));
  labelBins->setBuddy(EditBins);
  BitBtnIncluirBins = NovoBotao(PanelEditor, "BitBtnIncluirBins", "Incluir",
                                "Incluir Bin ou intervalo de Bins na tabela.");
  g->addWidget(labelBins, 2, 0);
  g->addWidget(EditBins, 2, 1);
  g->addWidget(BitBtnIncluirBins, 2, 2);

  // The list is as wide as its column (never narrower than its title) and the entry field.
  GridBins = NovaGrade(PanelEditor, "GridBins", {"Bin ou Intervalo de Bins"}, {135});
  QHeaderView* titulo = GridBins->horizontalHeader();
  // Header padding counts on both sides of the title.
  const int margem = 2 * titulo->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, titulo);
  // The column is at least 135 px and grows to fit the title. For example, a 160 px title with 3
  // px margins needs 160 + 6 + 4 = 170.
  const int coluna =
      std::max(135, titulo->fontMetrics().horizontalAdvance(GridBins->horizontalHeaderItem(0)->text()) + margem + 4);
  GridBins->setColumnWidth(0, coluna);
  // The scroll bar is always on, so its width can be counted once in the fixed width below.
  GridBins->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  GridBins->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const int largura = coluna + GridBins->verticalScrollBar()->sizeHint().width() + 2 * GridBins->frameWidth();
  GridBins->setFixedWidth(largura);
  // The name and bin fields line up with the list by taking the same width.
  EditBins->setFixedWidth(largura);
  EditNome->setFixedWidth(largura);
  BitBtnEditarBins = NovoBotao(PanelEditor, "BitBtnEditarBins", "Editar",
                               "Editar Bin ou intervalo de Bins selecionado na tabela.");
  BitBtnExcluirBins = NovoBotao(PanelEditor, "BitBtnExcluirBins", "Excluir",
                                "Excluir o Bin ou intervalo de Bins selecionado na tabela.");
  auto* botoes = new QVBoxLayout;
  botoes->addWidget(BitBtnEditarBins);
  botoes->addWidget(BitBtnExcluirBins);
  botoes->addStretch(1);
  g->addWidget(GridBins, 3, 1);
  g->addLayout(botoes, 3, 2);
  g->setRowStretch(3, 1);
  g->setColumnStretch(3, 1);

  connect(BitBtnIncluirBins, &QPushButton::clicked, this, [this] { BitBtnIncluirBinsClick(); });
  connect(BitBtnExcluirBins, &QPushButton::clicked, this, [this] { BitBtnExcluirBinsClick(); });
  connect(BitBtnEditarBins, &QPushButton::clicked, this, [this] { BitBtnEditarBinsClick(); });
  // textEdited and clicked fire only on user actions, so CarregaEditor filling the fields does not
  // mark the form changed.
  connect(EditNome, &QLineEdit::textEdited, this, [this] { DadosModificados(true); });
  connect(CheckBoxSenha, &QCheckBox::clicked, this, [this] { DadosModificados(true); });
  LayoutDados->addWidget(PanelEditor, 1);
}

// ---- showing -------------------------------------------------------------------------------

int TFormPadraoCfgBins_B::TabelaAtiva() const { return PageControlBins->currentIndex(); }

// Returns -1 when nothing is selected, when the extra empty row is selected, or when the row's
// group has an empty name.
int TFormPadraoCfgBins_B::LinhaSelecionada(int tabela) const {
  const auto linhas = Grades[tabela]->selectionModel()->selectedRows();
  if (linhas.isEmpty()) return -1;
  const int linha = linhas.first().row();
  if (linha >= static_cast<int>(Tabelas_[tabela].size())) return -1;
  return Tabelas_[tabela][linha].nome.empty() ? -1 : linha;
}

int TFormPadraoCfgBins_B::BinSelecionado() const {
  const auto linhas = GridBins->selectionModel()->selectedRows();
  // The trailing empty row is past the end of Bins_, so selecting it counts as no selection.
  if (linhas.isEmpty() || linhas.first().row() >= static_cast<int>(Bins_.size())) return -1;
  return linhas.first().row();
}

void TFormPadraoCfgBins_B::MostraTabela(int tabela) {
  QTableWidget* g = Grades[tabela];
  const auto& linhas = Tabelas_[tabela];
  g->clearContents();
  g->setRowCount(static_cast<int>(linhas.size()) + 1);  // the last row is left for appending
  for (int r = 0; r < static_cast<int>(linhas.size()); ++r) {
    g->setItem(r, 0, Celula(QString::fromStdString(linhas[r].nome)));
    g->setItem(r, 1, Celula(QString::fromStdString(linhas[r].bins)));
    // An "X" marks groups that collect a PIN; the cell is empty otherwise.
    auto* senha = new QTableWidgetItem(linhas[r].senha ? "X" : "");
    senha->setTextAlignment(Qt::AlignCenter);
    g->setItem(r, 2, senha);
  }
}

void TFormPadraoCfgBins_B::MostraTabelas() {
  for (int t = 0; t < kTabelas; ++t) MostraTabela(t);
}

void TFormPadraoCfgBins_B::MostraBins() {
  GridBins->clearContents();
  // One extra row, as in the group grids.
  GridBins->setRowCount(static_cast<int>(Bins_.size()) + 1);
  for (int r = 0; r < static_cast<int>(Bins_.size()); ++r)
    GridBins->setItem(r, 0, Celula(QString::fromStdString(Bins_[r])));
}

void TFormPadraoCfgBins_B::FormShow() {
  // The base step runs first, then the first table is shown with the editor closed. The company's
  // tables are loaded and the changed flag is cleared last, so loading leaves the form unchanged.
  TFormPadraoCfgEstab::FormShow();
  TabSetBins->setCurrentIndex(0);
  PageControlBins->setCurrentIndex(0);
  FechaEditor();
  ComboBoxEmpresaChange();
  DadosModificados(false);
}

void TFormPadraoCfgBins_B::ComboBoxEmpresaChange() {
  TFormPadraoCfgEstab::ComboBoxEmpresaChange();
  // The tables are not swapped under an open editor; the combo is disabled then anyway.
  if (EditorAberto()) return;
  // Each company keeps its own tables while the form is open.
  const QString empresa =
      VerificaComboBoxEmpresa(ComboBoxEmpresa->currentText()) ? CodigoEmpresa() : QString();
  // An invalid company always resets to empty tables. A new valid one loads its saved tables, and
  // one not yet saved gets an empty set.
  if (empresa != EmpresaTabelas_ || empresa.isEmpty()) {
    EmpresaTabelas_ = empresa;
    Tabelas_ = empresa.isEmpty() ? decltype(Tabelas_){} : Salvas_[empresa];
    MostraTabelas();
    DadosModificados(false);
  }
}

bool TFormPadraoCfgBins_B::ComboBoxEmpresaKeyDown(int Key, Qt::KeyboardModifiers Shift) {
  // The base step first: it releases Insert after every key.
  const bool engolida = TFormPadraoCfgEstab::ComboBoxEmpresaKeyDown(Key, Shift);
  // LimpaEmpresa is called first, so it runs even when the base step already swallowed the key.
  return CfgForms::LimpaEmpresa(ComboBoxEmpresa, Key, Shift) || engolida;
}

void TFormPadraoCfgBins_B::DadosModificados(bool Flag) {
  // The base sets the buttons by the flag first; the editor's locks are then laid over that.
  TFormPadraoCfgEstab::DadosModificados(Flag);
  // While a group is edited the company stays where it is and the configuration is not deleted.
  if (EditorAberto()) {
    ComboBoxEmpresa->setEnabled(false);
    BitBtnExcluir->setEnabled(false);
  }
}

void TFormPadraoCfgBins_B::WmAfterShow() {
  TFormPadraoCfgEstab::WmAfterShow();
  // The base after-show step resets the enabling, so the editor's locks are applied again after
  // it.
  AplicaEstadoEditor();
}

void TFormPadraoCfgBins_B::AplicaEstadoEditor() {
  if (!EditorAberto()) return;
  ComboBoxEmpresa->setEnabled(false);
  BitBtnExcluir->setEnabled(false);
  // In read-only mode only the locks apply; the name field and bin delete button keep the base's
  // state.
  if (ModoHost() == kModoSomenteLeitura) return;
  // A group's name is fixed when altering. Bin delete is off while a listed bin is being edited,
  // so its index stays valid.
  EditNome->setEnabled(Modo_ == Modo::Incluir);
  BitBtnExcluirBins->setEnabled(BinEditado_ < 0);
}

// ---- the tables ------------------------------------------------------------------------------

void TFormPadraoCfgBins_B::BitBtnIncluirClick(int tabela) {
  // IniciaEdicao reads TabelaGrupo_, so it must be set first.
  TabelaGrupo_ = tabela;
  IniciaEdicao(Modo::Incluir, -1);
}

void TFormPadraoCfgBins_B::BitBtnAlterarClick(int tabela) {
  const int linha = LinhaSelecionada(tabela);
  if (linha < 0) {
    MostraAviso(AvisoBin(ErroBin::Selecao));
    return;
  }
  TabelaGrupo_ = tabela;
  IniciaEdicao(Modo::Alterar, linha);
}

void TFormPadraoCfgBins_B::BitBtnExcluirTabelaClick(int tabela) {
  const int linha = LinhaSelecionada(tabela);
  if (linha < 0) {
    MostraAviso(AvisoBin(ErroBin::Selecao));
    return;
  }
  const QString nome = QString::fromStdString(Tabelas_[tabela][linha].nome);
  // Nothing is removed unless the user confirms.
  if (!CfgForms::Pergunta(QStringLiteral("Deseja excluir [%1] da Tabela ?").arg(nome))) return;
  Tabelas_[tabela].erase(Tabelas_[tabela].begin() + linha);
  MostraTabela(tabela);
  DadosModificados(true);
}

void TFormPadraoCfgBins_B::GradeDblClick(int tabela, int linha) {
  // Nothing in the host's read-only mode, nor while the page's buttons are off (no company).
  if (ModoHost() == kModoSomenteLeitura) return;
  if (!BotoesIncluir[tabela]->isEnabled()) return;
  TabelaGrupo_ = tabela;
  // A real group row opens for altering; the extra empty row, or any row without a name, opens an
  // empty group to include.
  if (linha >= 0 && linha < static_cast<int>(Tabelas_[tabela].size()) &&
      !Tabelas_[tabela][linha].nome.empty())
    IniciaEdicao(Modo::Alterar, linha);
  else
    IniciaEdicao(Modo::Incluir, -1);
}

// ---- the group editor ------------------------------------------------------------------------

bool TFormPadraoCfgBins_B::EditorAberto() const { return !PanelEditor->isHidden(); }

void TFormPadraoCfgBins_B::IniciaEdicao(Modo modo, int linha) {
  Modo_ = modo;
  LinhaGrupo_ = linha;
  // Inicial_ is the snapshot Cancelar goes back to: a copy of the row when altering, an empty
  // group when including.
  Inicial_ = modo == Modo::Alterar ? Tabelas_[TabelaGrupo_][linha] : Grupo{};
  // The changed flag from before the editor opened, which Retornar restores.
  ModificadoAntes_ = Modificado();
  LabelTitulo->setText(QString(kAbas[TabelaGrupo_]) +
                       (modo == Modo::Incluir ? "/Incluir" : "/Alterar"));
  CarregaEditor();
  PageControlBins->hide();
  TabSetBins->hide();
  PanelEditor->show();
  BitBtnSalvar->setText("&Confirmar");
  // The editor opens unchanged; the locks must follow, since the base step re-enables buttons.
  DadosModificados(false);
  AplicaEstadoEditor();
  (modo == Modo::Incluir ? EditNome : EditBins)->setFocus();
}

void TFormPadraoCfgBins_B::CarregaEditor() {
  EditNome->setText(QString::fromStdString(Inicial_.nome));
  CheckBoxSenha->setChecked(Inicial_.senha);
  // The stored bin text is split into one list entry per bin or range.
  Bins_ = SeparaBins(Inicial_.bins);
  // -1 means the next Incluir adds a bin instead of replacing one.
  BinEditado_ = -1;
  EditBins->clear();
  MostraBins();
  Destaca(false);
}

void TFormPadraoCfgBins_B::FechaEditor() {
  PanelEditor->hide();
  PageControlBins->show();
  TabSetBins->show();
  BitBtnSalvar->setText("&Salvar");
  Destaca(false);
}

void TFormPadraoCfgBins_B::Destaca(bool destaque) {
  // A pink list marks a bin that another group already holds.
  GridBins->setStyleSheet(destaque ? "QTableWidget { background-color: #ffd8d8; }" : "");
}

void TFormPadraoCfgBins_B::EditBinsKeyPress(QChar Key) {
  // Typed at the end the key follows the entry rules; anywhere else the result must still be an
  // entry that typing could have produced.
  QString texto = EditBins->text();
  int pos = EditBins->cursorPosition();
  // Typed text replaces the selection, so the selection is removed and the key goes where it
  // began.
  if (EditBins->hasSelectedText()) {
    pos = EditBins->selectionStart();
    texto.remove(pos, EditBins->selectedText().size());
  }
  // Non-ASCII keys are dropped without changing the entry.
  char tecla = Key.unicode() < 128 ? static_cast<char>(Key.unicode()) : '\0';
  if (tecla == '\0') return;
  if (pos == texto.size()) {
    std::string s = texto.toStdString();
    const std::string antes = s;
    // The rule call may change s and tecla; the key is appended only if tecla is still non-zero
    // afterwards.
    CfgBins::EditBinsKeyPress(s, tecla);
    if (tecla != '\0') s += tecla;
    if (s != antes) EditBins->setText(QString::fromStdString(s));
    return;
  }
  // Typing in the middle is checked as a whole: the entry with the key inserted must still pass
  // BinParcialValido, and the cursor is put just after the key.
  const QString candidato = QString(texto).insert(pos, Key);
  if (!BinParcialValido(candidato.toStdString())) return;
  EditBins->setText(candidato);
  EditBins->setCursorPosition(pos + 1);
}

bool TFormPadraoCfgBins_B::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditBins && event->type() == QEvent::KeyPress) {
    const QString t = static_cast<QKeyEvent*>(event)->text();
    // Editing and control keys (Backspace, Tab, Enter, Escape ...) keep their usual work.
    if (t.size() != 1 || t[0].unicode() < 32 || t[0].unicode() == 127) return false;
    EditBinsKeyPress(t[0]);
    // Consuming the event keeps QLineEdit from inserting the character itself.
    return true;
  }
  return TFormPadraoCfgEstab::eventFilter(watched, event);
}

void TFormPadraoCfgBins_B::BitBtnIncluirBinsClick() {
  // The trimmed entry goes in, with BinEditado_ as the index being edited, or -1 when a new bin is
  // added.
  const ErroBin erro = IncluiBin(Bins_, EditBins->text().trimmed().toStdString(), BinEditado_);
  if (erro != ErroBin::Nenhum) {
    MostraAviso(AvisoBin(erro));
    EditBins->setFocus();
    return;
  }
  // After success the edit ends, so deleting bins is allowed again and the pink highlight is
  // cleared.
  BinEditado_ = -1;
  MostraBins();
  EditBins->clear();
  BitBtnExcluirBins->setEnabled(true);
  Destaca(false);
  DadosModificados(true);
  EditBins->setFocus();
}

void TFormPadraoCfgBins_B::BitBtnExcluirBinsClick() {
  const int linha = BinSelecionado();
  if (linha < 0) {
    MostraAviso(AvisoBin(ErroBin::Selecao));
    return;
  }
  const QString bin = QString::fromStdString(Bins_[linha]);
  if (!CfgForms::Pergunta(QStringLiteral("Deseja excluir [%1] da lista ?").arg(bin))) return;
  Bins_.erase(Bins_.begin() + linha);
  MostraBins();
  Destaca(false);
  DadosModificados(true);
}

void TFormPadraoCfgBins_B::BitBtnEditarBinsClick() {
  const int linha = BinSelecionado();
  if (linha < 0) {
    MostraAviso(AvisoBin(ErroBin::Selecao));
    return;
  }
  // The next Incluir targets this row; delete is off until then so the index stays valid.
  BinEditado_ = linha;
  EditBins->setText(QString::fromStdString(Bins_[linha]));
  BitBtnExcluirBins->setEnabled(false);
  EditBins->setFocus();
}

// ---- the four buttons ------------------------------------------------------------------------

void TFormPadraoCfgBins_B::BitBtnSalvarClick() {
  // The base step runs first; which branch follows depends on whether the editor is open.
  TFormPadraoCfgEstab::BitBtnSalvarClick();
  if (!EditorAberto()) {
    // The tables as they stand become the company's tables.
    Salvas_[EmpresaTabelas_] = Tabelas_;
    // Once the tables are saved for the company, the form counts as unchanged.
    DadosModificados(false);
    return;
  }
  // A reference, so SalvaGrupo changes the working table in place.
  Tabela& tabela = Tabelas_[TabelaGrupo_];
  const ErroGrupo erro = SalvaGrupo(tabela, Modo_, LinhaGrupo_, EditNome->text().toStdString(),
                                    Bins_, CheckBoxSenha->isChecked());
  if (erro != ErroGrupo::Nenhum) {
    MostraAviso(AvisoGrupo(erro));
    switch (erro) {
      case ErroGrupo::NomeExistente:
        // A taken name is cleared, then the focus goes back to the name field.
        EditNome->clear();
        [[fallthrough]];
      case ErroGrupo::NomeVazio:
        EditNome->setFocus();
        break;
      case ErroGrupo::SemBin:
        EditBins->setFocus();
        break;
      case ErroGrupo::BinExistente:
        // The list is highlighted; focus stays where it was.
        Destaca(true);
        break;
      default:
        break;
    }
    return;
  }
  // An included group is appended, so its row is the table's last.
  const int linha = Modo_ == Modo::Incluir ? static_cast<int>(tabela.size()) - 1 : LinhaGrupo_;
  FechaEditor();
  MostraTabela(TabelaGrupo_);
  Grades[TabelaGrupo_]->selectRow(linha);
  // The table now differs from Salvas_ until Salvar is pressed with the editor closed.
  DadosModificados(true);
}

void TFormPadraoCfgBins_B::BitBtnCancelarClick() {
  TFormPadraoCfgEstab::BitBtnCancelarClick();
  if (EditorAberto()) {
    // This restores Inicial_, the group as it was when the editor opened.
    CarregaEditor();  // back to the group as the editor opened it
  } else {
    // Back to the tables as last saved.
    Tabelas_ = Salvas_[EmpresaTabelas_];
    MostraTabelas();
  }
  Destaca(false);
  DadosModificados(false);
  // The base cancel step re-enables buttons, so the editor's locks are applied again.
  AplicaEstadoEditor();
}

void TFormPadraoCfgBins_B::BitBtnRetornarClick() {
  // With the tables showing, Retornar leaves the form through the base step.
  if (!EditorAberto()) {
    TFormPadraoCfgEstab::BitBtnRetornarClick();
    return;
  }
  // The editor's own changes are lost on return, so the user is asked first.
  if (Modificado() && !CfgForms::Pergunta("Deseja retornar ao menu principal ?")) return;
  FechaEditor();
  // The flag is restored to its state before the editor opened, so the table edits made earlier
  // still count.
  DadosModificados(ModificadoAntes_);
  // Posting the after-show step lets WmAfterShow reset the enabling now that the editor is closed.
  PostaAfterShow();
  Grades[TabelaGrupo_]->setFocus();
}
