/*
 * The frame shared by the establishment screens: a page whose tab bar is hidden, holding a company
 * box, an empty data layout that derived screens fill, and four buttons, together with all company
 * selection. Text typed in the box is filtered in eventFilter, then textEdited and activated run
 * ComboBoxEmpresaChange, which goes through SelecionaEmpresa: a partial code reloads the box items
 * with matches and opens the completion list, while a full or listed code is checked against the
 * registry and enables the page. Preenchendo_ keeps programmatic text and list changes from
 * starting a selection. Actions end by queueing WmAfterShow, which reapplies the host mode read
 * into BufferModo_ during construction.
 */
#include "config-package/plugin/uFormPadraoCfgEstab.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <cstring>
#include <functional>

#include "config-package/plugin/dados_empresa.h"
#include "config-package/plugin/estabelecimento.h"
#include "config-package/plugin/eventlog.h"
#include "config-package/plugin/info.h"
#include "config-package/util/lib.h"
#include "forms/cursor.h"
#include "forms/mensagens.h"

// -1 means not yet known; the first selection sets 1 when the box's first item is "Todas" and 0
// otherwise. It is global, so all forms share it, and every constructor resets it.
int vEmpTODAS = -1;

namespace {

constexpr char kTitulo[] = "Configurador KAP";
const QString kTodas = QStringLiteral("TODAS");
// The one company of a single-company install, and the fallback for a missing or refused code.
const QString kEmpresaPadrao = QStringLiteral("00000000");

// The company box: a combo box that tells the form when its own drop-down list closes.
class CaixaEmpresa : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Runs after the drop-down list has closed; Desliga clears it before teardown.
  std::function<void()> aoFechar;
  void hidePopup() override {
    QComboBox::hidePopup();
    if (aoFechar) aoFechar();
  }
};

// Any letter case of "TODAS" matches.
bool EhTodas(const QString& texto) { return texto.compare(kTodas, Qt::CaseInsensitive) == 0; }

QStringList ParaQt(const std::vector<std::string>& lista) {
  QStringList r;
  for (const auto& s : lista) r << QString::fromStdString(s);
  return r;
}

// Focus moves that are a control's own entering or leaving, not a popup or another window
// taking the keyboard for a while.
bool MudancaDeControle(const QFocusEvent* e) {
  return e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason;
}

}  // namespace

char TFormPadraoCfgEstab::CaractereDigitado(const QKeyEvent* e) {
  // Commands (Ctrl combinations, Delete, Tab) type nothing: only characters and the control keys
  // an edit takes as typing (Backspace, line feed, Enter, Escape) reach the key filters.
  if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return 0;
  const QString t = e->text();
  if (t.size() != 1) return 0;
  const char16_t c = t.at(0).unicode();
  if (c > 127) return static_cast<char>(0x80);  // refused by every filter
  const bool controle = c == '\b' || c == '\n' || c == '\r' || c == 27;
  // Tab (9) and Delete (127) give 0, while Backspace, line feed, Enter and Escape come through as
  // their own codes.
  if ((c < 32 && !controle) || c == 127) return 0;
  return static_cast<char>(c);
}

TFormPadraoCfgEstab::TFormPadraoCfgEstab(QWidget* parent) : QWidget(parent) {
  // The widgets must exist before the handlers and the host callback run.
  MontaTela();
  // FormCreate
  EvtLog_ = std::make_unique<TEvtLog>(QCoreApplication::applicationName().toStdString(),
                                      QCoreApplication::applicationFilePath().toStdString());
  Codigo_ = kEmpresaPadrao;
  // The buffer starts as '0' followed by zeros, so ModoHost gives 0 when the host writes nothing;
  // the last byte is forced to zero after the callback so the text stays terminated whatever the
  // host wrote.
  BufferModo_.fill('\0');
  BufferModo_[0] = '0';
  Info::CallBack(0, notif::kModo, BufferModo_.data());  // the host may write its mode here
  BufferModo_.back() = '\0';
  vEmpTODAS = -1;
}

TFormPadraoCfgEstab::~TFormPadraoCfgEstab() {
  // Lista_ has this form as its parent; it is deleted here so it is gone before the QWidget
  // teardown starts.
  Desliga();
  delete Lista_;
  Lista_ = nullptr;
}

