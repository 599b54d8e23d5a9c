/*
 * The main window that lists one day's transactions from the log files, filtered by day, PDV,
 * company and report kind, and settles pending rows. Ativa fills the day box from the log folders,
 * TrocaData resets the PDV and company boxes for a new day, and Listar runs ExibeTransacoes, which
 * fills the grid model and the totals and enables printing and export. Enter or a double-click on
 * a pending row hands that row to the dialogos_.efetuaCancelaLocal callback. That callback answers
 * later through FimPendencia, which relists the day. The listing state is dataListada_,
 * arquivosListados_ and totais_, which printing, export and the pending dialog read back.
 */
#include "report-tool/app/frm_relatorio.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "forms/cursor.h"
#include "forms/mensagens.h"
#include "report-tool/app/frm_impressao.h"
#include "report-tool/app/modelo_grade.h"

namespace rkap {
namespace {

constexpr char kCaption[] = "Relatório KAP - Versão 1.0";
constexpr char kDicaPendencias[] = "Manutenção de Pendência - Selecione a Transação desejada";
constexpr char kBanner[] = "Zorev  \u00b7  KAP  \u00b7  Relatório de Transações do Programa de Fidelidade";
const QColor kPrata(192, 192, 192);

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Every message carries the program title as its caption; by default it has no icon.
void Mensagem(const std::string& texto, forms::Icone icone = forms::Icone::Nenhum) {
  forms::MostraMensagem(kTituloPrograma, texto, icone);
}

// A fixed-pitch face keeps the grid's padded columns aligned; the TypeWriter hint lets Qt pick
// another monospaced font when Courier New is absent.
QFont FonteGrade(int pontos, bool negrito) {
  QFont f("Courier New", pontos, negrito ? QFont::Bold : QFont::Normal);
  f.setStyleHint(QFont::TypeWriter);
  return f;
}

// Adds each text the combo does not hold yet (exact, case-sensitive), in order.
void AcrescentaNovos(QComboBox* combo, const std::vector<std::string>& textos) {
  // The set is seeded with the combo's items, so repeats inside textos are added only once: with
  // combo {"A"} and textos {"B","A","B"}, only "B" is added.
  std::unordered_set<std::string> presentes;
  for (int i = 0; i < combo->count(); ++i) presentes.insert(S(combo->itemText(i)));
  for (const std::string& t : textos) {
    if (presentes.insert(t).second) combo->addItem(Q(t));
  }
}

// The window's smallest size is the sum of its parts' smallest: the three below say how small
// the toolbar, the grid and the totals may get.

// Never narrower than all its buttons: none goes behind the extension ("»"), out of sight.
class BarraFerramentas : public QToolBar {
 public:
  using QToolBar::QToolBar;
  QSize minimumSizeHint() const override { return sizeHint(); }
};

// Keeps kLinhasMinimas rows in view under its header, with room for the horizontal scroll bar
// a narrow window shows.
class GradeTransacoes : public QTableView {
 public:
  static constexpr int kLinhasMinimas = 5;
  using QTableView::QTableView;
  QSize minimumSizeHint() const override {
    const QSize minimo = QTableView::minimumSizeHint();
    // The larger of the two figures counts, so the header keeps its full height even when its
    // minimum is lower than its hint.
    const int cabecalho = std::max(horizontalHeader()->minimumHeight(), horizontalHeader()->sizeHint().height());
    // With a frame of 1, a header of 20, rows of 17 (set in MontaTela) and a scroll bar of 16, the
    // result is 2+20+85+16 = 123 pixels.
    const int altura = 2 * frameWidth() + cabecalho + kLinhasMinimas * verticalHeader()->defaultSectionSize() +
                       horizontalScrollBar()->sizeHint().height();
    return {minimo.width(), std::max(minimo.height(), altura)};
  }
};

// Asks for all seven lines of totals but gives way to the grid down to three, then scrolls.
class ListaTotais : public QListWidget {
 public:
  using QListWidget::QListWidget;
  QSize sizeHint() const override { return {QListWidget::sizeHint().width(), Altura(7)}; }
  // Whole lines only: a line cut in half reads as a wrong figure.
  QSize minimumSizeHint() const override {
    // With no lines yet, the font's line spacing gives the row height.
    const int linha = count() > 0 ? sizeHintForRow(0) : QFontMetrics(font()).lineSpacing();
    return {QListWidget::minimumSizeHint().width(), 2 * frameWidth() + 3 * linha};
  }

