/*
 * Builds the package's modal message dialogs and a few window and grid helpers. MostraDlg trims
 * the captions with Legendas, then either hands the box to the process's message service
 * (PeloServico), when ComJanelas finds no Qt application or no Qt message service, or lays out a
 * DlgMensagem by hand: a label, an optional check box and a centred row of buttons whose clicks
 * end exec with the button's number. BotaoDlg and NumeroBotaoDlg map button numbers to the
 * service's bit flags and back, so both paths answer with a number from 1. The three public
 * CaixaDlg entries differ only in width and in whether a check box is passed.
 */
#include "config-package/util/dialogos.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <algorithm>

#include "config-package/util/interno.h"
#include "config-package/util/lib.h"
#include "forms/mensagens_qt.h"

namespace Lib {

namespace {

constexpr int kMaxBotoes = 3;
constexpr int kLarguraPadrao = 400;
constexpr int kAltura = 150;
constexpr int kAlturaCheck = 175;
constexpr int kLarguraBotao = 75;
constexpr int kAlturaBotao = 25;
// The button row starts 90 pixels down, or 115 when a check box sits under the message: the same
// 25 pixels that kAlturaCheck adds to kAltura.
constexpr int kTopoBotoes = 90;
constexpr int kTopoBotoesCheck = 115;
constexpr int kEspacoBotoes = 8;

// A message dialog that only its buttons end: no close command; Escape presses its Cancelar
// button, and does nothing when it has none.
class DlgMensagem : public QDialog {
 public:
  // Customize plus title hint without the close hint gives a title bar with no close command; with
  // no parent the dialog is a top-level window.
  DlgMensagem() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}
  QPushButton* cancelar = nullptr;

 protected:
  // Ignoring every close request and emptying reject below means the window manager and QDialog's
  // own handling can never end the dialog with 0; only a button's done(i + 1) ends it.
  void closeEvent(QCloseEvent* e) override { e->ignore(); }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() != Qt::Key_Escape) {
      QDialog::keyPressEvent(e);
    } else if (cancelar) {
      cancelar->click();
    }
  }
  void reject() override {}
};

std::vector<std::string> Legendas(const std::vector<std::string>& botoes) {
  // A dialog without a button could never be closed: it gets an "OK".
  if (botoes.empty()) return {"OK"};
  // Captions past the third are dropped, so four captions show the first three.
  return std::vector<std::string>(botoes.begin(), botoes.begin() + std::min<size_t>(botoes.size(), kMaxBotoes));
}

// Windows are shown only when the process shows its boxes in windows; otherwise the message
// service answers (the stand-in without windows, or a test's script).
bool ComJanelas() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
         dynamic_cast<forms::MensagensQt*>(&forms::Mensagens()) != nullptr;
}

// One flag bit per button (button 1 is bit 0), and the answer is mapped back to a number. An
// answer outside 1..botoes falls back to padrao when that is in range, else to 1. For example,
// with 2 buttons, padrao 5 and an answer of BotaoNenhum, NumeroBotaoDlg gives 0 and the result is
// 1.
int PeloServico(const std::string& titulo, const std::string& mensagem, size_t botoes, int padrao) {
  forms::CaixaMensagem caixa;
  caixa.titulo = titulo;
  caixa.texto = mensagem;
  caixa.botoes = 0;
  for (size_t i = 1; i <= botoes; ++i) caixa.botoes |= BotaoDlg(static_cast<int>(i));
  caixa.padrao = BotaoDlg(padrao);
  const int n = NumeroBotaoDlg(forms::Mensagens().Mostra(caixa));
  if (n >= 1 && static_cast<size_t>(n) <= botoes) return n;
  return padrao >= 1 && static_cast<size_t>(padrao) <= botoes ? padrao : 1;
}

