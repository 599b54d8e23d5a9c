// rkap: the report tool. Its base is the parent of the folder it is started from: run it
// from a folder beside config/ and log/ (for example <drive>/zorev/aplic.win).
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "basico/legivel.h"

#include "forms/mensagens_qt.h"
#include "forms/sessao.h"
#include "forms/traducoes.h"
#include "report-tool/app/frm_relatorio.h"

namespace {

constexpr char kUso[] =
    "Usage: rkap [--help | -h] [Qt option ...]\n"
    "\n"
    "The KAP report tool: lists, totals, prints and exports a day's transactions and settles a\n"
    "pending one. Its base is the parent of the folder it is started from: it reads\n"
    "config/ConfLog.ini, config/comunic.cnf and the day files under log/, keeps its settings in\n"
    "aplic.win/ParamRel.cfg and writes its exports to lst/. It takes no options of its own but\n"
    "this help; Qt's own (-platform NAME, -display DISPLAY, -style NAME ...) are passed to Qt.\n";

// Qt's own command-line options, which QApplication takes: those followed by a value, then
// those without one. Qt reads each with one dash or two.
constexpr const char* kQtComValor[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qmljsdebugger", "qwindowgeometry", "qwindowicon", "qwindowtitle",
                                       "session", "display", "geometry", "style", "stylesheet"};
constexpr const char* kQtSemValor[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

template <size_t N>
bool Em(const std::string& nome, const char* const (&lista)[N]) {
  return std::any_of(std::begin(lista), std::end(lista), [&](const char* n) { return nome == n; });
}

// Before any window or file: 0 to go on, 1 after the help, 2 for an argument it does not take.
int LeArgumentos(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUso, stdout);
      return 1;
    }
    const std::string nome = a.substr(a.rfind("--", 0) == 0 ? 2 : a.rfind('-', 0) == 0 ? 1 : 0);
    if (nome != a && Em(nome, kQtSemValor)) continue;
    if (nome != a && Em(nome, kQtComValor) && i + 1 < argc) {
      ++i;
      continue;
    }
    std::fprintf(stderr, "rkap: unknown argument \"%s\" (see --help)\n", Citacao(a, 40).c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int uso = LeArgumentos(argc, argv); uso != 0) return uso == 1 ? 0 : 2;
  forms::PreparaSessaoDesktop();
  QApplication app(argc, argv);
  forms::CarregaTraducoesQt();
  QApplication::setApplicationName(QString::fromUtf8(rkap::kTituloPrograma));
  forms::MensagensQt mensagens;
  forms::InstalaServicoMensagens(&mensagens);
  int status = 0;
  {
    rkap::TfrmRelatorio janela(rkap::MontaPastas(rkap::BaseDoProcesso()));
    janela.show();
    QTimer::singleShot(0, &janela, [&janela] { janela.FormActivate(); });
    status = QApplication::exec();
  }
  forms::InstalaServicoMensagens(nullptr);
  return status;
}