 private:
  // The font height times the number of lines, plus 10 for frame and margins: seven lines of 14
  // give 108.
  int Altura(int linhas) const { return QFontMetrics(font()).height() * linhas + 10; }
};

}  // namespace

// ---- Banner -------------------------------------------------------------------------------

BannerGradiente::BannerGradiente(QWidget* pai) : QWidget(pai) {
  setObjectName("lbl_banner");
  QFont f = font();
  f.setBold(true);
  // Two points above the inherited size, so the banner stands out from the filter labels.
  f.setPointSize(f.pointSize() + 2);
  setFont(f);
}

QSize BannerGradiente::sizeHint() const { return {600, fontMetrics().height() + 12}; }

// A small window keeps the strip whole, its text readable, rather than squeezing it away.
QSize BannerGradiente::minimumSizeHint() const {
  // The full width of the banner text plus a 12-pixel margin.
  return {fontMetrics().horizontalAdvance(QString::fromUtf8(kBanner)) + 12, sizeHint().height()};
}

void BannerGradiente::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // 186 bands from RGB(0,70,0) to RGB(0,255,0), each a pixel narrower on both sides.
  for (int i = 70, k = 0; i <= 255; ++i, ++k) {
    const QRect faixa = rect().adjusted(k, 0, -k, 0);
    // The bands shrink from both sides, so on a narrow banner the loop stops when they meet: a
    // 100-pixel strip stops at k = 50.
    if (faixa.width() <= 0) break;
    p.fillRect(faixa, QColor(0, i, 0));
  }
  p.setPen(QColor(0, 40, 0));
  // The text is drawn after all bands, so it sits on top of the gradient.
  p.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(kBanner));
}

// ---- Creation -----------------------------------------------------------------------------

TfrmRelatorio::TfrmRelatorio(const PastasRkap& pastas, QWidget* pai) : QMainWindow(pai), pastas_(pastas) {
  setObjectName("frmRelatorio");
  setWindowTitle(QString::fromUtf8(kCaption));
  setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  // Both must run first: the steps below touch the combos, the type entries and the print and
  // export actions that LimpaGrade disables.
  MontaTela();
  MontaMenus();
  frmImpressao_ = new TfrmImpressao(this);

  // On failure the window still opens; loja_ keeps whatever LeCodigoLoja left in it.
  if (!LeCodigoLoja(pastas_.comunic, loja_)) Mensagem("Problemas ao acessar arquivo de configuração");
  tipoRelatorio_ = kRelatorioTodas;
  AtualizaTitulo(TituloInicial(DataHoje()));
  // Entry 0 is "All transactions", which matches the tipoRelatorio_ just set.
  entradasTipo_[0]->setChecked(true);
  {
    // Adding to an empty combo makes its first item current and emits currentIndexChanged; the
    // blockers keep that from clearing the grid before it exists.
    const QSignalBlocker b1(cbPdv_), b2(cbEmpresa_);
    cbPdv_->addItem(kTodosPdv);
    cbEmpresa_->clear();
  }
  tipoLog_ = LeTipoLog(pastas_.config);
  LimpaGrade();
  resize(1080, 680);
}

TfrmRelatorio::~TfrmRelatorio() = default;

