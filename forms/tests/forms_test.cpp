#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QAbstractProxyModel>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "forms/eventos.h"
#include "forms/mensagens.h"
#include "forms/mensagens_qt.h"
#include "forms/registro_classes.h"
#include "forms/relatorio_qt.h"
#include "forms/testing.h"
#include "forms/trabalho.h"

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

// Runs acao on each modal window as it shows (polling the event loop), until it is stopped.
class AoAbrirModal {
 public:
  explicit AoAbrirModal(std::function<void(QWidget*)> acao) : acao_(std::move(acao)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != ultimo_) {
        ultimo_ = modal;
        acao_(modal);
      }
    });
    timer_.start(5);
  }

 private:
  std::function<void(QWidget*)> acao_;
  QTimer timer_;
  QWidget* ultimo_ = nullptr;
};

std::vector<std::string> TextosDosBotoes(QWidget* janela) {
  std::vector<std::string> textos;
  for (auto* b : janela->findChildren<QAbstractButton*>()) textos.push_back(b->text().remove('&').toStdString());
  return textos;
}

bool Contem(const std::vector<std::string>& textos, const std::string& texto) {
  return std::find(textos.begin(), textos.end(), texto) != textos.end();
}

// Boxes of the Qt service show their text as it is (a file name with markup in it stays
// those characters), with Qt's buttons in Portuguese.
TEST(MensagensQt, ShowsPlainTextWithPortugueseButtons) {
  MensagensQt qt;
  InstalaServicoMensagens(&qt);
  const std::string texto = "Arquivo [/zorev/log/Log<b>X<font color=red size=7>Y.kap] inválido.";
  Qt::TextFormat formato = Qt::RichText;
  std::string mostrado;
  std::vector<std::string> botoes;
  AoAbrirModal fecha([&](QWidget* modal) {
    auto* caixa = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(caixa, nullptr);
    formato = caixa->textFormat();
    mostrado = caixa->text().toStdString();
    botoes = TextosDosBotoes(caixa);
    forms::testing::SalvaTela(caixa, "forms_caixa_sim_nao");
    caixa->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(MostraMensagem("Relatório KAP", texto, Icone::Pergunta, BotaoSim | BotaoNao), BotaoNao);
  InstalaServicoMensagens(nullptr);
  EXPECT_EQ(formato, Qt::PlainText);
  EXPECT_EQ(mostrado, texto);
  EXPECT_TRUE(Contem(botoes, "Sim")) << ::testing::PrintToString(botoes);
  EXPECT_TRUE(Contem(botoes, "Não")) << ::testing::PrintToString(botoes);
}

// Every box is at least as wide as its caption drawn in the title bar's bold face, with room
// for the window manager's icon and three buttons, so the caption is never cut there.
TEST(MensagensQt, BoxesAreAsWideAsTheirCaption) {
  const struct {
    const char* titulo;
    const char* texto;
    unsigned botoes;
  } casos[] = {
      {"Manutenção de pendências", "Confirma EFETUADA LOCAL?", BotaoSim | BotaoNao},
      {"Manutenção de Pendências", "Confirma CANCELAMENTO LOCAL?", BotaoSim | BotaoNao},
      {"Configurador KAP - Estabelecimento da empresa", "Gravado.", BotaoOk},
      {"Relatório KAP", "Data Inexistente", BotaoOk},
  };
  QFont negrito = QApplication::font();
  negrito.setBold(true);
  MensagensQt qt;
  InstalaServicoMensagens(&qt);
  int vez = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.titulo);
    int largura = 0;
    AoAbrirModal fecha([&](QWidget* modal) {
      auto* caixa = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(caixa, nullptr);
      // As the box stands once shown and laid out again (Qt sizes it anew on each layout).
      EXPECT_TRUE(forms::testing::AtivaJanela(caixa));
      QCoreApplication::sendPostedEvents(caixa);
      QApplication::processEvents();
      largura = caixa->width();
      forms::testing::SalvaTelaInteira("forms_caixa_titulo_" + std::to_string(++vez));
      caixa->done(QMessageBox::Ok);
    });
    MostraMensagem(c.titulo, c.texto, Icone::Pergunta, c.botoes);
    const int botoesDaMoldura = 4 * 20;
    EXPECT_GE(largura, QFontMetrics(negrito).horizontalAdvance(QString::fromUtf8(c.titulo)) + botoesDaMoldura);
  }
  InstalaServicoMensagens(nullptr);
}

