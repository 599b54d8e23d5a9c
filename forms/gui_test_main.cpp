// gtest main for window tests: one QApplication for the whole run, and the scripted message
// service as the default so no test can block on a real box; Qt's texts in Portuguese, as in
// the programs. Offscreen by default; with ZOREV_SERVIDOR_X=1 the run gets a virtual X server
// and a window manager of its own and uses the xcb platform, as on an operator's desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "forms/mensagens.h"
#include "forms/servidor_x.h"
#include "forms/sessao.h"
#include "forms/traducoes.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* pedido = std::getenv("ZOREV_SERVIDOR_X");
  forms::testing::ServidorX servidor;
  if (pedido && std::strcmp(pedido, "1") == 0 && !GTEST_FLAG_GET(list_tests)) {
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