int MostraDlg(const std::string& titulo, const std::string& mensagem, const std::vector<std::string>& botoes,
              int padrao, int largura, const std::string* textoCheck, bool* marcado) {
  const std::vector<std::string> legendas = Legendas(botoes);
  // On this path *marcado is never written, so the caller's Marcado keeps its value.
  if (!ComJanelas()) return PeloServico(titulo, mensagem, legendas.size(), padrao);

  DlgMensagem dlg;
  dlg.setObjectName("CaixaDlgMensagemEx");
  dlg.setWindowTitle(QString::fromStdString(titulo));
  dlg.setModal(true);
  const int altura = textoCheck ? kAlturaCheck : kAltura;
  dlg.setFixedSize(largura, altura);

  auto* label = new QLabel(QString::fromStdString(mensagem), &dlg);
  label->setObjectName("LabelMensagem");
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The label spans the width less 10-pixel margins, from y 10 down to 10 pixels above the normal
  // button row (height 70).
  label->setGeometry(10, 10, largura - 20, kTopoBotoes - 20);

  QCheckBox* check = nullptr;
  if (textoCheck) {
    check = new QCheckBox(QString::fromStdString(*textoCheck), &dlg);
    check->setObjectName("CheckBoxMensagem");
    check->setChecked(*marcado);
    check->setGeometry(10, kTopoBotoes - 2, largura - 20, 22);
  }

  // Every button answers to Alt and a letter of its own.
  const std::vector<std::string> textos = kskap_util::ComMnemonicos(legendas);
  const int n = static_cast<int>(legendas.size());
  // Width of the whole button row. With 3 buttons it is 3*75 + 2*8 = 241, so at width 400 the
  // first button starts at (400 - 241) / 2 = 79.
  const int total = n * kLarguraBotao + (n - 1) * kEspacoBotoes;
  const int topo = textoCheck ? kTopoBotoesCheck : kTopoBotoes;
  std::vector<QPushButton*> lista;
  for (int i = 0; i < n; ++i) {
    auto* b = new QPushButton(QString::fromStdString(textos[static_cast<size_t>(i)]), &dlg);
    b->setObjectName(QString("Botao%1").arg(i + 1));
    b->setGeometry((largura - total) / 2 + i * (kLarguraBotao + kEspacoBotoes), topo, kLarguraBotao, kAlturaBotao);
    // The lambda holds dlg by reference, which stays valid because dlg lives on the stack until
    // exec returns; exec then yields i + 1.
    QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, i] { dlg.done(i + 1); });
    lista.push_back(b);
  }
  // The first caption reading "Cancelar" (case-blind, mnemonic ignored) becomes Escape's target;
  // with none, Escape does nothing.
  if (const int cancelar = kskap_util::NumeroCancelar(legendas)) {
    dlg.cancelar = lista[static_cast<size_t>(cancelar - 1)];
  }
  // The default button comes first in the tab order, the others follow in their order.
  std::vector<QWidget*> ordem;
  // When padrao is out of range, no button is the default and focus goes to the first button.
  if (padrao >= 1 && padrao <= n) {
    QPushButton* p = lista[static_cast<size_t>(padrao - 1)];
    p->setDefault(true);
    ordem.push_back(p);
  }
  for (QPushButton* b : lista) {
    if (std::find(ordem.begin(), ordem.end(), b) == ordem.end()) ordem.push_back(b);
  }
  if (check) ordem.push_back(check);
  // ordem is never empty, because Legendas always yields at least one caption.
  for (size_t i = 1; i < ordem.size(); ++i) QWidget::setTabOrder(ordem[i - 1], ordem[i]);
  ordem.front()->setFocus();

  // Centred on the primary screen's available area; without a screen the window keeps the position
  // the system gives it.
  if (QScreen* tela = QGuiApplication::primaryScreen()) {
    dlg.move(tela->availableGeometry().center() - QPoint(largura / 2, altura / 2));
  }
  const int r = dlg.exec();
  if (check) *marcado = check->isChecked();
  return r;
}

}  // namespace

forms::Botao BotaoDlg(int n) {
  // For example, 1 gives bit 0 (value 1) and 3 gives bit 2 (value 4); 0 or 4 give BotaoNenhum.
  return n >= 1 && n <= kMaxBotoes ? static_cast<forms::Botao>(1u << (n - 1)) : forms::BotaoNenhum;
}

int NumeroBotaoDlg(forms::Botao b) {
  // An inverse found by search: a value with several bits or none matches no number and gives 0.
  for (int n = 1; n <= kMaxBotoes; ++n) {
    if (BotaoDlg(n) == b) return n;
  }
  return 0;
}

int CaixaDlgMensagemEx(const std::string& Titulo, const std::string& Mensagem,
                       const std::vector<std::string>& Botoes, int Padrao) {
  return MostraDlg(Titulo, Mensagem, Botoes, Padrao, kLarguraPadrao, nullptr, nullptr);
}

