// gtest main for window tests: one QApplication for the whole run, and the scripted message
// service as the default so no test can block on a real box; Qt's texts in Portuguese, as in
// the programs; a home of the run's own. Offscreen by default; with --servidor-x the run gets
// a virtual X server and a window manager of its own and uses the xcb platform, as on an
// operator's desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "forms/mensagens.h"
#include "forms/servidor_x.h"
#include "forms/sessao.h"
#include "forms/traducoes.h"

namespace {

// A home of the run's own, removed at its end: Qt (its file dialog keeps QtProject.conf),
// fontconfig and the window manager write under HOME and the XDG folders, never into the
// home of the user who runs the tests.
class CasaPropria {
 public:
  bool Cria() {
    const char* tmp = std::getenv("TMPDIR");
    std::string modelo = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/zorev-home-XXXXXX";
    if (!mkdtemp(modelo.data())) return false;
    pasta_ = modelo;
    setenv("HOME", pasta_.c_str(), 1);
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) unsetenv(xdg);
    return true;
  }
  ~CasaPropria() {
    std::error_code ec;
    if (!pasta_.empty()) std::filesystem::remove_all(pasta_, ec);
  }

 private:
  std::string pasta_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  CasaPropria casa;  // outlives the application and the X server, which write there
  if (!casa.Cria()) {
    std::perror("a home for the window tests");
    return 1;
  }
  bool servidorReal = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--servidor-x") == 0) servidorReal = true;
  }
  forms::testing::ServidorX servidor;
  if (servidorReal && !GTEST_FLAG_GET(list_tests)) {
    std::string erro;
    if (!servidor.Inicia(&erro)) {
      std::fprintf(stderr, "No X server for the window tests: %s\n", erro.c_str());
      return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  int status = 0;
  {
    forms::PreparaSessaoDesktop();
    QApplication app(argc, argv);
    forms::CarregaTraducoesQt();
    forms::MensagensRoteiro naoBloqueia;
    status = RUN_ALL_TESTS();
  }
  servidor.Para();  // after the application has let go of the display
  return status;
}