void TfrmRelatorio::MontaTela() {
  auto* central = new QWidget(this);
  auto* coluna = new QVBoxLayout(central);
  // No bottom margin, so the banner sits on the window's lower edge.
  coluna->setContentsMargins(6, 6, 6, 0);
  coluna->setSpacing(6);

  auto* filtros = new QHBoxLayout;
  filtros->setSpacing(8);
  // The label is the field's buddy, so the & mnemonic in its text moves the focus to that combo.
  auto rotulo = [&](const char* texto, QWidget* campo) {
    auto* l = new QLabel(QString::fromUtf8(texto), central);
    l->setBuddy(campo);
    filtros->addWidget(l);
    filtros->addWidget(campo);
    filtros->addSpacing(10);
  };
  cbData_ = new QComboBox(central);
  cbData_->setObjectName("cb_data_log");
  cbData_->setEditable(false);
  cbData_->setMinimumContentsLength(6);
  // Room for six characters of the day text, whatever the items hold.
  cbData_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  rotulo("&Data:", cbData_);
  cbPdv_ = new QComboBox(central);
  cbPdv_->setObjectName("cb_ident_pdv");
  cbPdv_->setEditable(false);
  cbPdv_->setMinimumContentsLength(10);
  cbPdv_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  rotulo("PD&V:", cbPdv_);
  cbEmpresa_ = new QComboBox(central);
  cbEmpresa_->setObjectName("cb_cod_empresa");
  cbEmpresa_->setEditable(false);
  cbEmpresa_->setMinimumContentsLength(10);
  cbEmpresa_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Shown while no company is current, as after the clear below in the constructor.
  cbEmpresa_->setPlaceholderText("Todas");
  rotulo("Empres&a:", cbEmpresa_);

  rgEmpresa_ = new QGroupBox(QString::fromUtf8("Selecione a opção"), central);
  rgEmpresa_->setObjectName("RG_Empresa");
  auto* opcoes = new QHBoxLayout(rgEmpresa_);
  opcoes->setContentsMargins(8, 2, 8, 2);
  rbPorEmpresa_ = new QRadioButton("Por Empresa", rgEmpresa_);
  rbPorEmpresa_->setObjectName("rb_por_empresa");
  rbTodasEmpresas_ = new QRadioButton("Todas as empresas", rgEmpresa_);
  rbTodasEmpresas_->setObjectName("rb_todas_empresas");
  rbTodasEmpresas_->setChecked(true);
  opcoes->addWidget(rbPorEmpresa_);
  opcoes->addWidget(rbTodasEmpresas_);
  filtros->addWidget(rgEmpresa_);
  // Hidden until Ativa finds the per-company mode.
  rgEmpresa_->hide();
  filtros->addStretch(1);
  coluna->addLayout(filtros);

  titulo_ = new QLabel(central);
  titulo_->setObjectName("pnl_titulo_relatorio");
  titulo_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  titulo_->setAlignment(Qt::AlignCenter);
  titulo_->setTextFormat(Qt::PlainText);  // it carries the store code read from a file
  titulo_->setMargin(4);
  QFont fTitulo = titulo_->font();
  fTitulo.setBold(true);
  fTitulo.setPointSize(fTitulo.pointSize() + 1);
  titulo_->setFont(fTitulo);
  coluna->addWidget(titulo_);

  // The model belongs to the window, not to the grid.
  modelo_ = new ModeloGrade(this);
  grade_ = new GradeTransacoes(central);
  grade_->setObjectName("StringAlignGrid");
  grade_->setModel(modelo_);
  grade_->setFont(FonteGrade(8, false));
  grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grade_->setSelectionMode(QAbstractItemView::SingleSelection);
  grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grade_->setWordWrap(false);
  grade_->setTabKeyNavigation(false);  // Tab leaves the grid; the arrows move inside it
  grade_->setAlternatingRowColors(false);
  grade_->verticalHeader()->hide();
  grade_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grade_->verticalHeader()->setMinimumSectionSize(15);
  grade_->verticalHeader()->setDefaultSectionSize(17);
  // A default only: Ativa sets each column's width from kColunasTitulo.
  grade_->horizontalHeader()->setDefaultSectionSize(20);
  grade_->horizontalHeader()->setHighlightSections(false);
  grade_->horizontalHeader()->setStretchLastSection(true);
  // The filter routes the grid's key presses through eventFilter, where Enter settles a pending
  // row.
  grade_->installEventFilter(this);
  connect(grade_, &QTableView::doubleClicked, this, [this] {
    if (tipoRelatorio_ == kRelatorioPendencias) PendenciaDaLinha();
  });
  // Stretch 1 gives the grid all the height that the filters, totals and banner do not take.
  coluna->addWidget(grade_, 1);

  auto* rodape = new QHBoxLayout;
  totaisLista_ = new ListaTotais(central);
  totaisLista_->setObjectName("ListBox_totais");
  totaisLista_->setFont(FonteGrade(9, true));
  totaisLista_->setSelectionMode(QAbstractItemView::NoSelection);
  totaisLista_->setFocusPolicy(Qt::NoFocus);
  totaisLista_->setSizePolicy(totaisLista_->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);  // the grid grows
  // At least 66 characters of the bold 9-point font, so a totals line is not cut.
  totaisLista_->setMinimumWidth(QFontMetrics(totaisLista_->font()).horizontalAdvance(QString(66, 'X')));
  rodape->addWidget(totaisLista_, 0, Qt::AlignLeft);
  rodape->addStretch(1);

  // Shares the footer row with the totals and is shown only while ExibeTransacoes reads the logs.
  pnlProgresso_ = new QWidget(central);
  pnlProgresso_->setObjectName("pnl_progresso");
  auto* progresso = new QVBoxLayout(pnlProgresso_);
  gauge_ = new QProgressBar(pnlProgresso_);
  gauge_->setObjectName("gauge");
  gauge_->setRange(0, 100);
  gauge_->setMinimumWidth(260);
  progresso->addStretch(1);
  progresso->addWidget(new QLabel("Lendo o arquivo...", pnlProgresso_));
  progresso->addWidget(gauge_);
  progresso->addStretch(1);
  rodape->addWidget(pnlProgresso_);
  pnlProgresso_->hide();
  coluna->addLayout(rodape);

  auto* banner = new BannerGradiente(central);
  coluna->addWidget(banner);
  setCentralWidget(central);

  // A new day rebuilds the PDV and company lists. A PDV or company change only clears the grid,
  // whose rows no longer match the filter.
  connect(cbData_, &QComboBox::currentIndexChanged, this, [this] { TrocaData(); });
  connect(cbPdv_, &QComboBox::currentIndexChanged, this, [this] { LimpaGrade(); });
  connect(cbEmpresa_, &QComboBox::currentIndexChanged, this, [this] { LimpaGrade(); });
  // The company box is enabled only while "Por Empresa" is checked.
  connect(rbPorEmpresa_, &QRadioButton::toggled, cbEmpresa_, &QComboBox::setEnabled);
}

