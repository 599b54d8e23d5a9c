/*
 * The establishment page built on TFormPadraoCfgEstab: it adds two digit-only edits and two check
 * boxes to the base page's data layout, loads them from the KAP ini under Raiz() for the company
 * the base form selected, and on Save writes them back after checking for duplicates, blanks,
 * digits and terminal length. Each overridden handler first calls the base version, which queues
 * the host-mode pass, and then works on the fields. Any edit marks the screen modified through
 * DadosModificados, which locks the company box until a save or reload clears the flag. Deleting
 * removes whole company sections and logs each removal once it is confirmed.
 */
#include "config-package/plugin/uFormEstabelecimento_205208.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "config-package/plugin/estabelecimento.h"
#include "config-package/plugin/eventlog.h"
#include "config-package/plugin/info.h"
#include "config-package/util/dialogos.h"
#include "config-package/util/lib.h"
#include "config-package/util/zorev_ini.h"
#include "forms/mensagens.h"
#include "forms/registro_classes.h"

namespace {

constexpr char kTitulo[] = "Configurador KAP";
constexpr char kErroGravacao[] = "Erro ao gravar a configuração.";

// Compares the UTF-16 code unit, so only ASCII '0' to '9' count; digits of other scripts are
// dropped.
bool Digito(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// Whatever reached the field (typed, pasted, dropped), only decimal digits stay: zorkap sends
// both values to the host as digits.
void SoDigitos(QLineEdit* campo) {
  const QString texto = campo->text();
  QString limpo;
  // Every character removed before the cursor moves the cursor one place left: "12a3" with the
  // cursor at 4 becomes "123" with the cursor at 3, still at the end.
  int cursor = campo->cursorPosition();
  for (int i = 0; i < texto.size(); ++i) {
    if (Digito(texto.at(i))) {
      limpo += texto.at(i);
    } else if (i < campo->cursorPosition()) {
      --cursor;
    }
  }
  // The text is reset only when something was removed, so a plain digit edit keeps the edit's own
  // state untouched.
  if (limpo != texto) {
    campo->setText(limpo);
    campo->setCursorPosition(cursor);
  }
}

// The kap functions take std::string lists.
std::vector<std::string> ParaStd(const QStringList& lista) {
  std::vector<std::string> r;
  for (const QString& s : lista) r.push_back(s.toStdString());
  return r;
}

// No is the default button, so Enter answers No; the result is true only for Sim.
bool Pergunta(const std::string& texto) {
  return forms::MostraMensagem(kTitulo, texto, forms::Icone::Pergunta, forms::BotaoSim | forms::BotaoNao,
                               forms::BotaoNao) == forms::BotaoSim;
}

}  // namespace

// The object name is the same class name RegistraClasse registers the factory under; the base
// constructor has already built TabSheet1 and LayoutDados, which MontaCampos fills.
TFormEstabelecimento_205208::TFormEstabelecimento_205208(QWidget* parent) : TFormPadraoCfgEstab(parent) {
  setObjectName(QString::fromUtf8(Info::kClasseEstabelecimento));
  MontaCampos();
}

// Disconnects here, before the base part and the child widgets go, so that the lambdas connected
// in MontaCampos cannot call into this half-destroyed object; the base destructor calls Desliga
// again.
TFormEstabelecimento_205208::~TFormEstabelecimento_205208() { Desliga(); }

bool TFormEstabelecimento_205208::RegistraClasse() {
  // Both an already-registered name and a failed registration show the same message and return
  // false.
  if (forms::ClasseRegistrada(Info::kClasseEstabelecimento) ||
      !forms::RegistraClasse(Info::kClasseEstabelecimento,
                             [](QWidget* pai) { return new TFormEstabelecimento_205208(pai); })) {
    forms::MostraMensagem("KAP", "ERRO E4", forms::Icone::Erro);
    return false;
  }
  return true;
}

void TFormEstabelecimento_205208::RemoveClasse() { forms::RemoveClasse(Info::kClasseEstabelecimento); }

void TFormEstabelecimento_205208::MontaCampos() {
  // Column 0 holds right-aligned labels, column 1 the fields, and the stretch on column 2 keeps
  // both packed to the left.
  auto* grade = new QGridLayout;
  grade->setHorizontalSpacing(12);
  grade->setVerticalSpacing(10);

  // A labelled edit on its row, as wide as its longest value in the widest characters.
  auto campo = [&](int linha, const char* legenda, const char* nomeLabel, const char* nome, int maximo) {
    auto* label = new QLabel(QString::fromUtf8(legenda), TabSheet1);
    label->setObjectName(QString::fromUtf8(nomeLabel));
    auto* edit = new QLineEdit(TabSheet1);
    edit->setObjectName(QString::fromUtf8(nome));
    edit->setMaxLength(maximo);
    // The width fits maximo copies of 'W' plus 16 pixels of frame, so a full field never scrolls:
    // with maximo 8 it is the advance of "WWWWWWWW" plus 16.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(maximo, QChar('W'))) + 16);
    label->setBuddy(edit);
    grade->addWidget(label, linha, 0, Qt::AlignRight);
    grade->addWidget(edit, linha, 1, Qt::AlignLeft);
    return edit;
  };
  EditCodigoEstab = campo(0, "Código de Estabelecimento:", "LabelCodigoEstab", "EditCodigoEstab", kap::kMaxCodigoEstab);
  EditTerminalLogico =
      campo(1, "Terminal Lógico", "LabelTerminalLogico", "EditTerminalLogico", kap::kTamTerminalLogico);

  CheckBox_local_atend = new QCheckBox(QStringLiteral("Coleta Local Atendimento"), TabSheet1);
  CheckBox_local_atend->setObjectName(QStringLiteral("CheckBox_local_atend"));
  CheckBox_telefone = new QCheckBox(QStringLiteral("Coleta Telefone"), TabSheet1);
  CheckBox_telefone->setObjectName(QStringLiteral("CheckBox_telefone"));

  grade->addWidget(CheckBox_local_atend, 2, 1);
  grade->addWidget(CheckBox_telefone, 3, 1);
  grade->setColumnStretch(2, 1);
  LayoutDados->addLayout(grade);
  LayoutDados->addStretch(1);

  // The keyboard goes from the company box through both edits and both boxes to Salvar.
  setTabOrder(ComboBoxEmpresa, EditCodigoEstab);
  setTabOrder(EditCodigoEstab, EditTerminalLogico);
  setTabOrder(EditTerminalLogico, CheckBox_local_atend);
  setTabOrder(CheckBox_local_atend, CheckBox_telefone);
  setTabOrder(CheckBox_telefone, BitBtnSalvar);

  // The event filter sends the keys of both edits through eventFilter and FiltraTecla; textEdited
  // fires only for the operator's own edits, so the setText calls in Mostra and SoDigitos never
  // mark the screen modified.
  for (QLineEdit* campo : {EditCodigoEstab, EditTerminalLogico}) {
    campo->installEventFilter(this);
    connect(campo, &QLineEdit::textEdited, this, [this, campo] {
      SoDigitos(campo);
      DadosModificados(true);
    });
  }
  // clicked, unlike toggled, is not emitted by setChecked, so loading values in Mostra leaves the
  // screen unmodified.
  connect(CheckBox_local_atend, &QCheckBox::clicked, this, [this] { DadosModificados(true); });
  connect(CheckBox_telefone, &QCheckBox::clicked, this, [this] { DadosModificados(true); });
}

// A disabled field keeps the focus where it was; the warning has already been shown.
void TFormEstabelecimento_205208::FocaSeHabilitado(QWidget* campo) {
  if (campo->isEnabled()) campo->setFocus();
}

// ---- show and selection ---------------------------------------------------------------------------

void TFormEstabelecimento_205208::FormShow() {
  // The base call rereads the root and the company list and puts the code in the box without
  // running a selection; ComboBoxEmpresaChange then loads that company's values. The privilege
  // check comes last so it overrides the enabling Habilitar did during the selection.
  TFormPadraoCfgEstab::FormShow();
  ComboBoxEmpresaChange();
  DadosModificados(false);
  if (ComboBoxEmpresa->isVisible()) ComboBoxEmpresa->setFocus();
  const bool pode = Lib::VerPrivilegio(4, Info::Nivel());
  for (QWidget* w : std::initializer_list<QWidget*>{EditCodigoEstab, EditTerminalLogico, CheckBox_local_atend,
                                                     CheckBox_telefone}) {
    w->setEnabled(pode);
  }
}

void TFormEstabelecimento_205208::ComboBoxEmpresaChange() {
  TFormPadraoCfgEstab::ComboBoxEmpresaChange();
  // A partial code, "Todas" or a refused code loads nothing; LimpaSemEmpresa decides whether the
  // page is emptied.
  if (!Lib::ExisteEmpresa(Raiz(), ComboBoxEmpresa->currentText().toStdString())) {
    LimpaSemEmpresa();
    return;
  }
  TZorevIni ini(Raiz(), "KAP", "");
  Mostra(kap::LeEstabelecimento(ini, CodigoEmpresa().toStdString()));
  // Loaded values count as saved: Salvar and Cancelar go off, Excluir and the company box come
  // back on.
  DadosModificados(false);
}

void TFormEstabelecimento_205208::Mostra(const kap::DadosEstabelecimento& d) {
  CheckBox_local_atend->setChecked(false);
  CheckBox_telefone->setChecked(false);
  EditCodigoEstab->setText(QString::fromStdString(d.CodigoEstabelecimento));
  EditTerminalLogico->setText(QString::fromStdString(d.TerminalLogico));
  CheckBox_local_atend->setChecked(d.ColetaLocalAtendimento);
  CheckBox_telefone->setChecked(d.ColetaTelefone);
}

void TFormEstabelecimento_205208::LimpaSemEmpresa() {
  // Part of a code, or one refused: nothing of the company shown before stays on the page.
  // "Todas" keeps the page as it is.
  const QString texto = ComboBoxEmpresa->currentText();
  if (texto.compare(QStringLiteral("TODAS"), Qt::CaseInsensitive) == 0) return;
  if (Lib::ExisteEmpresa(Raiz(), texto.toStdString())) return;
  Mostra(kap::DadosEstabelecimento{});
}

void TFormEstabelecimento_205208::ComboBoxEmpresaEnter() {
  // Shown on each real entry into the box; the base Enter does nothing.
  Notifica(notif::kDica, QStringLiteral("Selecione a empresa para configurar."));
}

void TFormEstabelecimento_205208::ComboBoxEmpresaExit() {
  TFormPadraoCfgEstab::ComboBoxEmpresaExit();
  // The base exit may have cleared the box for a code that was not accepted.
  LimpaSemEmpresa();  // the box may have been emptied
  Notifica(notif::kDica, QString());
}

// ---- saving ---------------------------------------------------------------------------------------

void TFormEstabelecimento_205208::BitBtnSalvarClick() {
  // The base call queues the host-mode pass; the checks below run in order and the first failure
  // stops the save.
  TFormPadraoCfgEstab::BitBtnSalvarClick();
  TZorevIni ini(Raiz(), "KAP", "");
  const std::string empresa = CodigoEmpresa().toStdString();
  const std::string codigo = EditCodigoEstab->text().toStdString();
  // A refused value keeps the screen modified: the operator's edits stay until saved or
  // cancelled.
  if (!Lib::PermiteDuplicidadeEstabelecimento(Raiz()) &&
      kap::ExistCodigoEstab(ini, ParaStd(ListaCompleta()), empresa, codigo)) {
    forms::MostraMensagem(kTitulo, "Esse código de estabelecimento já está sendo usado por outra empresa.",
                          forms::Icone::Aviso);
    FocaSeHabilitado(EditCodigoEstab);
    return;
  }
  // SoDigitos already drops spaces, so this is in effect the empty-field check.
  if (EditCodigoEstab->text().trimmed().isEmpty()) {
    forms::MostraMensagem(kTitulo, "Código de Estabelecimento deve ser diferente de brancos.", forms::Icone::Aviso);
    FocaSeHabilitado(EditCodigoEstab);
    return;
  }
  // Values saved before only digits were taken, or written by hand, are shown as they are and
  // refused here.
  if (!kap::CodigoEstabValido(codigo)) {
    forms::MostraMensagem(kTitulo, "Código de Estabelecimento deve conter somente dígitos.", forms::Icone::Aviso);
    FocaSeHabilitado(EditCodigoEstab);
    return;
  }
  // The rule itself is TerminalLogicoValido; the message text only names the length it expects.
  if (!kap::TerminalLogicoValido(EditTerminalLogico->text().toStdString())) {
    forms::MostraMensagem(kTitulo, "Terminal Lógico deve conter 8 dígitos", forms::Icone::Aviso);
    FocaSeHabilitado(EditTerminalLogico);
    return;
  }
  kap::DadosEstabelecimento d;
  d.CodigoEstabelecimento = codigo;
  d.TerminalLogico = EditTerminalLogico->text().toStdString();
  d.ColetaLocalAtendimento = CheckBox_local_atend->isChecked();
  d.ColetaTelefone = CheckBox_telefone->isChecked();
  // On a failed write the screen stays modified and the edits remain.
  if (!kap::GravaEstabelecimento(ini, empresa, d)) {
    forms::MostraMensagem(kTitulo, kErroGravacao, forms::Icone::Erro);
    return;
  }
  // The log line uses the code field's text and the current company.
  Monta_Msg_Log(QStringLiteral("INCLUSAO"), CodigoEmpresa());  // only once the file holds it
  DadosModificados(false);
}

void TFormEstabelecimento_205208::BitBtnCancelarClick() {
  TFormPadraoCfgEstab::BitBtnCancelarClick();
  // With no edits there is no question; answering No keeps the edits.
  if (Modificado() && !Pergunta("Deseja cancelar as alterações ?")) return;
  // FormShow rereads everything from the files, so the unsaved values are discarded.
  FormShow();
}

// ---- deleting -------------------------------------------------------------------------------------

void TFormEstabelecimento_205208::BitBtnExcluirClick() {
  TFormPadraoCfgEstab::BitBtnExcluirClick();
  // Without the privilege the click does nothing beyond the queued host-mode pass.
  if (!Lib::VerPrivilegioEx(qobject_cast<QApplication*>(QCoreApplication::instance()), 4, Info::Nivel())) return;

  // Only a multi-company install whose host mode is not kModoEmpresaFixa is offered "Todas".
  const bool tresBotoes = MultiEmpresa() && ModoHost() != kModoEmpresaFixa;
  const int botao = tresBotoes ? Lib::CaixaDlgMensagemEx(kTitulo, "Qual configuração deseja excluir ?",
                                                         {"Atual", "Todas", "Cancelar"}, 3)
                               : Lib::CaixaDlgMensagemEx(kTitulo, "A configuração será excluída!",
                                                         {"Continuar", "Cancelar"}, 2);
  // Buttons are numbered from 1: with three buttons 1 is Atual, 2 Todas and 3 Cancelar; with two,
  // 1 is Continuar and 2 Cancelar, so 2 there reaches the final return.
  const bool todas = tresBotoes && botao == 2;
  std::string pergunta;
  if (botao == 1) {
    pergunta = "Deseja realmente excluir a configuração da empresa [" + CodigoEmpresa().toStdString() + "] ?";
  } else if (todas) {
    pergunta = "Deseja realmente excluir a configuração de Todas empresas ?";
  } else {
    return;
  }
  if (!Pergunta(pergunta)) return;

  TZorevIni ini(Raiz(), "KAP", "");
  QStringList empresas;
  // ListaCompleta may begin with "Todas"; only names whose section exists in the ini are removed.
  if (todas) {
    for (const QString& e : ListaCompleta()) {
      if (ini.ExisteSetor(e.toStdString())) empresas << e;
    }
  } else {
    empresas << CodigoEmpresa();
  }
  // Each removal is verified by looking for the section again; the first failure stops the loop,
  // and companies already removed stay removed and logged.
  for (const QString& empresa : empresas) {
    ini.RemoveSec(empresa.toStdString());
    if (ini.ExisteSetor(empresa.toStdString())) {
      forms::MostraMensagem(kTitulo, kErroGravacao, forms::Icone::Erro);
      break;
    }
    // Every log line in the loop carries the same code field text, whatever company is being
    // removed.
    Monta_Msg_Log(QStringLiteral("EXCLUSAO"), empresa);  // only once the section is gone
  }
  // Reloads the page for the company in the box, which now shows whatever the ini still holds.
  ComboBoxEmpresaChange();
}

void TFormEstabelecimento_205208::Monta_Msg_Log(const QString& Tipo, const QString& Empresa) {
  // After Retornar has released the event log, nothing is logged.
  if (!EvtLog()) return;
  EvtLog()->LogMsg(kap::Monta_Msg_Log(Tipo.toStdString(), Empresa.toStdString(), EditCodigoEstab->text().toStdString()),
                   TEvtLog::kInformacao, 1);
}

// ---- keys and hints -------------------------------------------------------------------------------

bool TFormEstabelecimento_205208::FiltraTecla(QKeyEvent* tecla) {
  // Commands, arrows and Delete give 0 and go on to the edit untouched.
  char c = CaractereDigitado(tecla);
  if (c == 0) return false;
  // SomenteNumeros sets c to 0 for a refused character; non-ASCII input arrives as 0x80.
  Lib::SomenteNumeros(c);
  if (c == 0) return true;
  // Every accepted key, Backspace included, marks the screen modified even if the text does not
  // change.
  DadosModificados(true);
  // Enter and Escape end here: they mark the screen modified and do nothing else.
  return c == '\r' || c == '\n' || c == 27;
}

bool TFormEstabelecimento_205208::eventFilter(QObject* watched, QEvent* event) {
  const bool campo = watched == EditCodigoEstab || watched == EditTerminalLogico;
  if (campo) {
    switch (event->type()) {
      // Accepting the override turns Escape into a KeyPress for the field, which FiltraTecla
      // swallows, so it never reaches the form's keyPressEvent and Retornar.
      case QEvent::ShortcutOverride:
        // Escape belongs to the field here, not to Retornar.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) event->accept();
        break;
      case QEvent::KeyPress:
        if (FiltraTecla(static_cast<QKeyEvent*>(event))) return true;
        break;
      case QEvent::FocusIn:
        // Only the terminal field has a hint of its own.
        if (watched == EditTerminalLogico) {
          Notifica(notif::kDica, QStringLiteral("Digite o Terminal Lógico para a empresa."));
        }
        break;
      case QEvent::FocusOut:
        // A popup or a window switch keeps the hint; a real departure clears it.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
          Notifica(notif::kDica, QString());
        }
        break;
      default:
        break;
    }
  }
  // The base filter handles the company box and its list, so every event still goes on to it.
  return TFormPadraoCfgEstab::eventFilter(watched, event);
}
