#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "forms/eventos.h"
#include "forms/mensagens.h"
#include "forms/registro_classes.h"
#include "forms/testing.h"

namespace {

using namespace forms;

TEST(MensagensRoteiro, RecordsBoxesAndAnswersFromItsQueueThenWithTheDefault) {
  MensagensRoteiro roteiro;
  roteiro.Responde(BotaoNao);
  EXPECT_EQ(MostraMensagem("T", "primeira?", Icone::Pergunta, BotaoSim | BotaoNao), BotaoNao);
  EXPECT_EQ(MostraMensagem("T", "segunda?", Icone::Pergunta, BotaoSim | BotaoNao, BotaoNao), BotaoNao);
  EXPECT_EQ(MostraMensagem("T", "terceira?", Icone::Pergunta, BotaoSim | BotaoNao), BotaoSim);
  ASSERT_EQ(roteiro.mostradas.size(), 3u);
  EXPECT_EQ(roteiro.mostradas[0].titulo, "T");
  EXPECT_EQ(roteiro.Textos()[2], "terceira?");
}

TEST(MensagensRoteiro, RestoresThePreviousServiceWhenItEnds) {
  MensagensRoteiro externo;
  {
    MensagensRoteiro interno;
    MostraMensagem("T", "dentro", Icone::Informacao);
    EXPECT_EQ(interno.mostradas.size(), 1u);
  }
  MostraMensagem("T", "fora", Icone::Informacao);
  ASSERT_EQ(externo.mostradas.size(), 1u);
  EXPECT_EQ(externo.mostradas[0].texto, "fora");
}

TEST(BotaoPadrao, IsTheDefaultWhenShownElseTheFirstShown) {
  struct Caso {
    unsigned botoes;
    Botao padrao;
    Botao esperado;
  } casos[] = {
      {BotaoSim | BotaoNao | BotaoCancela, BotaoCancela, BotaoCancela},
      {BotaoSim | BotaoNao, BotaoOk, BotaoSim},  // a default that is not shown is ignored
      {BotaoOk, BotaoNenhum, BotaoOk},
      {BotaoNenhum, BotaoNenhum, BotaoOk},
  };
  for (const auto& c : casos) {
    CaixaMensagem caixa{"", "", Icone::Nenhum, c.botoes, c.padrao, false};
    EXPECT_EQ(BotaoPadrao(caixa), c.esperado) << c.botoes;
  }
}

TEST(EventosGravados, KeepsLinesWhileInstalled) {
  EventosGravados gravados;
  Eventos().Escreve("Zorev", plat::EventType::Information, "linha");
  ASSERT_EQ(gravados.linhas.size(), 1u);
  EXPECT_EQ(gravados.linhas[0].texto, "linha");
}

TEST(RegistroClasses, CreatesRegisteredFormsByNameInsideTheParent) {
  ASSERT_TRUE(RegistraClasse("TFormTeste", [](QWidget* pai) { return new QLabel("x", pai); }));
  EXPECT_FALSE(RegistraClasse("TFormTeste", [](QWidget* pai) { return new QWidget(pai); }));
  EXPECT_TRUE(ClasseRegistrada("TFormTeste"));
  QWidget pai;
  QWidget* form = CriaFormulario("TFormTeste", &pai);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->parentWidget(), &pai);
  EXPECT_NE(qobject_cast<QLabel*>(form), nullptr);
  RemoveClasse("TFormTeste");
  EXPECT_FALSE(ClasseRegistrada("TFormTeste"));
  EXPECT_EQ(CriaFormulario("TFormTeste", &pai), nullptr);
}

TEST(SalvaTela, WritesAPngUnderTheBuildFolder) {
  QLabel rotulo("Relatório KAP");
  rotulo.resize(200, 40);
  const std::string caminho = forms::testing::SalvaTela(&rotulo, "forms_rotulo");
  ASSERT_FALSE(caminho.empty());
  EXPECT_GT(std::filesystem::file_size(caminho), 0u);
}

}  // namespace