void TfrmRelatorio::MontaMenus() {
  // Creates an action with its object name and connects its trigger to funcao.
  auto acao = [this](const char* texto, const char* nome, auto&& funcao) {
    auto* a = new QAction(QString::fromUtf8(texto), this);
    a->setObjectName(nome);
    connect(a, &QAction::triggered, this, funcao);
    return a;
  };

  QMenu* transacoes = menuBar()->addMenu(QString::fromUtf8("&Transações"));
  transacoes->setObjectName("mnu_transacoes");
  auto* grupo = new QActionGroup(this);
  const struct {
    const char* texto;
    const char* nome;
    int tipo;
  } tipos[] = {
      {"T&odas as transações", "mnu_todas", kRelatorioTodas},
      {"&Cadastro de Consumidor ", "mnu_cad_consumidor", kRelatorioCadConsumidor},
      {"&Acúmulo de Pontos", "mnu_acum_pontos", kRelatorioAcumPtos},
      {"&Estorno de Pontos", "mnu_estorno_pontos", kRelatorioEstornoPtos},
      {"&Resgate de Pontos", "mnu_resgate_pontos", kRelatorioResgatePtos},
  };
  for (const auto& t : tipos) {
    // The type entries get an empty slot here and their real handler on the next line, which
    // captures the kind and the action itself.
    QAction* a = acao(t.texto, t.nome, [] {});
    const int tipo = t.tipo;
    connect(a, &QAction::triggered, this, [this, tipo, a] { EscolheTipo(tipo, a); });
    a->setCheckable(true);
    // A QActionGroup is exclusive by default, so only one kind shows checked.
    grupo->addAction(a);
    transacoes->addAction(a);
    entradasTipo_.push_back(a);
  }
  transacoes->addSeparator();
  // The pending entry joins the same group and entradasTipo_, so EscolheTipo and
  // ManutencaoPendencias uncheck it like the five kinds.
  acPendenciasMenu_ = acao("&Manutenção de Pendências", "mnu_pendencias", [this] { ManutencaoPendencias(); });
  acPendenciasMenu_->setCheckable(true);
  grupo->addAction(acPendenciasMenu_);
  transacoes->addAction(acPendenciasMenu_);
  entradasTipo_.push_back(acPendenciasMenu_);

  QMenu* impressao = menuBar()->addMenu(QString::fromUtf8("Impr&essão"));
  impressao->setObjectName("mnu_impressao");
  // Not kept in a member: its enabled state follows acImprimir_ through the connection at the end.
  QAction* paraImpressora = acao("&Para Impressora", "mnu_para_impressora", [this] { Imprimir(); });
  acParaArquivo_ = acao("P&ara Arquivo", "mnu_para_arquivo", [this] { ParaArquivo(); });
  impressao->addAction(paraImpressora);
  impressao->addAction(acParaArquivo_);

  QMenu* configuracao = menuBar()->addMenu(QString::fromUtf8("&Configuração"));
  configuracao->setObjectName("mnu_configuracao");
  configuracao->addAction(acao("&Configura TCP/IP", "mnu_configura_tcpip", [this] { ConfiguraTcpIp(); }));
  configuracao->addSeparator();
  configuracao->addAction(acao("Log Unico", "mnu_log_unico", [this] { MudaTipoLog(1); }));
  configuracao->addAction(acao("Log Por Empresa", "mnu_log_por_empresa", [this] { MudaTipoLog(3); }));

  // Kept in barra_ so MostraOcupada can disable the whole toolbar.
  QToolBar* barra = barra_ = new BarraFerramentas("Ferramentas", this);
  addToolBar(barra);
  barra->setObjectName("ToolBar1");
  barra->setMovable(false);
  barra->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  barra->setIconSize(QSize(20, 20));
  acListar_ = acao("&Listar", "bt_listar", [this] { Listar(); });
  acListar_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  // A second action, not checkable, with the same handler as the menu's pending entry.
  QAction* pendencias = acao("&Manutenção de Pendências", "bt_pendencias", [this] { ManutencaoPendencias(); });
  pendencias->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  acImprimir_ = acao("Imp&rimir", "bt_imprimir", [this] { Imprimir(); });
  acImprimir_->setIcon(QIcon::fromTheme("document-print", style()->standardIcon(QStyle::SP_FileIcon)));
  QAction* limpar = acao("Lim&par", "bt_limpar", [this] { Limpar(); });
  limpar->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
  QAction* finalizar = acao("&Finalizar", "bt_finalizar", [this] { close(); });
  finalizar->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  for (QAction* a : {acListar_, pendencias, acImprimir_, limpar, finalizar}) {
    // A tool button never takes the focus, so its mnemonic works only as the action's own
    // shortcut: Alt+L lists.
    a->setShortcut(QKeySequence::mnemonic(a->text()));
    barra->addAction(a);
    // Separators split print from clear, and finish from whatever follows.
    if (a == acImprimir_ || a == finalizar) barra->addSeparator();
    // Each tool button takes its action's object name.
    if (QWidget* botao = barra->widgetForAction(a)) botao->setObjectName(a->objectName());
  }
  // The menu entry and the tool button print alike and are enabled together.
  connect(acImprimir_, &QAction::changed, paraImpressora, [this, paraImpressora] {
    paraImpressora->setEnabled(acImprimir_->isEnabled());
  });
}