void TFormPadraoCfgEstab::Desliga() {
  // The widget teardown that follows hides children and moves the focus; no handler of a form
  // that is half gone may answer.
  static_cast<CaixaEmpresa*>(ComboBoxEmpresa)->aoFechar = nullptr;
  QList<QObject*> objetos = findChildren<QObject*>();
  // The completion popup is a window of its own and is not found among this form's children, so it
  // is added by hand.
  if (Lista_) objetos << Lista_->popup();
  for (QObject* o : objetos) {
    o->removeEventFilter(this);
    // Removes every connection from o to a slot or lambda that has this form as receiver or
    // context.
    o->disconnect(this);
  }
}

void TFormPadraoCfgEstab::MontaTela() {
  setObjectName(QStringLiteral("FormPadraoCfgEstab"));
  setWindowTitle(QString::fromUtf8(kTitulo));
  setMinimumSize(560, 320);

  auto* raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(0, 0, 0, 0);
  PageControlEstab = new QTabWidget(this);
  PageControlEstab->setObjectName(QStringLiteral("PageControlEstab"));
  PageControlEstab->setDocumentMode(false);
  // Its tabs are never shown: a page control that took the focus would hand it to the hidden
  // tab bar, and Tab from the last button would go nowhere.
  PageControlEstab->setFocusPolicy(Qt::NoFocus);
  raiz->addWidget(PageControlEstab);

  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  PageControlEstab->addTab(TabSheet1, QString());

  auto* pagina = new QVBoxLayout(TabSheet1);
  pagina->setContentsMargins(16, 14, 16, 12);
  pagina->setSpacing(12);

  auto* linhaEmpresa = new QHBoxLayout;
  Label2 = new QLabel(QStringLiteral("Empresa"), TabSheet1);
  Label2->setObjectName(QStringLiteral("Label2"));
  auto* caixa = new CaixaEmpresa(TabSheet1);
  ComboBoxEmpresa = caixa;
  ComboBoxEmpresa->setObjectName(QStringLiteral("ComboBoxEmpresa"));
  ComboBoxEmpresa->setEditable(true);
  ComboBoxEmpresa->setCompleter(nullptr);  // no auto-completion: the form filters the list itself
  ComboBoxEmpresa->setInsertPolicy(QComboBox::NoInsert);
  // Eight characters of letters and digits at most; pasting is blocked in eventFilter and
  // ComboBoxEmpresaKeyDown.
  ComboBoxEmpresa->lineEdit()->setMaxLength(8);
  ComboBoxEmpresa->lineEdit()->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9]*")), ComboBoxEmpresa));
  ComboBoxEmpresa->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);  // no pasting
  ComboBoxEmpresa->setToolTip(QStringLiteral("Digite ou Selecione a empresa."));
  ComboBoxEmpresa->setMinimumContentsLength(12);
  Label2->setBuddy(ComboBoxEmpresa);
  linhaEmpresa->addWidget(Label2);
  linhaEmpresa->addWidget(ComboBoxEmpresa);
  linhaEmpresa->addStretch(1);
  pagina->addLayout(linhaEmpresa);

  auto* separador = new QFrame(TabSheet1);
  separador->setFrameShape(QFrame::HLine);
  separador->setFrameShadow(QFrame::Sunken);
  pagina->addWidget(separador);

  // Derived screens add their fields here; its stretch factor of 1 gives it the spare height.
  LayoutDados = new QVBoxLayout;
  pagina->addLayout(LayoutDados, 1);

  auto* botoes = new QHBoxLayout;
  botoes->addStretch(1);
  auto botao = [&](QPushButton*& b, const char* nome, const char* texto, QStyle::StandardPixmap icone) {
    b = new QPushButton(style()->standardIcon(icone), QString::fromUtf8(texto), TabSheet1);
    b->setObjectName(QString::fromUtf8(nome));
    b->setMinimumWidth(96);
    b->setAutoDefault(false);
    botoes->addWidget(b);
  };
  botao(BitBtnSalvar, "BitBtnSalvar", "&Salvar", QStyle::SP_DialogSaveButton);
  botao(BitBtnCancelar, "BitBtnCancelar", "&Cancelar", QStyle::SP_DialogCancelButton);
  botao(BitBtnExcluir, "BitBtnExcluir", "&Excluir", QStyle::SP_TrashIcon);
  botao(BitBtnRetornar, "BitBtnRetornar", "&Retornar", QStyle::SP_ArrowBack);
  pagina->addLayout(botoes);

  // The filter-as-you-type list: a completer over the box's own items that leaves the keyboard
  // in the box while it shows.
  Lista_ = new QCompleter(ComboBoxEmpresa->model(), this);
  // The popup shows every row of the model it shares with the box, so narrowing the list means
  // replacing the box's items, as SelecionaEmpresa does.
  Lista_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  Lista_->setCaseSensitivity(Qt::CaseInsensitive);
  Lista_->setWidget(ComboBoxEmpresa->lineEdit());
  Lista_->popup()->setObjectName(QStringLiteral("ListaEmpresas"));
  Lista_->popup()->installEventFilter(this);
  // A pick from the completion list becomes the box text and is selected at once.
  connect(Lista_, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& texto) {
    PoeTextoComCursorNoFim(texto);
    ComboBoxEmpresaChange();
  });

  caixa->aoFechar = [this] { ComboBoxEmpresaCloseUp(); };
  ComboBoxEmpresa->installEventFilter(this);
  // Both connections ignore changes made inside CarregaListaEmpresas and PoeTextoComCursorNoFim.
  connect(ComboBoxEmpresa->lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (!Preenchendo_) ComboBoxEmpresaChange();
  });
  connect(ComboBoxEmpresa, qOverload<int>(&QComboBox::activated), this, [this] {
    if (!Preenchendo_) ComboBoxEmpresaChange();
  });

  connect(BitBtnSalvar, &QPushButton::clicked, this, [this] { BitBtnSalvarClick(); });
  connect(BitBtnCancelar, &QPushButton::clicked, this, [this] { BitBtnCancelarClick(); });
  connect(BitBtnExcluir, &QPushButton::clicked, this, [this] { BitBtnExcluirClick(); });
  connect(BitBtnRetornar, &QPushButton::clicked, this, [this] { BitBtnRetornarClick(); });
}

