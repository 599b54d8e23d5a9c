// What the window tests of the two forms share: a drive root with registered companies, a host
// that hands over its screen mode and records the notifications, and the scripted boxes.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "forms/mensagens.h"
#include "tests/support/drive_fixture.h"

namespace telas_teste {

class TelaTest : public ::testing::Test {
 public:
  // What the host was told, in order: (code, text).
  static std::vector<std::pair<int, std::string>>& Notificacoes();

 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the companies; more than one makes the installation multi-company.
  void Empresas(std::initializer_list<const char*> codigos);
  // The mode the host writes into the screen's mode buffer when the next form is created.
  static void ModoHost(char modo);

  // Lets queued work (the after-show step) run.
  static void Processa();
  // Types each character into the widget as key presses.
  static void Digita(QWidget* w, const QString& teclas);
  static void Tecla(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                    const QString& texto = {});

  template <class T>
  static T* Controle(const QWidget* form, const char* nome) {
    T* c = form->findChild<T*>(QString::fromUtf8(nome));
    EXPECT_NE(c, nullptr) << nome;
    return c;
  }

  // The boxes shown so far as "title|text".
  std::vector<std::string> Caixas() const;

  zorev::testing::TempDrive drive_;
  forms::MensagensRoteiro roteiro_;
};

}  // namespace telas_teste
