/*
 * Builds the enabled-transactions form and keeps its installment and date fields in step with the
 * check boxes that rule them. The page builders register every box in Caixas_ and every numeric
 * field in Campos_, in creation order, and the constructor then wires all of them to
 * HabilitaCampos, DadosModificados and the key filter. Save snapshots the controls through
 * GuardaEscolhas, and Cancel writes the snapshot back by index, so both rely on that same creation
 * order. Showing the form returns to the first tab, re-enables the fields and takes a fresh
 * snapshot.
 */
#include "config-package/bins/uFormPadraoCfgTransHab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "config-package/bins/abas.h"
#include "config-package/util/lib.h"

using namespace CfgTransHab;

namespace {

// Tab captions in page order; the tab bar gets all four, the page control only the first three.
constexpr const char* kAbas[] = {"Crédito", "Débito", "Convênio", "Combustível"};

// A null w, as when focus arrives from outside the application, counts as outside pai.
bool Dentro(const QWidget* w, const QWidget* pai) { return w != nullptr && pai->isAncestorOf(w); }

}  // namespace

TFormPadraoCfgTransHab::TFormPadraoCfgTransHab(QWidget* parent) : TFormPadraoCfgEstab(parent) {
  setObjectName("FormPadraoCfgTransHab");
  PageControlTrans = new QTabWidget(TabSheet1);
  PageControlTrans->setObjectName("PageControlTrans");
  PageControlTrans->addTab(PaginaCredito(), kAbas[0]);
  PageControlTrans->addTab(PaginaDebito(), kAbas[1]);
  PageControlTrans->addTab(PaginaConvenio(), kAbas[2]);
  TabSetTrans = new QTabBar(TabSheet1);
  TabSetTrans->setObjectName("TabSetTrans");
  TabSetTrans->setShape(QTabBar::RoundedSouth);
  TabSetTrans->setDrawBase(false);
  TabSetTrans->setExpanding(false);
  for (const char* aba : kAbas) TabSetTrans->addTab(aba);
  // "Combustível" is listed but has no page of its own.
  TabSetTrans->setTabEnabled(3, false);
  CfgForms::LigaAbas(TabSetTrans, PageControlTrans);
  CfgForms::BotoesNoFim(TabSetTrans, {BitBtnSalvar, BitBtnCancelar, BitBtnExcluir, BitBtnRetornar});

  auto* bloco = new QVBoxLayout;
  bloco->setSpacing(0);
  bloco->addWidget(PageControlTrans, 1);
  bloco->addWidget(TabSetTrans);
  LayoutDados->addLayout(bloco, 1);

  // This runs after the three pages are built, because Caixa and CampoNumerico fill Caixas_ and
  // Campos_ while the pages are made.
  for (QCheckBox* c : Caixas_) {
    // toggled also fires for setChecked from RestauraEscolhas, so the fields follow restored
    // boxes; clicked fires only for the operator, so a restore does not mark the data modified.
    connect(c, &QCheckBox::toggled, this, [this] { HabilitaCampos(); });
    connect(c, &QCheckBox::clicked, this, [this] { DadosModificados(true); });
  }
  for (QLineEdit* e : Campos_) {
    // Lets eventFilter screen each typed character before the field sees it.
    e->installEventFilter(this);
    // textEdited fires only for the operator, not for setText. For example, the second digit typed
    // into a 2-digit day field moves focus to the month.
    connect(e, &QLineEdit::textEdited, this, [this, e](const QString& texto) {
      DadosModificados(true);
      // Day and month move on when full; the year stays for the operator to leave.
      if (e != ParcelasC && e != ParcelasCon && e != PD_a && e != PP_a &&
          texto.size() == e->maxLength())
        focusNextChild();
    });
  }
  // The date is checked as one group of three fields, only when the year field finishes editing.
  connect(PD_a, &QLineEdit::editingFinished, this, [this] { VerificaDataCampos(PD_d, PD_m, PD_a); });
  connect(PP_a, &QLineEdit::editingFinished, this, [this] { VerificaDataCampos(PP_d, PP_m, PP_a); });
  // Watches focus across the whole application; the last condition leaves mouse clicks alone and
  // lets keyboard entry land on the first box.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* antes, QWidget* agora) {
    // Entering the pages from another control of this form; a click lands where it was aimed.
    if (Dentro(agora, PageControlTrans) && !Dentro(antes, PageControlTrans) && Dentro(antes, this) &&
        QApplication::mouseButtons() == Qt::NoButton)
      PageControlTransEnter();
  });
}