// ---- Activation ---------------------------------------------------------------------------

void TfrmRelatorio::FormActivate() { Ativa(true); }

// Copies the current texts and every item of both boxes. RestauraEscolha needs the full lists
// because Ativa clears the boxes before it runs.
TfrmRelatorio::Escolha TfrmRelatorio::EscolhaAtual() const {
  Escolha e;
  e.data = S(cbData_->currentText());
  e.pdv = S(cbPdv_->currentText());
  e.empresa = S(cbEmpresa_->currentText());
  for (int i = 0; i < cbPdv_->count(); ++i) e.pdvs.push_back(S(cbPdv_->itemText(i)));
  for (int i = 0; i < cbEmpresa_->count(); ++i) e.empresas.push_back(S(cbEmpresa_->itemText(i)));
  e.porEmpresa = rbPorEmpresa_->isChecked();
  return e;
}

// Puts the boxes back on the chosen day, PDV and company, with the entries the listing had
// added to them; false (nothing changed) when that day is no longer offered.
bool TfrmRelatorio::RestauraEscolha(const Escolha& e) {
  // An empty day text gives -1, so nothing is restored.
  const int dia = e.data.empty() ? -1 : cbData_->findText(Q(e.data));
  if (dia < 0) return false;
  cbData_->setCurrentIndex(dia);
  if (PorEmpresa()) {
    // In per-company mode the company list is rebuilt for the day rather than taken from the copy.
    MontaListaEmpresas(e.data);
    rbPorEmpresa_->setChecked(e.porEmpresa);
    rbTodasEmpresas_->setChecked(!e.porEmpresa);
  } else {
    AcrescentaNovos(cbEmpresa_, e.empresas);
  }
  AcrescentaNovos(cbPdv_, e.pdvs);
  const int pdv = cbPdv_->findText(Q(e.pdv));
  if (pdv >= 0) cbPdv_->setCurrentIndex(pdv);
  const int empresa = cbEmpresa_->findText(Q(e.empresa));
  // When the old company is gone, the last entry becomes current, as Ativa does.
  cbEmpresa_->setCurrentIndex(empresa >= 0 ? empresa : cbEmpresa_->count() - 1);
  return true;
}

void TfrmRelatorio::Ativa(bool mantemEscolha) {
  // Taken before anything below clears the boxes.
  const Escolha anterior = EscolhaAtual();
  // The parameter loader is optional and skipped when unset.
  if (dialogos_.carregaParametros) dialogos_.carregaParametros();
  for (int c = 0; c < kColunasGrade; ++c) grade_->setColumnWidth(c, kColunasTitulo[c].largura);
  // The index column stays in the model, hidden; PendenciaDaLinha still reads it.
  grade_->setColumnHidden(kColIndice, true);

  // The blockers last to the end, so TrocaData never runs here; that is why the company list is
  // rebuilt explicitly further down.
  const QSignalBlocker b1(cbData_), b2(cbPdv_), b3(cbEmpresa_);
  // Single-log mode puts both boxes back to their "all" entries. Per-company mode shows the option
  // group with "all companies" checked and the box disabled.
  if (!PorEmpresa()) {
    cbPdv_->clear();
    cbPdv_->addItem(kTodosPdv);
    cbEmpresa_->clear();
    cbEmpresa_->addItem(kTodasEmpresas);
    cbEmpresa_->setEnabled(true);
    rgEmpresa_->hide();
  } else {
    rgEmpresa_->show();
    rbTodasEmpresas_->setChecked(true);
    cbEmpresa_->setEnabled(false);
  }

  // The callback reports each file found invalid, by its real path, and the scan goes on.
  datas_ = MontaListaDatas(pastas_, PorEmpresa(), [](const std::string& caminho) {
    forms::MostraMensagem("", "Arquivo [" + CaminhoReal(caminho) + "] inválido.", forms::Icone::Nenhum);
  });
  cbData_->clear();
  for (const std::string& d : datas_.datas) cbData_->addItem(Q(d));
  // When the old day is still offered, the restored choice stands and the rest is skipped.
  if (mantemEscolha && RestauraEscolha(anterior)) return;
  // When maisRecente is not among the items, findText gives -1 and no day is current.
  cbData_->setCurrentIndex(cbData_->findText(Q(datas_.maisRecente)));
  if (datas_.datas.empty()) Mensagem("Data Inexistente");

  if (PorEmpresa()) MontaListaEmpresas(S(cbData_->currentText()));
  // The last company entry becomes current, as in RestauraEscolha's fallback.
  if (cbEmpresa_->count() > 0) cbEmpresa_->setCurrentIndex(cbEmpresa_->count() - 1);
}