int CaixaDlgMensagemExCheck(const std::string& Titulo, const std::string& Mensagem,
                            const std::string& TextoCheck, const std::vector<std::string>& Botoes,
                            int Padrao, bool& Marcado) {
  return MostraDlg(Titulo, Mensagem, Botoes, Padrao, kLarguraPadrao, &TextoCheck, &Marcado);
}

int CaixaDlgMensagemExTamVar(const std::string& Titulo, const std::string& Mensagem,
                             const std::vector<std::string>& Botoes, int Padrao, int Largura) {
  // Room for the buttons at least, so none is cut off.
  const int minima = kMaxBotoes * (kLarguraBotao + kEspacoBotoes) + 20;
  return MostraDlg(Titulo, Mensagem, Botoes, Padrao, std::max(Largura, minima), nullptr, nullptr);
}

void RemoveCloseForm(QWidget* Janela) {
  if (!Janela) return;
  const bool visivel = Janela->isVisible();
  Qt::WindowFlags f = Janela->windowFlags();
  f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  f &= ~Qt::WindowCloseButtonHint;
  Janela->setWindowFlags(f);
  if (visivel) Janela->show();  // changing the flags hides a window
}

void QuickSortStringGrid(QTableWidget* Grid, int Coluna, int Inicio, int Fim) {
  // The range is clamped to the grid's rows; a range of fewer than two rows, a null grid or a bad
  // column does nothing.
  if (!Grid || Coluna < 0 || Coluna >= Grid->columnCount()) return;
  Inicio = std::max(Inicio, 0);
  Fim = std::min(Fim, Grid->rowCount() - 1);
  if (Inicio >= Fim) return;
  struct Linha {
    QString chave;
    std::vector<QTableWidgetItem*> celulas;
    QTableWidgetItem* cabecalho;
  };
  // Sorting is off while rows are put back, so setItem cannot trigger the table's own re-sort; the
  // earlier setting is restored at the end.
  const bool ordenava = Grid->isSortingEnabled();
  Grid->setSortingEnabled(false);
  std::vector<Linha> linhas;
  for (int r = Inicio; r <= Fim; ++r) {
    Linha l;
    const QTableWidgetItem* item = Grid->item(r, Coluna);
    l.chave = item ? item->text().trimmed() : QString();
    // takeItem detaches each cell (and the row header below), so items are moved into their new
    // rows rather than deleted and rebuilt.
    for (int c = 0; c < Grid->columnCount(); ++c) l.celulas.push_back(Grid->takeItem(r, c));
    l.cabecalho = Grid->takeVerticalHeaderItem(r);
    linhas.push_back(std::move(l));
  }
  // Ordinal, case-sensitive comparison; stable_sort keeps rows with equal keys in their old order,
  // and empty or missing cells sort first.
  std::stable_sort(linhas.begin(), linhas.end(),
                   [](const Linha& a, const Linha& b) { return QString::compare(a.chave, b.chave, Qt::CaseSensitive) < 0; });
  for (int r = Inicio; r <= Fim; ++r) {
    Linha& l = linhas[static_cast<size_t>(r - Inicio)];
    for (int c = 0; c < Grid->columnCount(); ++c) Grid->setItem(r, c, l.celulas[static_cast<size_t>(c)]);
    if (l.cabecalho) Grid->setVerticalHeaderItem(r, l.cabecalho);
  }
  Grid->setSortingEnabled(ordenava);
}

void Dump(const std::string& Titulo, const void* Buf, int Tamanho, QPlainTextEdit* Memo) {
  if (!Memo) return;
  if (!Buf) {
    Memo->clear();
    return;
  }
  const auto linhas = kskap_util::LinhasDump(Titulo, static_cast<const uint8_t*>(Buf),
                                             Tamanho > 0 ? static_cast<size_t>(Tamanho) : 0);
  for (const std::string& l : linhas) Memo->appendPlainText(QString::fromStdString(l));
}

bool VerPrivilegioEx(QApplication* /*Application*/, int Opcao, int Nivel) {
  // The Application argument is not used; on refusal an error box is shown and false returned.
  if (VerPrivilegio(Opcao, Nivel)) return true;
  forms::MostraMensagem("SEGURAN\xC3\x87" "A", "Usu\xC3\xA1rio n\xC3\xA3o autorizado para essa op\xC3\xA7\xC3\xA3o.",
                        forms::Icone::Erro);
  return false;
}

}  // namespace Lib
