// gtest main for window tests: one offscreen QApplication for the whole run, and the scripted
// message service as the default so no test can block on a real box; Qt's texts in Portuguese,
// as in the programs.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "forms/mensagens.h"
#include "forms/traducoes.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  forms::CarregaTraducoesQt();
  forms::MensagensRoteiro naoBloqueia;
  return RUN_ALL_TESTS();
}
