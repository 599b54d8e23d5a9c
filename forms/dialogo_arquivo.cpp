#include "forms/dialogo_arquivo.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

namespace forms {
namespace {

constexpr int kColunaData = 3;  // QFileSystemModel's modification date

// The model's own text for the date follows the system's locale (the C locale under a service
// or a script: "12 Dec 2026"); this one follows the program's.
class DatasNoLocal : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& indice, int papel) const override {
    if (papel == Qt::DisplayRole && indice.column() == kColunaData) {
      if (auto* arquivos = qobject_cast<const QFileSystemModel*>(sourceModel())) {
        return QLocale().toString(arquivos->lastModified(mapToSource(indice)), QLocale::ShortFormat);
      }
    }
    return QIdentityProxyModel::data(indice, papel);
  }
};

// Each column but the name as wide as its title and its widest entry; the dialog widened to
// show them, within the screen.
void AjustaColunas(QTreeView* arvore) {
  QHeaderView* cabecalho = arvore->header();
  for (int c = 1; c < cabecalho->count(); ++c) {
    if (cabecalho->isSectionHidden(c)) continue;
    const int largura =
        std::max(cabecalho->sectionSizeHint(c), static_cast<const QAbstractItemView*>(arvore)->sizeHintForColumn(c));
    if (largura > cabecalho->sectionSize(c)) cabecalho->resizeSection(c, largura);
  }
  const int falta = cabecalho->length() - arvore->viewport()->width();
  QWidget* janela = arvore->window();
  if (falta > 0 && janela->isVisible()) {
    const QScreen* tela = janela->screen();
    const int maximo = tela ? tela->availableGeometry().width() : janela->width() + falta;
    janela->resize(std::min(maximo, janela->width() + falta), janela->height());
  }
}

void Prepara(QFileDialog* dialogo) {
  if (!dialogo->proxyModel()) {
    // Set before the operator touches anything: a new proxy resets the dialog's views.
    auto* datas = new DatasNoLocal(dialogo);
    dialogo->setProxyModel(datas);
    auto* arvore = dialogo->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (auto* arquivos = qobject_cast<QFileSystemModel*>(datas->sourceModel()); arquivos && arvore) {
      QObject::connect(arquivos, &QFileSystemModel::directoryLoaded, arvore, [arvore] { AjustaColunas(arvore); });
    }
  }
  // Once the dialog is laid out, so the view's width is its own.
  if (auto* arvore = dialogo->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QTimer::singleShot(0, arvore, [arvore] { AjustaColunas(arvore); });
  }
}

class Vigia : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    if (evento->type() == QEvent::Show) {
      if (auto* dialogo = qobject_cast<QFileDialog*>(objeto)) Prepara(dialogo);
    }
    return QObject::eventFilter(objeto, evento);
  }
};

}  // namespace

void AjustaDialogosDeArquivo(QCoreApplication* aplicacao) {
  if (!aplicacao || aplicacao->property("zorevVigiaDialogos").toBool()) return;
  aplicacao->setProperty("zorevVigiaDialogos", true);
  aplicacao->installEventFilter(new Vigia(aplicacao));
}

}  // namespace forms