// Companies are offered only for a day ConfereData accepts; otherwise the box stays empty.
void TfrmRelatorio::MontaListaEmpresas(const std::string& ddmm) {
  const QSignalBlocker b(cbEmpresa_);
  cbEmpresa_->clear();
  std::string data;
  if (ConfereData(ddmm, datas_.datas, data) == ConferenciaData::Ok) {
    // The rkap:: qualifier calls the free function of the same name, not this member.
    for (const std::string& e : rkap::MontaListaEmpresas(pastas_, data)) cbEmpresa_->addItem(Q(e));
  }
  // On an empty box this sets index -1, so no company is current.
  cbEmpresa_->setCurrentIndex(cbEmpresa_->count() - 1);
}

void TfrmRelatorio::TrocaData() {
  // Blocked so the clears and additions below do not also fire LimpaGrade.
  const QSignalBlocker b1(cbPdv_), b2(cbEmpresa_);
  cbPdv_->clear();
  cbEmpresa_->clear();
  cbPdv_->addItem(kTodosPdv);
  if (!PorEmpresa()) {
    cbEmpresa_->addItem(kTodasEmpresas);
  } else {
    MontaListaEmpresas(S(cbData_->currentText()));
  }
}

// ---- Kinds and buttons --------------------------------------------------------------------

void TfrmRelatorio::AtualizaTitulo(const std::string& titulo) { titulo_->setText(Q(titulo)); }

// Only switches the kind: the grid and totals are cleared, and nothing is listed until Listar.
void TfrmRelatorio::EscolheTipo(int tipo, QAction* entrada) {
  for (QAction* a : entradasTipo_) a->setChecked(false);
  tipoRelatorio_ = tipo;
  LimpaGrade();
  totaisLista_->clear();
  AtualizaTitulo(TituloRelatorio(loja_, DataHoje(), tipo));
  entrada->setChecked(true);
}

void TfrmRelatorio::ManutencaoPendencias() {
  for (QAction* a : entradasTipo_) a->setChecked(false);
  AtualizaTitulo(TituloRelatorio(loja_, DataHoje(), kRelatorioPendencias));
  acPendenciasMenu_->setChecked(true);
  totaisLista_->clear();
  // Set before LimpaGrade, so CoresDaGrade already paints the silver pending look.
  tipoRelatorio_ = kRelatorioPendencias;
  LimpaGrade();
  // Unlike the other kinds, the pending kind lists at once when a day is chosen.
  if (!cbData_->currentText().isEmpty()) {
    const forms::CursorEspera ampulheta;
    ExibeTransacoes();
  }
}

void TfrmRelatorio::Limpar() {
  LimpaGrade();
  {
    const QSignalBlocker b(cbPdv_);
    // The PDV filter goes back to "all" without firing LimpaGrade a second time.
    cbPdv_->setCurrentIndex(cbPdv_->findText(kTodosPdv));
  }
  AtualizaTitulo(TituloLimpo(loja_, DataHoje()));
  totaisLista_->clear();
}

void TfrmRelatorio::MudaTipoLog(int tipo) {
  // Cleared under the old mode before tipoLog_ changes.
  Limpar();
  tipoLog_ = tipo;
  // Another mode offers other files: the boxes start again from the latest day.
  Ativa(false);
}

void TfrmRelatorio::Listar() {
  const forms::CursorEspera ampulheta;
  // An empty day text means no listing; the totals stay as they were.
  if (cbData_->currentText().isEmpty()) return;
  totaisLista_->clear();
  ExibeTransacoes();
}

// ---- The grid -----------------------------------------------------------------------------

void TfrmRelatorio::LimpaGrade() {
  modelo_->Limpa();
  gauge_->setValue(0);
  pnlProgresso_->hide();
  // Print and export stay off until ExibeTransacoes completes a listing.
  acImprimir_->setEnabled(false);
  acParaArquivo_->setEnabled(false);
  CoresDaGrade();
}