TFormPadraoCfgTransHab::~TFormPadraoCfgTransHab() { CfgForms::DesligaFormulario(this); }

// The box's place in Caixas_ is its index in CaixasSalvas_.
QCheckBox* TFormPadraoCfgTransHab::Caixa(QWidget* pai, const char* nome, const char* legenda) {
  auto* c = new QCheckBox(legenda, pai);
  c->setObjectName(nome);
  Caixas_.push_back(c);
  return c;
}

QLineEdit* TFormPadraoCfgTransHab::CampoNumerico(QWidget* pai, const char* nome, int tamanho) {
  auto* e = new QLineEdit(pai);
  e->setObjectName(nome);
  e->setMaxLength(tamanho);
  // Digits only, typed or pasted.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
  // The width fits one digit more than the limit, plus 12 pixels; a 2-digit field is sized for
  // "000".
  e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(tamanho + 1, '0')) + 12);
  e->setAlignment(Qt::AlignCenter);
  Campos_.push_back(e);
  return e;
}

// "Número Parcelas" and its 2-digit field under the page's boxes.
void TFormPadraoCfgTransHab::LinhaParcelas(QVBoxLayout* pagina, const char* nomeRotulo, QLabel*& rotulo,
                                           const char* nomeCampo, QLineEdit*& campo) {
  // The layout must already be set on its page, since the label and field take the page as their
  // parent.
  QWidget* p = pagina->parentWidget();
  rotulo = new QLabel("Número Parcelas", p);
  rotulo->setObjectName(nomeRotulo);
  campo = CampoNumerico(p, nomeCampo, 2);
  rotulo->setBuddy(campo);
  auto* linha = new QHBoxLayout;
  linha->addWidget(rotulo);
  linha->addWidget(campo);
  linha->addStretch(1);
  pagina->addSpacing(6);
  pagina->addLayout(linha);
  // The trailing stretch keeps the page's controls packed at the top.
  pagina->addStretch(1);
}

QWidget* TFormPadraoCfgTransHab::PaginaCredito() {
  auto* p = new QWidget(PageControlTrans);
  p->setObjectName("TabSheetCredito");
  auto* v = new QVBoxLayout(p);
  CheckBoxAVistaC = Caixa(p, "CheckBoxAVistaC", "À Vista");
  CheckBoxParcSemJurosC =
      Caixa(p, "CheckBoxParcSemJurosC", "Parcelada com juros do estabelecimento (Sem juros)");
  CheckBoxParcJurosAdmC =
      Caixa(p, "CheckBoxParcJurosAdmC", "Parcelado com juros da administradora do cartão");
  CheckBoxCancelamentoC = Caixa(p, "CheckBoxCancelamentoC", "Cancelamento");
  for (QCheckBox* c : {CheckBoxAVistaC, CheckBoxParcSemJurosC, CheckBoxParcJurosAdmC, CheckBoxCancelamentoC})
    v->addWidget(c);
  LinhaParcelas(v, "LabelParcelasC", LabelParcelasC, "ParcelasC", ParcelasC);
  return p;
}

// The day, month and year fields sit straight on the page (the enabling walk sees them).
QLayout* TFormPadraoCfgTransHab::LinhaData(QWidget* pagina, const char* prefixo, QLineEdit*& d,
                                           QLineEdit*& m, QLineEdit*& a) {
  auto* h = new QHBoxLayout;
  h->setSpacing(3);
  const QString p = prefixo;
  // Names such as "PD_d", "PD_m" and "PD_a" come from the prefix plus one letter.
  d = CampoNumerico(pagina, (p + "d").toLatin1().constData(), 2);
  m = CampoNumerico(pagina, (p + "m").toLatin1().constData(), 2);
  a = CampoNumerico(pagina, (p + "a").toLatin1().constData(), 4);
  h->addWidget(d);
  // Puts a slash before the month and before the year; the slashes go into LabelsDatas so they are
  // enabled along with the date fields.
  for (QLineEdit* campo : {m, a}) {
    auto* barra = new QLabel("/", pagina);
    LabelsDatas.push_back(barra);
    h->addWidget(barra);
    h->addWidget(campo);
  }
  for (QLineEdit* campo : {d, m, a}) campo->setToolTip("ddmmaaaa");
  h->addStretch(1);
  return h;
}