// The print preview and its page set-up speak Portuguese too.
TEST(PreviaRelatorio, ToolbarAndPageSetupArePortuguese) {
  Relatorio relatorio;
  std::vector<std::string> acoes, configuracao;
  AoAbrirModal olha([&](QWidget* modal) {
    if (auto* previa = qobject_cast<QPrintPreviewDialog*>(modal)) {
      for (QAction* a : previa->findChildren<QAction*>()) acoes.push_back(a->text().remove('&').toStdString());
      forms::testing::SalvaTela(previa, "forms_previa");
      // The page set-up, opened from the preview's own button, then the preview closes.
      QTimer::singleShot(0, previa, [previa] {
        for (QAction* a : previa->findChildren<QAction*>()) {
          if (a->text() == QCoreApplication::translate("QPrintPreviewDialog", "Page setup")) a->trigger();
        }
        previa->reject();
      });
    } else if (auto* pagina = qobject_cast<QPageSetupDialog*>(modal)) {
      for (auto* l : pagina->findChildren<QLabel*>()) configuracao.push_back(l->text().remove('&').toStdString());
      for (const std::string& b : TextosDosBotoes(pagina)) configuracao.push_back(b);
      forms::testing::SalvaTela(pagina, "forms_configura_pagina");
      pagina->reject();
    }
  });
  PreviaRelatorio(relatorio, nullptr, "Relatório KAP", "relatorio");
  EXPECT_TRUE(Contem(acoes, "Imprimir")) << ::testing::PrintToString(acoes);
  EXPECT_TRUE(Contem(acoes, "Próxima página")) << ::testing::PrintToString(acoes);
  EXPECT_TRUE(Contem(configuracao, "Cancelar")) << ::testing::PrintToString(configuracao);
}

// Prints an empty report through the preview's print dialog to the file, as an operator does:
// "Imprimir", then "Imprimir para arquivo (PDF)" with the file's name (an existing file
// overwritten when Qt asks). False when the print dialog never came.
bool ImprimePelaCaixa(const QString& caminho) {
  Relatorio relatorio;
  bool escolheu = false;
  AoAbrirModal imprime([&](QWidget* modal) {
    if (auto* previa = qobject_cast<QPrintPreviewDialog*>(modal)) {
      QTimer::singleShot(0, previa, [previa] {
        for (QAction* a : previa->findChildren<QAction*>()) {
          if (a->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print")) a->trigger();
        }
      });
    } else if (auto* dialogo = qobject_cast<QPrintDialog*>(modal)) {
      auto* impressoras = dialogo->findChild<QComboBox*>("printers");
      auto* arquivo = dialogo->findChild<QLineEdit*>("filename");
      if (!impressoras || !arquivo) return;
      impressoras->setCurrentIndex(impressoras->findText(QCoreApplication::translate("QPrintDialog", "Print to File (PDF)")));
      arquivo->setText(caminho);
      escolheu = true;
      QTimer::singleShot(0, dialogo, &QDialog::accept);
    } else if (auto* pergunta = qobject_cast<QMessageBox*>(modal)) {
      pergunta->button(QMessageBox::Yes)->click();
    }
  });
  PreviaRelatorio(relatorio, nullptr, "Relatório KAP", "relatorio");
  return escolheu;
}

mode_t Modo(const QString& arquivo) {
  struct stat st;
  return stat(QFile::encodeName(arquivo).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

bool EhPdf(const QString& arquivo) {
  QFile f(arquivo);
  return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
}

// A PDF written through the print dialog, or straight to a file, is owner-and-group only like
// every file the programs create, whatever the umask.
class ImprimeParaArquivo : public ::testing::TestWithParam<mode_t> {
 protected:
  void SetUp() override { anterior_ = umask(GetParam()); }
  void TearDown() override { umask(anterior_); }
  mode_t anterior_ = 0;
};

TEST_P(ImprimeParaArquivo, ThePdfIsOwnerAndGroupOnly) {
  QTemporaryDir pasta;
  ASSERT_TRUE(pasta.isValid());
  const QString pelaCaixa = pasta.filePath("relatorio.pdf");
  ASSERT_TRUE(ImprimePelaCaixa(pelaCaixa));
  EXPECT_TRUE(EhPdf(pelaCaixa));
  EXPECT_EQ(Modo(pelaCaixa), 0640u);

  const QString direto = pasta.filePath("direto.pdf");
  ASSERT_TRUE(GravaRelatorioPdf(Relatorio{}, direto.toStdString()));
  EXPECT_TRUE(EhPdf(direto));
  EXPECT_EQ(Modo(direto), 0640u);
}

INSTANTIATE_TEST_SUITE_P(Umasks, ImprimeParaArquivo, ::testing::Values(mode_t{022}, mode_t{0}),
                         [](const ::testing::TestParamInfo<mode_t>& i) {
                           return "Umask" + std::to_string(i.param / 8 / 8) + std::to_string(i.param / 8 % 8) +
                                  std::to_string(i.param % 8);
                         });

// A link planted at the chosen name is not written through: the operator is told the file
// could not be made, and the link's target stays as it was.
TEST(ImprimeParaArquivoRecusa, ALinkAtTheChosenName) {
  QTemporaryDir pasta;
  ASSERT_TRUE(pasta.isValid());
  const QString alvo = pasta.filePath("alvo"), link = pasta.filePath("link.pdf");
  QFile f(alvo);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("alvo");
  f.close();
  ASSERT_TRUE(QFile::link(alvo, link));
  MensagensRoteiro roteiro;
  ASSERT_TRUE(ImprimePelaCaixa(link));
  EXPECT_EQ(roteiro.Textos(), std::vector<std::string>{"Erro ao criar o arquivo [" + link.toStdString() + "]."});
  EXPECT_FALSE(GravaRelatorioPdf(Relatorio{}, link.toStdString()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "alvo");
}

// Qt's own file dialog (the print dialog's file choice) shows dates as the store reads them,
// whatever the system's locale, its folders' type in Portuguese, and titles and entries whole.
TEST(DialogoArquivo, DatesAndTypesInPortugueseAndColumnsThatShowTheirTitles) {
  QTemporaryDir pasta;
  ASSERT_TRUE(pasta.isValid());
  ASSERT_TRUE(QDir(pasta.path()).mkdir("relatorios"));
  const std::string arquivo = pasta.filePath("Log_0305.prn").toStdString();
  QFile f(QString::fromStdString(arquivo));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("relatorio");
  f.flush();
  const QDateTime quando(QDate(2026, 3, 5), QTime(14, 7));
  ASSERT_TRUE(f.setFileTime(quando, QFileDevice::FileModificationTime));
  f.close();

  QFileDialog dialogo(nullptr, "Imprimir para arquivo", pasta.path());
  dialogo.setOption(QFileDialog::DontUseNativeDialog);
  dialogo.setViewMode(QFileDialog::Detail);
  dialogo.show();
  auto* arvore = dialogo.findChild<QTreeView*>("treeView");
  ASSERT_NE(arvore, nullptr);
  auto* arquivos = dialogo.findChild<QFileSystemModel*>();
  ASSERT_NE(arquivos, nullptr);
  QAbstractItemModel* modelo = arvore->model();  // what the view shows
  QModelIndex data;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const QModelIndex nome = arquivos->index(QString::fromStdString(arquivo));
    if (!nome.isValid() || !arquivos->lastModified(nome).isValid()) return false;
    const QModelIndex mostrado = dialogo.proxyModel() ? dialogo.proxyModel()->mapFromSource(nome) : nome;
    data = modelo->index(mostrado.row(), 3, mostrado.parent());
    return data.isValid();
  }, 5000));
  QModelIndex tipoDaPasta;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const QModelIndex nome = arquivos->index(pasta.filePath("relatorios"));
    if (!nome.isValid()) return false;
    const QModelIndex mostrado = dialogo.proxyModel() ? dialogo.proxyModel()->mapFromSource(nome) : nome;
    tipoDaPasta = modelo->index(mostrado.row(), 2, mostrado.parent());
    return !tipoDaPasta.data().toString().isEmpty();
  }, 5000));
  QHeaderView* cabecalho = arvore->header();
  // The dialog lays its columns out after the folder loaded: waited for, then checked below.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    for (int c = 1; c < 4; ++c) {
      if (cabecalho->sectionSize(c) < cabecalho->sectionSizeHint(c) ||
          cabecalho->sectionSize(c) < static_cast<QAbstractItemView*>(arvore)->sizeHintForColumn(c)) {
        return false;
      }
    }
    return cabecalho->length() <= arvore->viewport()->width();
  }, 5000));

  EXPECT_EQ(data.data().toString().toStdString(), "05/03/2026 14:07");
  EXPECT_EQ(tipoDaPasta.data().toString().toStdString(), "Pasta");
  EXPECT_EQ(modelo->headerData(2, Qt::Horizontal).toString().toStdString(), "Tipo");
  for (int c = 1; c < 4; ++c) {
    EXPECT_GE(cabecalho->sectionSize(c), cabecalho->sectionSizeHint(c)) << c << " " << modelo->headerData(c, Qt::Horizontal).toString().toStdString();
    EXPECT_GE(cabecalho->sectionSize(c), static_cast<QAbstractItemView*>(arvore)->sizeHintForColumn(c)) << c;
  }
  EXPECT_LE(cabecalho->length(), arvore->viewport()->width());  // every column in sight
  forms::testing::SalvaTelaInteira("forms_dialogo_arquivo");
}

