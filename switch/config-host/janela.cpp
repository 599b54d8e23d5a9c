#include "switch/config-host/janela.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cstring>

#include "forms/mensagens.h"
#include "forms/registro_classes.h"

namespace host {
namespace {

JanelaHost* gAberta = nullptr;

QString Texto(const char* campo, size_t tamanho) {
  return QString::fromUtf8(campo, static_cast<qsizetype>(strnlen(campo, tamanho)));
}

// The caption with a mnemonic on its first letter that no sibling in `usadas` holds yet (then
// noted there); an '&' of the package's own text stays a character.
QString ComMnemonico(QString texto, QString& usadas) {
  texto.replace(QLatin1Char('&'), QStringLiteral("&&"));
  for (qsizetype i = 0; i < texto.size(); ++i) {
    const QChar c = texto[i];
    if (c == QLatin1Char('&')) {
      ++i;  // the doubled one
      continue;
    }
    if (!c.isLetterOrNumber() || usadas.contains(c.toLower())) continue;
    usadas.append(c.toLower());
    texto.insert(i, QLatin1Char('&'));
    break;
  }
  return texto;
}

}  // namespace

JanelaHost::JanelaHost(const Pacote& pacote, char modo, QWidget* parent)
    : QMainWindow(parent), pacote_(pacote), modo_(modo) {
  setObjectName(QStringLiteral("JanelaHost"));
  setWindowTitle(QString::fromStdString(pacote.Titulo()));
  resize(720, 460);

  const TInfoModulo& info = pacote.Info();
  // Every menu and entry has its key: Alt+K opens KAP, E then chooses Estabelecimento.
  QString teclasBarra, teclasMenu = QStringLiteral("s");  // "Sair" keeps its S
  QMenu* menu = menuBar()->addMenu(ComMnemonico(Texto(info.Sigla, sizeof info.Sigla), teclasBarra));
  menu->setObjectName(QStringLiteral("MenuPacote"));
  const auto itens = pacote.Itens();
  for (size_t i = 0; i < itens.size(); ++i) {
    QAction* acao = menu->addAction(ComMnemonico(QString::fromStdString(itens[i].legenda), teclasMenu));
    acao->setObjectName(QStringLiteral("Item%1").arg(i + 1));
    connect(acao, &QAction::triggered, this, [this, i] { AbreTela(i); });
  }
  menu->addSeparator();
  QAction* sair = menu->addAction(QStringLiteral("&Sair"));
  sair->setObjectName(QStringLiteral("Sair"));
  connect(sair, &QAction::triggered, this, &QWidget::close);
  // F10 goes to the menu bar (Qt does not do that by itself here), KAP open on its first entry.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(f10, &QShortcut::activated, this, [this, menu] {
    menuBar()->setActiveAction(menu->menuAction());
    if (!menu->actions().isEmpty()) menu->setActiveAction(menu->actions().first());
  });

  area_ = new QStackedWidget(this);
  vazia_ = new QLabel(Texto(info.Descricao, sizeof info.Descricao).replace(QRegularExpression("\n+"), "\n"), area_);
  static_cast<QLabel*>(vazia_)->setAlignment(Qt::AlignCenter);
  // The package's texts and the companies' codes are shown as written, never as markup.
  static_cast<QLabel*>(vazia_)->setTextFormat(Qt::PlainText);
  vazia_->setEnabled(false);
  area_->addWidget(vazia_);
  setCentralWidget(area_);

  dica_ = new QLabel(this);
  dica_->setObjectName(QStringLiteral("Dica"));
  empresa_ = new QLabel(this);
  empresa_->setObjectName(QStringLiteral("EmpresaSelecionada"));
  dica_->setTextFormat(Qt::PlainText);
  empresa_->setTextFormat(Qt::PlainText);
  empresa_->setMinimumWidth(140);
  statusBar()->addWidget(dica_, 1);
  statusBar()->addPermanentWidget(empresa_);
  gAberta = this;
}

JanelaHost::~JanelaHost() {
  if (gAberta == this) gAberta = nullptr;
  delete tela_;  // the package's code must not outlive the host's use of it
}

QWidget* JanelaHost::AbreTela(size_t n) {
  const auto itens = pacote_.Itens();
  if (n >= itens.size()) return nullptr;
  if (tela_) {
    tela_->setFocus();
    return tela_;
  }
  QWidget* tela = forms::CriaFormulario(itens[n].classe, area_);
  if (tela == nullptr) {
    forms::MostraMensagem(pacote_.Titulo(), "Tela não registrada: " + itens[n].classe, forms::Icone::Erro);
    return nullptr;
  }
  tela_ = tela;
  area_->addWidget(tela);
  area_->setCurrentWidget(tela);
  tela->show();
  return tela;
}

void JanelaHost::closeEvent(QCloseEvent* event) {
  if (tela_ && !tela_->close()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void JanelaHost::Notificacao(int32_t indice, int32_t codigo, char* dados) {
  if (gAberta && indice == 0) gAberta->Recebe(codigo, dados);
}

void JanelaHost::Recebe(int32_t codigo, char* dados) {
  const QString texto = dados ? QString::fromUtf8(dados) : QString();
  switch (codigo) {
    case 0:  // closed with Retornar: the host takes the screen away
      if (tela_) {
        area_->setCurrentWidget(vazia_);
        tela_->deleteLater();
        tela_ = nullptr;
      }
      dica_->clear();
      empresa_->clear();
      break;
    case 100:
      dica_->setText(texto);
      break;
    case 300:
    case 301:
      empresa_->setText(QStringLiteral("Empresa: %1").arg(texto));
      break;
    case 501:
      if (dados) dados[0] = modo_;
      break;
    default:
      break;
  }
}

}  // namespace host