QWidget* TFormPadraoCfgTransHab::PaginaDebito() {
  auto* p = new QWidget(PageControlTrans);
  p->setObjectName("TabSheetDebito");
  auto* g = new QGridLayout(p);
  CheckBoxAVistaD = Caixa(p, "CheckBoxAVistaD", "À Vista");
  CheckBoxCDC = Caixa(p, "CheckBoxCDC", "CDC");
  CheckBoxCancelamentoD = Caixa(p, "CheckBoxCancelamentoD", "Cancelamento");
  CheckBoxPreDatada = Caixa(p, "CheckBoxPreDatada", "Pré Datada");
  // Grid rows: 0 to 3 hold the boxes across both columns, 4 is a 6-pixel gap, 5 and 6 hold the two
  // dates, and 7 takes the stretch.
  int r = 0;
  for (QCheckBox* c : {CheckBoxAVistaD, CheckBoxCDC, CheckBoxCancelamentoD, CheckBoxPreDatada})
    g->addWidget(c, r++, 0, 1, 2);
  g->setRowMinimumHeight(r++, 6);
  // Each entry ties a caption and name prefix to the addresses of the three members LinhaData
  // fills.
  const struct {
    const char* legenda;
    const char* prefixo;
    QLineEdit** campos[3];
  } datas[] = {{"Data Limite PreDatado", "PD_", {&PD_d, &PD_m, &PD_a}},
               {"Data Limite da Primeira Parcela", "PP_", {&PP_d, &PP_m, &PP_a}}};
  for (const auto& data : datas) {
    auto* rotulo = new QLabel(data.legenda, p);
    LabelsDatas.push_back(rotulo);
    g->addWidget(rotulo, r, 0);
    g->addLayout(LinhaData(p, data.prefixo, *data.campos[0], *data.campos[1], *data.campos[2]), r++, 1);
    rotulo->setBuddy(*data.campos[0]);
  }
  g->setRowStretch(r, 1);
  g->setColumnStretch(1, 1);
  return p;
}

QWidget* TFormPadraoCfgTransHab::PaginaConvenio() {
  auto* p = new QWidget(PageControlTrans);
  p->setObjectName("TabSheetConvenio");
  auto* v = new QVBoxLayout(p);
  CheckBoxAVistaCon = Caixa(p, "CheckBoxAVistaCon", "À Vista");
  CheckBoxParcSemJurosCon =
      Caixa(p, "CheckBoxParcSemJurosCon", "Parcelada com juros do estabelecimento (Sem juros)");
  CheckBoxCancelamentoCon = Caixa(p, "CheckBoxCancelamentoCon", "Cancelamento");
  for (QCheckBox* c : {CheckBoxAVistaCon, CheckBoxParcSemJurosCon, CheckBoxCancelamentoCon})
    v->addWidget(c);
  LinhaParcelas(v, "LabelParcelasCon", LabelParcelasCon, "ParcelasCon", ParcelasCon);
  return p;
}

// ---- rules -----------------------------------------------------------------------------------

void TFormPadraoCfgTransHab::HabilitaCampos() {
  // Habilita gets the four ruling boxes' states, in this order, and says which field groups may be
  // on.
  const Habilitacao h = Habilita({CheckBoxParcSemJurosC->isChecked(), CheckBoxParcJurosAdmC->isChecked(),
                                  CheckBoxParcSemJurosCon->isChecked(), CheckBoxPreDatada->isChecked()});
  // A box the enabling walk or the host mode switched off keeps its fields off too.
  const bool credito = h.parcelasC && CheckBoxParcSemJurosC->isEnabled();
  ParcelasC->setEnabled(credito);
  LabelParcelasC->setEnabled(credito);
  const bool convenio = h.parcelasCon && CheckBoxParcSemJurosCon->isEnabled();
  ParcelasCon->setEnabled(convenio);
  LabelParcelasCon->setEnabled(convenio);
  const bool datas = h.datas && CheckBoxPreDatada->isEnabled();
  // All six date fields share one flag, and so do the date captions and slashes.
  for (QLineEdit* e : {PD_d, PD_m, PD_a, PP_d, PP_m, PP_a}) e->setEnabled(datas);
  for (QLabel* l : LabelsDatas) l->setEnabled(datas);
}

bool TFormPadraoCfgTransHab::VerificaDataCampos(QLineEdit* dia, QLineEdit* mes, QLineEdit* ano) {
  // A box takes the focus from the year field, which finishes its editing once more.
  if (VerificandoData_) return true;
  // The two, two and four digits are joined into one text for FormaData.
  const ResultadoData r = FormaData((dia->text() + mes->text() + ano->text()).toStdString());
  // An empty date is accepted just as a valid one is.
  if (r.erro == ErroData::Nenhum || r.erro == ErroData::Vazia) return true;
  VerificandoData_ = true;
  forms::MostraMensagem(kTituloErroData, TextoErroData(r.erro), forms::Icone::Erro);
  VerificandoData_ = false;
  // Focus returns to the day field with its text selected, ready to be retyped.
  dia->setFocus();
  dia->selectAll();
  return false;
}