// Work off the window's thread: the window's event loop runs meanwhile, the end comes back on
// the window's thread, and a second piece of work waits for the first to end.
TEST(TrabalhoForaDaJanela, RunsOffTheWindowsThreadAndEndsOnIt) {
  TrabalhoForaDaJanela trabalho;
  std::atomic<bool> solta{false};
  std::thread::id linhaTrabalho, linhaFim;
  bool terminou = false;
  ASSERT_TRUE(trabalho.Inicia(
      [&] {
        linhaTrabalho = std::this_thread::get_id();
        while (!solta) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] {
        linhaFim = std::this_thread::get_id();
        terminou = true;
      }));
  EXPECT_TRUE(trabalho.Ocupado());
  EXPECT_FALSE(trabalho.Inicia([] {}, [] {}));
  int voltas = 0;
  QTimer::singleShot(50, [&] { ++voltas; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return voltas > 0; }, 2000));  // the loop is not held
  EXPECT_FALSE(terminou);
  solta = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return terminou; }, 5000));
  EXPECT_FALSE(trabalho.Ocupado());
  EXPECT_NE(linhaTrabalho, std::this_thread::get_id());
  EXPECT_EQ(linhaFim, std::this_thread::get_id());
  EXPECT_TRUE(trabalho.Inicia([] {}, [] {}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !trabalho.Ocupado(); }, 5000));
}

}  // namespace