// Only the first byte counts: '3' gives 3, and any non-digit gives 0.
int TFormPadraoCfgEstab::ModoHost() const {
  const char c = BufferModo_[0];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

void TFormPadraoCfgEstab::Notifica(int Codigo, const QString& Dados) {
  Info::Notifica(Codigo, Dados.toStdString());
}

// ---- show ---------------------------------------------------------------------------------------

void TFormPadraoCfgEstab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only a show asked for by code reloads the screen; the window system showing it again, as after
  // a minimize, does not.
  if (!event->spontaneous()) FormShow();
}

void TFormPadraoCfgEstab::FormShow() {
  Raiz_ = Lib::LerRaizPathZorev(Info::NomeExecutavel());
  MultiEmpresa_ = Lib::ZorevMultiEmpresa(Raiz_);
  ComboBoxEmpresa->setEnabled(true);
  {
    forms::CursorEspera espera;
    Notifica(notif::kEmpresaAtual, Codigo_);
    // A stored code that is not eight characters once trimmed falls back to the default: "123"
    // becomes "00000000".
    if (Codigo_.trimmed().size() != 8) Codigo_ = kEmpresaPadrao;
    PageControlEstab->tabBar()->hide();
    PageControlEstab->setCurrentIndex(0);
    QStringList lista;
    if (MultiEmpresa_) {
      std::vector<std::string> empresas;
      Lib::LerEmpresas(Raiz_, empresas);
      lista = ParaQt(empresas);
      // A code the company list no longer holds falls back to the first company.
      if (!lista.contains(Codigo_) && !lista.isEmpty()) Codigo_ = lista.first();
    } else {
      lista << kEmpresaPadrao;
    }
    CarregaListaEmpresas(lista);
    // The text goes in without a selection; the derived FormShow runs the change that loads the
    // page.
    if (!lista.isEmpty()) PoeTextoComCursorNoFim(Codigo_);
    Notifica(notif::kMostrada, QString());
    if (ComboBoxEmpresa->isVisible()) ComboBoxEmpresa->setFocus();
  }
  // Queued after the wait cursor's scope ends, so the host mode is applied once this show has
  // finished.
  PostaAfterShow();
}