void TFormPadraoCfgTransHab::PageControlTransEnter() {
  // In read-only mode the focus is left where it arrived.
  if (ModoHost() == kModoSomenteLeitura) return;
  if (!VerificaComboBoxEmpresa(ComboBoxEmpresa->currentText())) return;
  // With a single tab in the bar, focus skips the pages and goes to Retornar.
  if (TabSetTrans->count() == 1) {
    BitBtnRetornar->setFocus();
    return;
  }
  // Takes the first check box found under the current page; a page without one leaves the focus
  // alone.
  if (QCheckBox* primeira = PageControlTrans->currentWidget()->findChild<QCheckBox*>())
    primeira->setFocus();
}

bool TFormPadraoCfgTransHab::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* campo = qobject_cast<QLineEdit*>(watched);
    // Only the fields made by CampoNumerico are screened here.
    if (campo != nullptr && std::find(Campos_.begin(), Campos_.end(), campo) != Campos_.end()) {
      const QString t = static_cast<QKeyEvent*>(event)->text();
      // Control characters and DEL pass untouched, so editing keys keep working.
      if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() != 127) {
        // Any non-ASCII character reaches Lib::SomenteNumeros as '\x80'; a NUL coming back means
        // the key is swallowed.
        char Key = t[0].unicode() < 128 ? static_cast<char>(t[0].unicode()) : '\x80';
        Lib::SomenteNumeros(Key);
        if (Key == '\0') return true;
      }
      // Every other key press on these fields goes on without the base filter.
      return false;
    }
  }
  return TFormPadraoCfgEstab::eventFilter(watched, event);
}

// ---- the four buttons ------------------------------------------------------------------------

void TFormPadraoCfgTransHab::FormShow() {
  // The snapshot is taken after HabilitaCampos, so Cancel returns to the form exactly as first
  // shown.
  TFormPadraoCfgEstab::FormShow();
  TabSetTrans->setCurrentIndex(0);
  PageControlTrans->setCurrentIndex(0);
  HabilitaCampos();
  GuardaEscolhas();
  DadosModificados(false);
}

void TFormPadraoCfgTransHab::ComboBoxEmpresaChange() {
  TFormPadraoCfgEstab::ComboBoxEmpresaChange();
  HabilitaCampos();
}

bool TFormPadraoCfgTransHab::ComboBoxEmpresaKeyDown(int Key, Qt::KeyboardModifiers Shift) {
  // The base step first: it releases Insert after every key.
  const bool engolida = TFormPadraoCfgEstab::ComboBoxEmpresaKeyDown(Key, Shift);
  return CfgForms::LimpaEmpresa(ComboBoxEmpresa, Key, Shift) || engolida;
}

void TFormPadraoCfgTransHab::WmAfterShow() {
  TFormPadraoCfgEstab::WmAfterShow();
  HabilitaCampos();
}

void TFormPadraoCfgTransHab::BitBtnSalvarClick() {
  TFormPadraoCfgEstab::BitBtnSalvarClick();
  // A new snapshot after saving makes Cancel go back to what was just saved.
  GuardaEscolhas();
  DadosModificados(false);
}

void TFormPadraoCfgTransHab::BitBtnCancelarClick() {
  TFormPadraoCfgEstab::BitBtnCancelarClick();
  RestauraEscolhas();
  DadosModificados(false);
}

void TFormPadraoCfgTransHab::GuardaEscolhas() {
  // One entry per box and per field, in the order of Caixas_ and Campos_.
  CaixasSalvas_.clear();
  for (QCheckBox* c : Caixas_) CaixasSalvas_.push_back(c->isChecked());
  CamposSalvos_.clear();
  for (QLineEdit* e : Campos_) CamposSalvos_.push_back(e->text());
}

void TFormPadraoCfgTransHab::RestauraEscolhas() {
  // Bounded by both vectors; with no snapshot taken yet, nothing is restored.
  for (size_t i = 0; i < Caixas_.size() && i < CaixasSalvas_.size(); ++i)
    Caixas_[i]->setChecked(CaixasSalvas_[i]);
  for (size_t i = 0; i < Campos_.size() && i < CamposSalvos_.size(); ++i)
    Campos_[i]->setText(CamposSalvos_[i]);
  // Needed even though toggled re-runs it, because a box restored to its current state sends no
  // toggled and restored texts send no signal here.
  HabilitaCampos();
}
