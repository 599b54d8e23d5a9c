#include "forms/traducoes.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "forms/dialogo_arquivo.h"

namespace forms {
namespace {

// Qt's Brazilian catalogue has nothing for the file icon provider, whose texts fill the type
// column of Qt's file dialog ("Folder"). These answer only where the catalogue has nothing.
class TextosQueFaltam : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* contexto, const char* texto, const char*, int) const override {
    static constexpr struct {
      const char* ingles;
      const char* portugues;
    } kProvedorIcones[] = {
        {"Folder", "Pasta"}, {"Drive", "Unidade"}, {"Shortcut", "Atalho"}, {"Unknown", "Desconhecido"}};
    if (qstrcmp(contexto, "QAbstractFileIconProvider") != 0) return {};
    for (const auto& t : kProvedorIcones) {
      if (qstrcmp(texto, t.ingles) == 0) return QString::fromUtf8(t.portugues);
    }
    return {};
  }
};

}  // namespace

bool CarregaTraducoesQt() {
  static bool carregada = false;
  static bool feita = false;
  if (feita || !QCoreApplication::instance()) return carregada;
  feita = true;
  const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
  QLocale::setDefault(brasil);
  // The application owns the translators: they outlive every window. The one installed last
  // is asked first, so the gaps' one goes in before Qt's catalogue.
  QCoreApplication::installTranslator(new TextosQueFaltam(QCoreApplication::instance()));
  auto* qt = new QTranslator(QCoreApplication::instance());
  carregada = qt->load(brasil, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
              QCoreApplication::installTranslator(qt);
  if (!carregada) delete qt;
  AjustaDialogosDeArquivo(QCoreApplication::instance());
  return carregada;
}

}  // namespace forms
