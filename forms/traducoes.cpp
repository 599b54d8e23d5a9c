#include "forms/traducoes.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "forms/dialogo_arquivo.h"

namespace forms {

bool CarregaTraducoesQt() {
  static bool carregada = false;
  static bool feita = false;
  if (feita || !QCoreApplication::instance()) return carregada;
  feita = true;
  const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
  QLocale::setDefault(brasil);
  // The application owns the translator: it outlives every window.
  auto* qt = new QTranslator(QCoreApplication::instance());
  carregada = qt->load(brasil, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
              QCoreApplication::installTranslator(qt);
  if (!carregada) delete qt;
  AjustaDialogosDeArquivo(QCoreApplication::instance());
  return carregada;
}

}  // namespace forms