// ---- company selection --------------------------------------------------------------------------

QStringList TFormPadraoCfgEstab::ListaCompleta() const {
  // Reads the companies from disk on every call.
  QStringList lista;
  if (MultiEmpresa_) {
    std::vector<std::string> empresas;
    Lib::LerEmpresas(Raiz_, empresas);
    lista = ParaQt(empresas);
  } else {
    lista << kEmpresaPadrao;
  }
  if (vEmpTODAS == 1) lista.prepend(QStringLiteral("Todas"));
  return lista;
}

bool TFormPadraoCfgEstab::VerificaComboBoxEmpresa(const QString& Codigo) const {
  for (int i = 0; i < ComboBoxEmpresa->count(); ++i) {
    if (ComboBoxEmpresa->itemText(i).compare(Codigo, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

void TFormPadraoCfgEstab::CarregaListaEmpresas(const QStringList& lista) {
  const bool antes = Preenchendo_;
  // The previous flag is restored rather than cleared, so a nested call leaves the caller's guard
  // in place.
  Preenchendo_ = true;
  ComboBoxEmpresa->clear();
  ComboBoxEmpresa->addItems(lista);
  // No item stays selected; callers put the text back with PoeTextoComCursorNoFim.
  ComboBoxEmpresa->setCurrentIndex(-1);
  Preenchendo_ = antes;
}

void TFormPadraoCfgEstab::PoeTextoComCursorNoFim(const QString& texto) {
  const bool antes = Preenchendo_;
  Preenchendo_ = true;
  ComboBoxEmpresa->setEditText(texto);
  // The cursor goes to the end with nothing selected, so typing continues after the text.
  ComboBoxEmpresa->lineEdit()->end(false);
  Preenchendo_ = antes;
}

void TFormPadraoCfgEstab::AbreLista() {
  // A hidden box or an empty item list opens no popup.
  if (!ComboBoxEmpresa->isVisible() || ComboBoxEmpresa->count() == 0) return;
  Lista_->complete();
}

void TFormPadraoCfgEstab::FechaLista() {
  Lista_->popup()->hide();
  if (ComboBoxEmpresa->view()->isVisible()) ComboBoxEmpresa->hidePopup();
}

void TFormPadraoCfgEstab::ComboBoxEmpresaChange() { SelecionaEmpresa(0); }

// profundidade limits the fallback to the default company to one retry, so an unregistered default
// cannot recurse.
void TFormPadraoCfgEstab::SelecionaEmpresa(int profundidade) {
  const QString texto = ComboBoxEmpresa->currentText();
  Digitado_ = texto;
  if (vEmpTODAS == -1) {
    // Decided only once, from the items present at the first selection.
    vEmpTODAS = ComboBoxEmpresa->count() > 0 && EhTodas(ComboBoxEmpresa->itemText(0)) ? 1 : 0;
  }

  // A partial code is shorter than eight characters, matches no item in any letter case and is not
  // "Todas"; anything else is checked as a company code.
  if (texto.size() < 8 && !VerificaComboBoxEmpresa(texto) && !EhTodas(texto)) {
    // Part of a code: the list shows the companies that begin with it.
    if (!texto.isEmpty()) {
      const int antes = ComboBoxEmpresa->count();
      std::vector<std::string> completa;
      for (const QString& e : ListaCompleta()) completa.push_back(e.toStdString());
      CarregaListaEmpresas(ParaQt(kap::FiltraEmpresas(completa, texto.toStdString())));
      // When the item count changes the popup is closed, so AbreLista opens it again over the new
      // items.
      if (ComboBoxEmpresa->count() != antes) FechaLista();
    } else {
      FechaLista();
      CarregaListaEmpresas(ListaCompleta());
    }
    PoeTextoComCursorNoFim(texto);
    AbreLista();
    // The page stays disabled while only part of a code is in the box.
    Habilitar(false, PageControlEstab);
  } else {
    const bool registrada = Lib::ExisteEmpresa(Raiz_, texto.toStdString());
    // "Todas" passes only when the list has it as its first entry.
    if (!registrada && !(EhTodas(texto) && vEmpTODAS == 1)) {
      forms::MostraMensagem(kTitulo, "Código de empresa não está cadastrado.", forms::Icone::Erro);
      Codigo_ = kEmpresaPadrao;
      Notifica(notif::kEmpresaAtual, Codigo_);
      PoeTextoComCursorNoFim(Codigo_);
      if (profundidade == 0) {
        // Retries once with the default code already in the box.
        SelecionaEmpresa(1);
      } else {
        // Not even the default company is registered: stop here with the page disabled.
        Habilitar(false, PageControlEstab);
        PostaAfterShow();
      }
      return;
    }
    FechaLista();
    CarregaListaEmpresas(ListaCompleta());
    // The match is exact and case-sensitive: a code typed in another case keeps its own text with
    // no item selected.
    const int indice = ComboBoxEmpresa->findText(texto, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (indice >= 0) {
      const bool antes = Preenchendo_;
      Preenchendo_ = true;
      ComboBoxEmpresa->setCurrentIndex(indice);
      Preenchendo_ = antes;
    }
    PoeTextoComCursorNoFim(texto);
    Habilitar(true, PageControlEstab);
    Notifica(notif::kEmpresaEscolhida, texto);
  }
  // Codigo_ keeps at most eight characters of what was accepted or typed.
  Codigo_ = texto.left(8);
  PostaAfterShow();
}

void TFormPadraoCfgEstab::ComboBoxEmpresaCloseUp() {
  // With nothing typed, the current box text is the one checked.
  if (Digitado_.trimmed().isEmpty()) Digitado_ = ComboBoxEmpresa->currentText();
  if (!Lib::ExisteEmpresa(Raiz_, Digitado_.toStdString()) && !EhTodas(Digitado_)) {
    // Puts back the typed text unless it names a registered company or "Todas".
    PoeTextoComCursorNoFim(Digitado_);
  }
}

void TFormPadraoCfgEstab::ComboBoxEmpresaEnter() {}

void TFormPadraoCfgEstab::ComboBoxEmpresaExit() {
  const QString texto = ComboBoxEmpresa->currentText().trimmed();
  // "Todas" leaves the box as it is.
  if (EhTodas(texto)) return;
  if (texto.size() != 8) {
    bool naLista = false;
    for (int i = 0; i < ComboBoxEmpresa->count(); ++i) {
      naLista = naLista || ComboBoxEmpresa->itemText(i).toLower() == texto.toLower();
    }
    // A box being hidden, as during teardown, shows no warning.
    if (!naLista && ComboBoxEmpresa->isVisible()) {
      forms::MostraMensagem(kTitulo, "Código da Empresa não contém 8 dígitos.", forms::Icone::Aviso);
      PoeTextoComCursorNoFim(QString());
      // A key that left the box brings the keyboard back to it once the focus move under way
      // has ended; a click elsewhere (Retornar) is the operator's own choice.
      auto voltaParaCaixa = [this] {
        if (ComboBoxEmpresa->isVisible() && ComboBoxEmpresa->isEnabled()) ComboBoxEmpresa->setFocus();
      };
      if (MotivoSaida_ != Qt::MouseFocusReason) {
        QMetaObject::invokeMethod(this, voltaParaCaixa, Qt::QueuedConnection);
      }
    }
  } else if (!Lib::ExisteEmpresa(Raiz_, texto.toStdString())) {
    PoeTextoComCursorNoFim(QString());
    Codigo_.clear();
  }
}

bool TFormPadraoCfgEstab::ComboBoxEmpresaKeyDown(int Key, Qt::KeyboardModifiers Shift) {
  bool engolida = false;
  // F4 empties the box and opens the full drop-down list; Ctrl+V only empties it.
  if (Key == Qt::Key_F4) {
    PoeTextoComCursorNoFim(QString());
    ComboBoxEmpresa->showPopup();
    engolida = true;
  } else if ((Shift & Qt::ControlModifier) && Key == Qt::Key_V) {
    PoeTextoComCursorNoFim(QString());  // no pasting into the company box
    engolida = true;
  }
  // The original released Insert after every key so the box never stays in overwrite mode.
  QCoreApplication::postEvent(ComboBoxEmpresa->lineEdit(),
                              new QKeyEvent(QEvent::KeyRelease, Qt::Key_Insert, Qt::NoModifier));
  return engolida;
}

void TFormPadraoCfgEstab::ComboBoxEmpresaKeyPress(char& Key) {
  // SomenteLetrasNumeros zeroes a refused character.
  Lib::SomenteLetrasNumeros(Key);
  // A single-company install or fixed-company mode refuses every typed key, Backspace included, so
  // the code cannot be changed by typing.
  if (!MultiEmpresa_ || ModoHost() == kModoEmpresaFixa) Key = 0;
}

// ---- enabling -----------------------------------------------------------------------------------

namespace {

bool SempreHabilitado(const QWidget* w) {
  // Item views and tab bars stay enabled whatever the page state is.
  return qobject_cast<const QAbstractItemView*>(w) != nullptr || qobject_cast<const QTabBar*>(w) != nullptr;
}

void CorGrupo(QGroupBox* grupo, bool habilitado) {
  QPalette p = grupo->palette();
  // An enabled group title is forced to black; a disabled one takes the palette's disabled text
  // color.
  p.setColor(QPalette::WindowText, habilitado ? QColor(Qt::black) : grupo->palette().color(QPalette::Disabled,
                                                                                            QPalette::WindowText));
  grupo->setPalette(p);
}

// The walk inside a group box: group boxes and panels to any depth, grids and tab sets always
// enabled, every other control takes the state.
void HabilitaGrupo(QWidget* conteiner, bool habilita) {
  for (QWidget* w : conteiner->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (auto* grupo = qobject_cast<QGroupBox*>(w)) {
      CorGrupo(grupo, habilita);
      HabilitaGrupo(grupo, habilita);
    } else if (SempreHabilitado(w)) {
      w->setEnabled(true);
    } else if (qobject_cast<QFrame*>(w) == nullptr && !w->children().isEmpty() &&
               w->metaObject() == &QWidget::staticMetaObject) {
      HabilitaGrupo(w, habilita);  // a plain panel
    } else {
      w->setEnabled(habilita);
    }
  }
}

}  // namespace

void TFormPadraoCfgEstab::Habilitar(bool Habilita, QTabWidget* PageControl) {
  // Read-only mode disables the page even when the caller asks for it to be enabled.
  if (ModoHost() == kModoSomenteLeitura) Habilita = false;
  for (int i = 0; i < PageControl->count(); ++i) {
    QWidget* pagina = PageControl->widget(i);
    for (QWidget* w : pagina->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // The company box is never disabled here; other combo boxes take the state.
      if (w == ComboBoxEmpresa) continue;
      if (qobject_cast<QComboBox*>(w)) {
        w->setEnabled(Habilita);
      } else if (SempreHabilitado(w)) {
        w->setEnabled(true);
      } else if (auto* aninhado = qobject_cast<QTabWidget*>(w)) {
        Habilitar(Habilita, aninhado);
      } else if (auto* grupo = qobject_cast<QGroupBox*>(w)) {
        CorGrupo(grupo, Habilita);
        HabilitaGrupo(grupo, Habilita);
      } else {
        w->setEnabled(Habilita);
      }
    }
  }
  // A disabled page still lets the operator read the company label and leave through Retornar.
  if (!Habilita) {
    if (ComboBoxEmpresa->isEnabled()) Label2->setEnabled(true);
    BitBtnRetornar->setEnabled(true);
  }
}

void TFormPadraoCfgEstab::DesabilitaBotoes() {
  BitBtnSalvar->setEnabled(false);
  BitBtnCancelar->setEnabled(false);
}

void TFormPadraoCfgEstab::DadosModificados(bool Flag) {
  // true turns Salvar and Cancelar on and Excluir and the company box off; false does the reverse.
  Modificado_ = Flag;
  BitBtnSalvar->setEnabled(Flag);
  BitBtnCancelar->setEnabled(Flag);
  BitBtnExcluir->setEnabled(!Flag);
  ComboBoxEmpresa->setEnabled(!Flag);
}

// ---- the host mode after each action --------------------------------------------------------------

void TFormPadraoCfgEstab::PostaAfterShow() {
  // Queued, it runs after the current handler and the derived overrides have finished, so the host
  // mode has the last word on what is enabled.
  QMetaObject::invokeMethod(this, [this] { WmAfterShow(); }, Qt::QueuedConnection);
}

void TFormPadraoCfgEstab::WmAfterShow() {
  const int modo = ModoHost();
  // Fixed-company mode locks the box; read-only mode also locks the page and Excluir.
  if (modo == kModoEmpresaFixa) ComboBoxEmpresa->setEnabled(false);
  if (modo == kModoSomenteLeitura) {
    Habilitar(false, PageControlEstab);
    BitBtnExcluir->setEnabled(false);
  }
}

// ---- buttons --------------------------------------------------------------------------------------

void TFormPadraoCfgEstab::BitBtnSalvarClick() { PostaAfterShow(); }
void TFormPadraoCfgEstab::BitBtnCancelarClick() { PostaAfterShow(); }
void TFormPadraoCfgEstab::BitBtnExcluirClick() { PostaAfterShow(); }

void TFormPadraoCfgEstab::BitBtnRetornarClick() {
  // close() returns false when closeEvent ignored the request; the form then stays as it was.
  if (!close()) return;
  EvtLog_.reset();
  Notifica(notif::kFechada, QString());
}

void TFormPadraoCfgEstab::closeEvent(QCloseEvent* event) {
  // Retornar, the window's own close and the host's closing all ask before edits are lost;
  // Enter keeps them.
  if (Modificado_ && forms::MostraMensagem(kTitulo, "Deseja sair sem salvar as alterações ?", forms::Icone::Pergunta,
                                           forms::BotaoSim | forms::BotaoNao, forms::BotaoNao) != forms::BotaoSim) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

// ---- events ---------------------------------------------------------------------------------------

void TFormPadraoCfgEstab::keyPressEvent(QKeyEvent* event) {
  // Retornar is the Escape button, for an Escape no control of the screen took. An open list
  // (the drop-down, the completion list) is a window of its own: the Escape that closes it
  // never comes here, so it closes only the list.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Accepting the event keeps it from reaching the parent widgets.
    event->accept();
    if (BitBtnRetornar->isEnabled() && BitBtnRetornar->isVisible()) BitBtnRetornar->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TFormPadraoCfgEstab::eventFilter(QObject* watched, QEvent* event) {
  // The box is the focus widget and hands its keys to its edit itself; keys typed while the
  // filtered list shows reach the edit through the list.
  const bool daCaixa = watched == ComboBoxEmpresa;
  const bool daLista = watched == Lista_->popup();
  if ((daCaixa || daLista) && event->type() == QEvent::KeyPress) {
    auto* tecla = static_cast<QKeyEvent*>(event);
    // KeyDown runs first and may swallow the key itself.
    if (ComboBoxEmpresaKeyDown(tecla->key(), tecla->modifiers())) return true;
    // Matches the platform's paste shortcuts, not only Ctrl+V.
    if (tecla->matches(QKeySequence::Paste)) {
      PoeTextoComCursorNoFim(QString());
      return true;
    }
    char c = CaractereDigitado(tecla);
    if (c != 0) {
      ComboBoxEmpresaKeyPress(c);
      // A character the box refuses is swallowed before it reaches the edit.
      if (c == 0) return true;
    }
  }
  if (watched == ComboBoxEmpresa && event->type() == QEvent::FocusIn &&
      MudancaDeControle(static_cast<QFocusEvent*>(event))) {
    ComboBoxEmpresaEnter();
  }
  if (watched == ComboBoxEmpresa && event->type() == QEvent::FocusOut &&
      MudancaDeControle(static_cast<QFocusEvent*>(event))) {
    // The reason is kept only while ComboBoxEmpresaExit runs, where it tells a mouse click from a
    // key.
    MotivoSaida_ = static_cast<QFocusEvent*>(event)->reason();
    ComboBoxEmpresaExit();
    MotivoSaida_ = Qt::OtherFocusReason;
  }
  // Hiding the completion list is handled like closing the drop-down.
  if (daLista && event->type() == QEvent::Hide) ComboBoxEmpresaCloseUp();
  return QWidget::eventFilter(watched, event);
}