void TfrmRelatorio::CoresDaGrade() {
  // The pending kind gets a silver grid, black text, a matching header and a hint. Every other
  // kind gets the application's palette back.
  if (tipoRelatorio_ == kRelatorioPendencias) {
    QPalette p = grade_->palette();
    for (auto papel : {QPalette::Base, QPalette::Window, QPalette::Button}) p.setColor(papel, kPrata);
    for (auto papel : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) p.setColor(papel, Qt::black);
    grade_->setPalette(p);
    grade_->horizontalHeader()->setStyleSheet(
        "QHeaderView::section { background-color: rgb(192,192,192); color: black; padding: 1px 3px;"
        " border: none; border-right: 1px solid gray; border-bottom: 1px solid gray; }");
    grade_->setToolTip(QString::fromUtf8(kDicaPendencias));
  } else {
    grade_->setPalette(QApplication::palette(grade_));
    grade_->horizontalHeader()->setStyleSheet(QString());
    grade_->setToolTip(QString());
  }
}

void TfrmRelatorio::ExibeTransacoes() {
  const std::string texto = S(cbData_->currentText());
  std::string ddmm;
  // ConfereData checks the box text against the offered days and gives the day to read in ddmm.
  // Either failure leaves the grid untouched.
  switch (ConfereData(texto, datas_.datas, ddmm)) {
    case ConferenciaData::Invalida: Mensagem("Data inválida."); return;
    case ConferenciaData::Inexistente: Mensagem("Data [" + texto + "] inexistente."); return;
    case ConferenciaData::Ok: break;
  }
  LimpaGrade();

  PedidoListagem pedido;
  pedido.ddmm = ddmm;
  pedido.filtro.tipoRelatorio = tipoRelatorio_;
  // An empty PDV text leaves the PDV filter unset.
  if (!cbPdv_->currentText().isEmpty()) pedido.filtro.pdv = S(cbPdv_->currentText());
  pedido.porEmpresa = PorEmpresa();
  pedido.empresa = S(cbEmpresa_->currentText());
  // In single-log mode a non-empty company filters the rows. In per-company mode only "Por
  // Empresa" filters, and the whole company list goes with the request.
  if (!pedido.porEmpresa && !pedido.empresa.empty()) pedido.filtro.empresa = pedido.empresa;
  if (pedido.porEmpresa) {
    pedido.todasEmpresas = rbTodasEmpresas_->isChecked();
    if (!pedido.todasEmpresas) pedido.filtro.empresa = pedido.empresa;
    for (int i = 0; i < cbEmpresa_->count(); ++i) pedido.empresas.push_back(S(cbEmpresa_->itemText(i)));
  }

  pnlProgresso_->show();
  // processEvents repaints the gauge while ListaDia reads but holds back clicks and keys until the
  // listing ends.
  ResultadoListagem resultado = ListaDia(pastas_, pedido, [this](int percentual) {
    gauge_->setValue(percentual);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  gauge_->setValue(100);
  pnlProgresso_->hide();

  // Print, export and PendenciaDaLinha read the listed day and file list back, not the boxes,
  // which may have changed since.
  dataListada_ = ddmm;
  arquivosListados_ = std::move(resultado.arquivos);
  totais_ = resultado.totais;
  {
    // Blocked because adding to an empty box changes its current item, which would clear the grid
    // just filled.
    const QSignalBlocker b1(cbPdv_), b2(cbEmpresa_);
    AcrescentaNovos(cbPdv_, resultado.pdvs.itens());
    AcrescentaNovos(cbEmpresa_, resultado.empresas.itens());
  }
  modelo_->Acrescenta(std::move(resultado.linhas));
  MostraTotais();

  // Enabled even when no row matched.
  acImprimir_->setEnabled(true);
  acParaArquivo_->setEnabled(true);
  if (modelo_->rowCount() > 0) {
    // The newest row is current and scrolled into view.
    grade_->scrollToBottom();
    grade_->setCurrentIndex(modelo_->index(modelo_->rowCount() - 1, 0));
    // The rows take the keyboard as they show: Enter settles a pending one at once.
    grade_->setFocus(Qt::OtherFocusReason);
  }
}

void TfrmRelatorio::MostraTotais() {
  totaisLista_->clear();
  for (const std::string& linha : TextoTotais(totais_, tipoRelatorio_)) totaisLista_->addItem(Q(linha));
  totaisLista_->updateGeometry();  // its smallest height follows its lines' own
}

bool TfrmRelatorio::eventFilter(QObject* objeto, QEvent* evento) {
  if (objeto == grade_ && evento->type() == QEvent::KeyPress) {
    const int tecla = static_cast<QKeyEvent*>(evento)->key();
    // Only the pending kind takes Enter; in any other kind the key goes on to the grid.
    if ((tecla == Qt::Key_Return || tecla == Qt::Key_Enter) && tipoRelatorio_ == kRelatorioPendencias) {
      PendenciaDaLinha();
      return true;
    }
  }
  return QMainWindow::eventFilter(objeto, evento);
}

void TfrmRelatorio::PendenciaDaLinha() {
  // A second Enter or double-click while a settlement runs does nothing.
  if (ocupada_) return;
  const int linha = grade_->currentIndex().row();
  if (linha < 0 || linha >= modelo_->rowCount()) return;
  LinhaSelecionada selecionada;
  selecionada.status = modelo_->Celula(linha, kColEstado);
  // Only a pending row opens the dialog; any other leaves the window as it is.
  if (selecionada.status.rfind("PENDENTE", 0) != 0) return;
  selecionada.empresa = modelo_->Celula(linha, kColCodEmpresa);
  // strtol yields 0 when the cell holds no number.
  selecionada.indice = std::strtol(modelo_->Celula(linha, kColIndice).c_str(), nullptr, 10);
  const size_t arquivo = static_cast<size_t>(modelo_->linhas()[static_cast<size_t>(linha)].arquivo);
  // An out-of-range file index leaves arquivoLog as constructed.
  if (arquivo < arquivosListados_.size()) selecionada.arquivoLog = arquivosListados_[arquivo];
  selecionada.dataListagem = dataListada_;

  // The exchange with the switch ends later, on this thread; the window stays busy until then.
  ocupada_ = true;
  // QPointer makes an answer that arrives after the window is gone do nothing.
  QPointer<TfrmRelatorio> janela(this);
  auto fim = [janela](bool relista) {
    if (janela) janela->FimPendencia(relista);
  };
  // false when no callback is set or it did not start. The window is then refreshed at once,
  // keeping the choice.
  const bool iniciou =
      dialogos_.efetuaCancelaLocal && dialogos_.efetuaCancelaLocal(this, tipoRelatorio_, selecionada, fim);
  if (!iniciou) {
    ocupada_ = false;
    FormActivate();
  } else if (ocupada_) {
    MostraOcupada(true);
  }
}

void TfrmRelatorio::FimPendencia(bool relista) {
  ocupada_ = false;
  MostraOcupada(false);
  if (relista) {
    // The same day again, so the grid shows the record's new state.
    ZeraTotais(totais_);
    {
      // The day goes back to the listed one with signals blocked, so TrocaData keeps the PDV and
      // company filters and Listar repeats the same request.
      const QSignalBlocker b(cbData_);
      const int dia = cbData_->findText(Q(dataListada_));
      if (dia >= 0) cbData_->setCurrentIndex(dia);
    }
    Listar();
  }
  // Rebuilds the boxes and keeps the choice through RestauraEscolha.
  FormActivate();
}

// The window repaints meanwhile; only its controls wait. The keyboard goes back where it was
// (the grid): disabling the controls takes it away, and left on a box the operator's next
// keys would change that box's day, PDV or company.
void TfrmRelatorio::MostraOcupada(bool ocupada) {
  // The focus is remembered only when entering the busy state, and restored on leaving it.
  if (ocupada) focoAntes_ = focusWidget();
  centralWidget()->setEnabled(!ocupada);
  menuBar()->setEnabled(!ocupada);
  barra_->setEnabled(!ocupada);
  // The widget gets the focus back only if it is still enabled and visible.
  if (!ocupada && focoAntes_ && focoAntes_->isEnabled() && focoAntes_->isVisible()) {
    focoAntes_->setFocus(Qt::OtherFocusReason);
  }
}

// Closing would lose the answer of a settlement in flight: the window stays until it comes
// (at most the connect, wait and receive times).
void TfrmRelatorio::closeEvent(QCloseEvent* evento) {
  // Closing while a settlement is in flight is refused.
  if (ocupada_) {
    evento->ignore();
    return;
  }
  QMainWindow::closeEvent(evento);
}

// ---- Printing, export, settings -----------------------------------------------------------

void TfrmRelatorio::Imprimir() {
  // Both print entries end here; without a finished listing they do nothing.
  if (!acImprimir_->isEnabled()) return;
  // Uses the listed day, not the box, so the report's day matches the rows shown.
  frmImpressao_->Imprime(dataListada_, modelo_->linhas());
  // Runs after the modal preview closes, refreshing the boxes with the choice kept.
  FormActivate();
}

void TfrmRelatorio::ParaArquivo() {
  if (!acParaArquivo_->isEnabled()) return;
  const forms::CursorEspera ampulheta;
  frmImpressao_->ExportaArquivo(pastas_, dataListada_, modelo_->linhas());
}

void TfrmRelatorio::ConfiguraTcpIp() {
  // The configuration dialog is optional; the boxes are refreshed either way.
  if (dialogos_.configuraComunicacao) dialogos_.configuraComunicacao(this);
  FormActivate();
}

}  // namespace rkap
