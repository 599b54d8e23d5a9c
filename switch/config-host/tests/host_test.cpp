// The host stand-in with the real package: its window (offscreen) showing the establishment
// screen, its command line, and a store configured through the screen that zorkap then serves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config-package/plugin/tests/instalacao.h"
#include "config-package/util/tests/janelas_reais.h"
#include "forms/mensagens.h"
#include "forms/testing.h"
#include "switch/config-host/dados.h"
#include "switch/config-host/janela.h"
#include "switch/config-host/pacote.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;

const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new kaptest::DrivePorProcesso);
zorev::testing::TempDrive* Drive() { return kaptest::DrivePorProcesso::Drive(); }

// The demo installation (a multi-company one) with a second store.
void Instala() {
  std::error_code erro;
  std::filesystem::remove_all(Drive()->Real("/zorev"), erro);
  ChildProcess config({BuiltProgram("switch/demo-config/demo-config")});
  ASSERT_EQ(config.Wait(10000), 0) << config.output();
  std::string cnf = Drive()->ReadFile("/zorev/config/EMPR0001.cnf");
  Drive()->WriteFile("/zorev/config/EMPR0002.cnf", cnf);
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Drive(), nullptr);
    Instala();
  }
  void TearDown() override {
    janela_.reset();
    pacote_.reset();
  }

  void Abre(int16_t nivel = 1, char modo = '0') {
    pacote_ = std::make_unique<host::Pacote>();
    std::string erro;
    ASSERT_TRUE(pacote_->Carrega(host::PacotePadrao(), nivel, &host::JanelaHost::Notificacao, &erro)) << erro;
    janela_ = std::make_unique<host::JanelaHost>(*pacote_, modo);
    janela_->show();
    // Focus comes to a window only once it is active: on a real X server, when the window
    // manager says so.
    ASSERT_TRUE(forms::testing::AtivaJanela(janela_.get()));
  }

  // The package's menu item, as the configurer chooses it.
  QWidget* AbreEstabelecimento() {
    QAction* item = janela_->findChild<QAction*>("Item1");
    EXPECT_NE(item, nullptr);
    if (item == nullptr) return nullptr;
    item->trigger();
    QApplication::processEvents();
    return janela_->Tela();
  }

  template <typename T>
  T* W(const char* nome) {
    T* w = janela_->findChild<T*>(QString::fromUtf8(nome));
    EXPECT_NE(w, nullptr) << nome;
    return w;
  }

  void Digita(const char* campo, const QString& texto) {
    auto* edit = W<QLineEdit>(campo);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, texto);
  }

  std::unique_ptr<host::Pacote> pacote_;
  std::unique_ptr<host::JanelaHost> janela_;
  forms::MensagensRoteiro caixas_;
};

TEST_F(HostTest, ShowsTheEstablishmentScreenInsideItsWindow) {
  Abre();
  EXPECT_EQ(janela_->windowTitle(), "Configurador KAP");
  QMenu* menu = W<QMenu>("MenuPacote");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "&KAP");
  EXPECT_EQ(W<QAction>("Item1")->text(), "&Estabelecimento");
  EXPECT_EQ(W<QAction>("Sair")->text(), "&Sair");

  QWidget* tela = AbreEstabelecimento();
  ASSERT_NE(tela, nullptr);
  EXPECT_EQ(tela->objectName(), "TFormEstabelecimento_205208");
  EXPECT_EQ(tela->window(), janela_.get());
  EXPECT_EQ(W<QComboBox>("ComboBoxEmpresa")->currentText(), "EMPR0001");
  EXPECT_EQ(W<QLineEdit>("EditCodigoEstab")->text(), "12345");
  EXPECT_EQ(W<QLabel>("EmpresaSelecionada")->text(), "Empresa: EMPR0001");
  // What the package hands over is shown as written, never taken for markup.
  EXPECT_EQ(W<QLabel>("EmpresaSelecionada")->textFormat(), Qt::PlainText);
  EXPECT_EQ(W<QLabel>("Dica")->textFormat(), Qt::PlainText);

  W<QLineEdit>("EditTerminalLogico")->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(W<QLabel>("Dica")->text(), "Digite o Terminal Lógico para a empresa.");
  EXPECT_TRUE(caixas_.mostradas.empty());
  EXPECT_FALSE(forms::testing::SalvaTela(janela_.get(), "config_host_estabelecimento").empty());

  // Retornar hands the window back.
  QTest::mouseClick(W<QPushButton>("BitBtnRetornar"), Qt::LeftButton);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(janela_->Tela(), nullptr);
  EXPECT_EQ(janela_->findChild<QWidget*>("TFormEstabelecimento_205208"), nullptr);
  EXPECT_EQ(W<QLabel>("EmpresaSelecionada")->text(), "");
}

// The menu by keys alone, as on a desktop: Alt+K or F10 opens KAP, E or Enter chooses
// Estabelecimento, and the keyboard is then on the screen's first box.
TEST_F(HostTest, TheKeyboardOpensTheEstablishmentScreenFromTheMenu) {
  const struct {
    const char* caminho;
    Qt::Key abre;
    Qt::KeyboardModifiers modificador;
    Qt::Key escolhe;
  } casos[] = {
      {"Alt+K E", Qt::Key_K, Qt::AltModifier, Qt::Key_E},
      {"Alt+K Enter", Qt::Key_K, Qt::AltModifier, Qt::Key_Return},
      {"F10 Enter", Qt::Key_F10, Qt::NoModifier, Qt::Key_Return},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caminho);
    Abre();
    QMenu* menu = W<QMenu>("MenuPacote");
    ASSERT_NE(menu, nullptr);
    forms::testing::Tecla(janela_.get(), c.abre, c.modificador);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    if (c.abre == Qt::Key_K) forms::testing::SalvaTelaInteira("config_host_menu_teclado");
    forms::testing::Tecla(janela_.get(), c.escolhe);
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela_->Tela() != nullptr && !menu->isVisible(); }, 5000));
    EXPECT_EQ(janela_->Tela()->objectName(), "TFormEstabelecimento_205208");
    auto foco = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return foco() == "ComboBoxEmpresa"; }, 5000)) << foco().toStdString();
    EXPECT_TRUE(janela_->Tela()->isAncestorOf(QApplication::focusWidget()));
    janela_.reset();
  }
}

// Inside the host's window as in the demo: Escape on the open company drop-down closes the
// list and leaves the screen; the next Escape is Retornar.
TEST_F(HostTest, EscapeOnTheOpenCompanyListLeavesTheScreen) {
  Abre();
  ASSERT_NE(AbreEstabelecimento(), nullptr);
  ASSERT_TRUE(forms::testing::AtivaJanela(janela_.get()));
  QPointer<QComboBox> caixa = W<QComboBox>("ComboBoxEmpresa");  // gone with the screen
  caixa->setFocus();
  forms::testing::Tecla(janela_.get(), Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return caixa && caixa->view()->isVisible(); }, 5000));
  forms::testing::SalvaTelaInteira("config_host_lista_empresas");
  forms::testing::Tecla(janela_.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !caixa || !caixa->view()->isVisible(); }, 5000));
  QTest::qWait(400);  // what the key may still set off after the list closed
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(janela_->Tela(), nullptr);
  ASSERT_FALSE(caixa.isNull());
  EXPECT_EQ(caixa->currentText(), "EMPR0001");

  forms::testing::Tecla(janela_.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return janela_->Tela() == nullptr;
  }, 5000));
}

// Closing the host, by its menu (Alt+K, S) or by its close box, with unsaved edits on the
// screen: the screen's own question first, and the host stays unless Sim. Without edits it
// closes at once.
TEST_F(HostTest, ClosingWithUnsavedEditsAsksTheScreenFirstAndStaysUnlessSim) {
  const struct {
    const char* nome;
    std::function<void(QWidget*)> fecha;
  } modos[] = {
      {"KAP, Sair",
       [](QWidget* janela) {
         forms::testing::Tecla(janela, Qt::Key_K, Qt::AltModifier);
         auto* menu = janela->findChild<QMenu*>("MenuPacote");
         ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000));
         forms::testing::Tecla(janela, Qt::Key_S);
       }},
      {"close box", [](QWidget* janela) { kaptest::FechaPelaMoldura(janela); }},
  };
  for (const auto& m : modos) {
    SCOPED_TRACE(m.nome);
    Abre();
    ASSERT_NE(AbreEstabelecimento(), nullptr);
    Digita("EditCodigoEstab", "999");
    caixas_.mostradas.clear();
    caixas_.Responde(forms::BotaoNao);
    m.fecha(janela_.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caixas_.mostradas.empty(); }, 5000)) << "the host closed without asking";
    QApplication::processEvents();
    EXPECT_EQ(caixas_.Textos(), std::vector<std::string>{"Deseja sair sem salvar as alterações ?"});
    EXPECT_EQ(caixas_.mostradas[0].padrao, forms::BotaoNao);
    EXPECT_TRUE(janela_->isVisible());
    ASSERT_NE(janela_->Tela(), nullptr);
    EXPECT_TRUE(janela_->Tela()->isVisible());
    EXPECT_EQ(W<QLineEdit>("EditCodigoEstab")->text(), "999");

    caixas_.Responde(forms::BotaoSim);
    m.fecha(janela_.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !janela_->isVisible(); }, 5000));
    EXPECT_EQ(caixas_.mostradas.size(), 2u);
    janela_.reset();

    Abre();  // nothing to lose: no question
    ASSERT_NE(AbreEstabelecimento(), nullptr);
    caixas_.mostradas.clear();
    m.fecha(janela_.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !janela_->isVisible(); }, 5000));
    EXPECT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();
    janela_.reset();
  }
}

// The question as the operator meets it in the host: Enter is Não, and the edits stay.
TEST_F(HostTest, EnterOnTheRealQuestionKeepsTheHostAndTheEdits) {
  Abre();
  ASSERT_NE(AbreEstabelecimento(), nullptr);
  Digita("EditCodigoEstab", "999");
  kaptest::CaixasReais reais;
  bool perguntou = false;
  kaptest::QuandoAbrir([&](QWidget* caixa) {
    perguntou = true;
    forms::testing::SalvaTelaInteira("config_host_sair_sem_salvar");
    forms::testing::Tecla(caixa, Qt::Key_Return);
  });
  kaptest::FechaPelaMoldura(janela_.get());
  ASSERT_TRUE(QTest::qWaitFor([&] { return perguntou && QApplication::activeModalWidget() == nullptr; }, 10000));
  EXPECT_TRUE(janela_->isVisible());
  ASSERT_NE(janela_->Tela(), nullptr);
  EXPECT_EQ(W<QLineEdit>("EditCodigoEstab")->text(), "999");
}

// Inside the host's window too, Tab from Retornar comes back to the company box and
// Shift+Tab goes the other way.
TEST_F(HostTest, TabGoesRoundTheScreenInsideTheHost) {
  Abre();
  ASSERT_NE(AbreEstabelecimento(), nullptr);
  auto foco = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
  W<QPushButton>("BitBtnRetornar")->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return foco() == "BitBtnRetornar"; }, 5000));
  forms::testing::Tecla(janela_.get(), Qt::Key_Tab);
  EXPECT_TRUE(QTest::qWaitFor([&] { return foco() == "ComboBoxEmpresa"; }, 5000)) << foco().toStdString();
  forms::testing::Tecla(janela_.get(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return foco() == "BitBtnRetornar"; }, 5000)) << foco().toStdString();
  EXPECT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();
}

TEST_F(HostTest, HandsItsModeAndUserLevelToTheScreen) {
  Abre(2, '8');
  ASSERT_NE(AbreEstabelecimento(), nullptr);
  QApplication::processEvents();
  EXPECT_FALSE(W<QComboBox>("ComboBoxEmpresa")->isEnabled());  // mode 8: company fixed
  EXPECT_FALSE(W<QLineEdit>("EditCodigoEstab")->isEnabled());  // level 2: no editing
  EXPECT_TRUE(W<QPushButton>("BitBtnRetornar")->isEnabled());
}

TEST_F(HostTest, BulkOperationsThroughTheLoadedPackage) {
  Abre();
  host::Resultado exportado = host::Exporta(*pacote_, true);
  EXPECT_EQ(exportado.retorno, 2);
  EXPECT_EQ(exportado.registros, (std::vector<std::string>{"EMPR0001;12345", "EMPR0002;"}));

  EXPECT_EQ(host::Importa(*pacote_, {"EMPR0002;777", "EMPR0001;777"}).retorno, 3);  // second: Yes to skip
  ASSERT_EQ(caixas_.mostradas.size(), 2u);
  exportado = host::Exporta(*pacote_, false);
  EXPECT_EQ(exportado.registros, (std::vector<std::string>{"EMPR0001;12345", "EMPR0002;777"}));

  EXPECT_EQ(host::Apaga(*pacote_, "EMPR0001").retorno, 1);
  EXPECT_EQ(host::Exporta(*pacote_, false).registros, std::vector<std::string>{"EMPR0002;777"});
}

// ---- the program ------------------------------------------------------------------------------

// Runs the program with its input at end of file (every question gets its default answer).
std::pair<int, std::string> ConfigHost(const std::vector<std::string>& argumentos) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < /dev/null",
                                   BuiltProgram("switch/config-host/config-host")};
  argv.insert(argv.end(), argumentos.begin(), argumentos.end());
  ChildProcess p(argv);
  const int status = p.Wait(20000);
  return {status, p.output()};
}

TEST_F(HostTest, CommandLineExportsImportsAndErases) {
  auto [status, saida] = ConfigHost({"--help"});
  EXPECT_EQ(status, 0);
  EXPECT_NE(saida.find("--importar FILE"), std::string::npos) << saida;
  // The help shows each operation's line as it is printed.
  for (const char* linha : {"\"Retorno: N (N record(s) exported)\"", "\"Retorno: -1 (the records do not fit in 16 MiB)\"",
                            "\"Retorno: N (R record(s) read + T counted as taken)\"",
                            "\"Retorno: N (settings of N company(ies) erased)\"",
                            "\"Retorno: -100 (operation not run by the package)\""}) {
    EXPECT_NE(saida.find(linha), std::string::npos) << linha << "\n" << saida;
  }

  std::tie(status, saida) = ConfigHost({"--exportar-vazios"});
  EXPECT_EQ(status, 0) << saida;
  EXPECT_EQ(saida, "Retorno: 2 (2 record(s) exported)\nEMPR0001;12345\nEMPR0002;\n");

  const std::string arquivo = Drive()->Real("/importar.txt");
  Drive()->WriteFile("/importar.txt", "EMPR0002;12345\r\n\r\nEMPR0001;777\n");
  std::tie(status, saida) = ConfigHost({"--importar", arquivo});  // the question's answer: end of input
  EXPECT_EQ(status, 0) << saida;
  EXPECT_NE(saida.find("[ATENÇÃO] Código do Estabelecimento da empresa [EMPR0002] já está sendo usado pela "
                       "empresa [EMPR0001], portanto será desconsiderado. Deseja continuar?"),
            std::string::npos)
      << saida;
  EXPECT_NE(saida.find("Retorno: 3 (2 record(s) read + 1 counted as taken)\n"), std::string::npos) << saida;

  EXPECT_NE(saida.find("2 records read, 1 counted as taken (written, or with an empty code or one over 15 digits), "
                       "1 left out.\n"),
            std::string::npos)
      << saida;

  std::tie(status, saida) = ConfigHost({"--exportar"});
  EXPECT_EQ(saida, "Retorno: 1 (1 record(s) exported)\nEMPR0001;777\n");

  std::tie(status, saida) = ConfigHost({"--apagar", "empr0001"});
  EXPECT_EQ(status, 0) << saida;
  EXPECT_EQ(saida, "Retorno: 1 (settings of 1 company(ies) erased)\nErased the settings of company empr0001.\n");
  Drive()->WriteFile("/importar.txt", "EMPR0001;777\nEMPR0002;888\n");
  ASSERT_EQ(ConfigHost({"--importar", arquivo}).first, 0);
  std::tie(status, saida) = ConfigHost({"--apagar-todas"});
  EXPECT_EQ(status, 0) << saida;
  EXPECT_EQ(saida, "Retorno: 2 (settings of 2 company(ies) erased)\nErased the settings of 2 companies.\n");
  std::tie(status, saida) = ConfigHost({"--exportar"});
  EXPECT_EQ(saida, "Retorno: 0 (0 record(s) exported)\n");
}

// What each of the package's answers means, the ones a run seldom gives included.
TEST(SignificadoRetorno, SaysWhatThePackagesAnswerMeans) {
  using host::TipoDados;
  const struct {
    TipoDados tipo;
    int16_t retorno;
    size_t lidos;
    std::string significado;
  } casos[] = {
      {TipoDados::Exportacao, 0, 0, "0 record(s) exported"},
      {TipoDados::Exportacao, 2, 0, "2 record(s) exported"},
      {TipoDados::Exportacao, -1, 0, "the records do not fit in 16 MiB"},
      {TipoDados::Importacao, 0, 0, "0 record(s) read + 0 counted as taken"},
      {TipoDados::Importacao, 7, 4, "4 record(s) read + 3 counted as taken"},
      {TipoDados::Importacao, INT16_MAX, 20000, "the most it holds: records read plus records counted as taken"},
      {TipoDados::Apagamento, 1, 0, "settings of 1 company(ies) erased"},
      {TipoDados::Apagamento, 0, 0, "settings of 0 company(ies) erased"},
      {TipoDados::Exportacao, -100, 0, "operation not run by the package"},
      {TipoDados::Importacao, -100, 3, "operation not run by the package"},
      {TipoDados::Apagamento, -100, 0, "operation not run by the package"},
      {TipoDados::Apagamento, -1, 0, "error of the package"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(host::SignificadoRetorno(c.tipo, c.retorno, c.lidos), c.significado) << c.retorno;
  }
}

// The lines the package would pass over without a word are named, each with its line number
// in the file, and handed over all the same: the counts stay the package's.
TEST_F(HostTest, ImportNamesTheLinesThePackagePassesOver) {
  const std::string arquivo = Drive()->Real("/importar.txt");
  Drive()->WriteFile("/importar.txt", "lixo\nEMPR0001;777\n\nABC;123\r\nEMPR0002\n \x01" + std::string(60, 'x') +
                                          "\n  EMPR0002 ;\n");
  auto [status, saida] = ConfigHost({"--importar", arquivo});
  EXPECT_EQ(status, 0) << saida;
  const std::string fora = "left out: not EMPRESA;CODIGO with a company code of 8 characters.\n";
  EXPECT_NE(saida.find("Line 1 (\"lixo\") " + fora), std::string::npos) << saida;
  EXPECT_NE(saida.find("Line 4 (\"ABC;123\") " + fora), std::string::npos) << saida;
  EXPECT_NE(saida.find("Line 5 (\"EMPR0002\") has no ';': taken as an empty code, nothing written.\n"),
            std::string::npos)
      << saida;
  EXPECT_NE(saida.find("Line 6 (\" ?" + std::string(38, 'x') + "...\") " + fora), std::string::npos) << saida;
  EXPECT_EQ(saida.find("Line 2 "), std::string::npos) << saida;
  EXPECT_EQ(saida.find("Line 7 "), std::string::npos) << saida;  // blanks around the fields are trimmed
  EXPECT_NE(saida.find("6 records read, 3 counted as taken"), std::string::npos) << saida;
  EXPECT_EQ(kaptest::Valor("EMPR0001", "CodigoEstabelecimento"), "777");
}

TEST(ImportRecordForm, WhatThePackageMakesOfARecord) {
  const std::string fora = "left out: not EMPRESA;CODIGO with a company code of 8 characters";
  const std::string vazio = "has no ';': taken as an empty code, nothing written";
  const struct {
    std::string registro;
    std::string esperado;
  } casos[] = {
      {"EMPR0001;123", ""},
      {"EMPR0001;", ""},
      {"EMPR0001;123;x", ""},
      {"\tEMPR0001 ;123", ""},
      {"EMPR0001", vazio},
      {"EMPR0001  ", vazio},
      {"lixo", fora},
      {";123", fora},
      {"EMPR00011;1", fora},
      {"EMPR 001;1", ""},
      {std::string(3000, 'x'), fora},
      // The package reads no further than 2048 bytes: a ';' past them is not seen.
      {"EMPR0001" + std::string(2100, ' ') + ";1", vazio},
  };
  for (const auto& c : casos) EXPECT_EQ(host::ForaDoFormato(c.registro), c.esperado) << c.registro.substr(0, 20);
}

// The package reads any code that is not 8 characters as "every company": the command line
// erases one company only when given a registered code, and all only when asked by name.
TEST_F(HostTest, EraseOfOneCompanyRefusesAnyOtherCode) {
  for (const char* codigo : {"ABC", "EMPR00011", "EMPR0009", ""}) {
    auto [status, saida] = ConfigHost({"--apagar", codigo});
    EXPECT_EQ(status, 2) << codigo;
    EXPECT_NE(saida.find("nothing erased"), std::string::npos) << saida;
  }
  auto [status, saida] = ConfigHost({"--apagar"});
  EXPECT_EQ(status, 2);
  EXPECT_NE(saida.find("--apagar-todas erases every company"), std::string::npos) << saida;
  std::tie(status, saida) = ConfigHost({"--exportar-vazios"});
  EXPECT_EQ(saida, "Retorno: 2 (2 record(s) exported)\nEMPR0001;12345\nEMPR0002;\n");  // nothing was erased
}

// No control byte but the newline in what the program prints: C0, DEL, and the C1 byte the
// cases below hide in their texts (0x9B, alone or in UTF-8).
void SemBytesDeControle(const std::string& saida, const std::string& caso) {
  for (const char ch : saida) {
    const auto b = static_cast<unsigned char>(ch);
    EXPECT_TRUE(ch == '\n' || (b >= 0x20 && b != 0x7f && b != 0x9b))
        << caso << ": byte " << static_cast<int>(b) << " in\n" << saida;
  }
}

// An argument, a line of a file or a package's text that names one reaches the terminal
// with each control byte as '?', the rest of the line as ever.
TEST_F(HostTest, ControlBytesOfArgumentsAndFilesAreShownAsQuestionMarks) {
  const struct {
    const char* nome;
    std::string texto;
    std::string visto;
  } casos[] = {
      {"esc", "\x1b[2J\x1b[H", "?[2J?[H"},
      {"cr", "EMPR0001\rEMPR0002", "EMPR0001?EMPR0002"},
      {"bel", "\aEMPR01\a", "?EMPR01?"},
      {"del", "EMPR\x7f" "001", "EMPR?001"},
      {"c1", "\xc2\x9b" "2J\x9b" "1m", "??2J?1m"},
      {"texto", "S\xc3\xa3o", "S\xc3\xa3o"},
  };
  const zorev::testing::ChildLocale utf8("C.UTF-8");  // where C2 9B is caught as a pair
  for (const auto& c : casos) {
    auto [status, saida] = ConfigHost({"--apagar", c.texto});
    EXPECT_EQ(status, 2) << c.nome;
    EXPECT_EQ(saida, "config-host: \"" + c.visto + "\" is not a registered company (an 8-character code); nothing "
                     "erased. --apagar-todas erases every company.\n")
        << c.nome;
    SemBytesDeControle(saida, c.nome);

    std::tie(status, saida) = ConfigHost({"--" + c.texto});
    EXPECT_EQ(status, 2) << c.nome;
    EXPECT_EQ(saida, "config-host: unknown option or missing value: --" + c.visto + " (see --help)\n") << c.nome;
  }

  // A line the host names, and a company code of 8 bytes with an escape in it, which the
  // package names in its own message.
  const std::string arquivo = Drive()->Real("/importar.txt");
  Drive()->WriteFile("/importar.txt", "AB\x1b[2J\a;1\nEM\x1b[2JPR;12a\n");
  auto [status, saida] = ConfigHost({"--importar", arquivo});
  EXPECT_EQ(status, 0) << saida;
  EXPECT_NE(saida.find("Line 1 (\"AB?[2J?;1\") left out"), std::string::npos) << saida;
  EXPECT_NE(saida.find("[ATENÇÃO] O Código do Estabelecimento da empresa [EM?[2JPR] contém caracteres"),
            std::string::npos)
      << saida;
  SemBytesDeControle(saida, "importar");
}

TEST_F(HostTest, CommandLineRefusesBadUseAndFilesThatAreNotFiles) {
  for (const auto& argumentos : std::vector<std::vector<std::string>>{
           {"--nivel", "x"}, {"--modo", "88"}, {"--exportar", "--apagar"}, {"--importar"}, {"--desconhecida"}}) {
    EXPECT_EQ(ConfigHost(argumentos).first, 2) << argumentos[0];
  }
  const std::string fifo = Drive()->Real("/fila");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto [status, saida] = ConfigHost({"--importar", fifo});
  EXPECT_EQ(status, 1);
  EXPECT_NE(saida.find("not a regular file"), std::string::npos) << saida;

  // A file that cannot be opened is named with the reason.
  const std::string ausente = Drive()->Real("/ausente.txt");
  const std::string sobArquivo = Drive()->Real("/importar.txt/x");
  Drive()->WriteFile("/importar.txt", "EMPR0001;1\n");
  for (const auto& [caminho, motivo] : std::vector<std::pair<std::string, std::string>>{
           {ausente, "No such file or directory"}, {sobArquivo, "Not a directory"}}) {
    std::tie(status, saida) = ConfigHost({"--importar", caminho});
    EXPECT_EQ(status, 1) << caminho;
    EXPECT_EQ(saida, "config-host: " + caminho + ": cannot be read: " + motivo + "\n");
  }
}

// ---- from the screen to zorkap ------------------------------------------------------------------

TEST_F(HostTest, StoreConfiguredOnTheScreenIsServedByZorkapWithThoseSettings) {
  Abre();
  ASSERT_NE(AbreEstabelecimento(), nullptr);
  Digita("EditCodigoEstab", "77123");
  Digita("EditTerminalLogico", "00000042");
  auto* local = W<QCheckBox>("CheckBox_local_atend");
  auto* telefone = W<QCheckBox>("CheckBox_telefone");
  if (local->isChecked()) QTest::mouseClick(local, Qt::LeftButton);
  if (!telefone->isChecked()) QTest::mouseClick(telefone, Qt::LeftButton);
  QTest::mouseClick(W<QPushButton>("BitBtnSalvar"), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();

  ChildProcess driver({BuiltProgram("switch/driver/driver"), "--mode", "approve"});
  ASSERT_TRUE(driver.WaitForOutput("driver: ready", zorev::testing::kPrazoMs)) << driver.output();
  ChildProcess zorkap({BuiltProgram("module/zorkap")});
  ASSERT_TRUE(zorkap.started());
  ChildProcess router({BuiltProgram("switch/pdv-router/pdv-router"), "--trace", "--wait-ms", "5000", "--open-wait-ms", "10000",
                       "type=01 func=01 pdv=PDV00001 route=007 company=EMPR0001",
                       "type=01 func=F0 pdv=PDV00001 route=007 company=EMPR0001 sep=| "
                       "data=|Adm:12345678;654321;CAIXA 3;x;OPER;|21",
                       "type=01 func=F0 pdv=PDV00001 route=007 company=EMPR0001 sep=| "
                       "data=|Adm:12345678;654321;CAIXA 3;x;OPER;|2|42|12345678901|1187654321|1500|2"});
  ASSERT_EQ(router.Wait(60000), 0) << router.output();
  const std::string saida = router.output();
  EXPECT_NE(saida.find("type='D' \"Terminal Aberto\""), std::string::npos) << saida;
  EXPECT_NE(saida.find("type='C' \"LOJA DEMO KAP"), std::string::npos) << saida;
  EXPECT_NE(saida.find("LOCAL:0;TEL:1;"), std::string::npos) << saida;  // the collection switches
  ASSERT_TRUE(driver.WaitForOutput("message 0200", zorev::testing::kPrazoMs)) << driver.output();
  ASSERT_TRUE(driver.WaitForOutput("bit 042", zorev::testing::kPrazoMs)) << driver.output();
  // The logical terminal in bit 41, the establishment code right-aligned in packed bit 42.
  EXPECT_NE(driver.output().find("bit 041 [8] 3030303030303432 \"00000042\""), std::string::npos) << driver.output();
  EXPECT_NE(driver.output().find("bit 042 [8] 0000000000077123"), std::string::npos) << driver.output();
}

// Letters never reach zorkap by either road: the import refuses them and writes nothing, the
// screen refuses to save a terminal with letters written by hand, and zorkap refuses such a
// store at once (nothing to the host). Mended on the screen, the store is served.
TEST_F(HostTest, ValuesWithLettersAreRefusedOnTheWayInAndByZorkap) {
  Abre();
  const std::string antes = kaptest::LeKapIni(*Drive());
  EXPECT_EQ(host::Importa(*pacote_, {"EMPR0001;ABC12"}).retorno, 1);  // one record, none taken
  EXPECT_EQ(kaptest::LeKapIni(*Drive()), antes);
  EXPECT_EQ(kaptest::Valor("EMPR0001", "CodigoEstabelecimento"), "12345");

  // A logical terminal with letters, written by hand.
  std::string kap = antes;
  kap.replace(kap.find("00000001"), 8, "ABCD1234");
  Drive()->WriteFile(kaptest::CaminhoKapIni(*Drive()).substr(Drive()->root().size()), kap);
  ASSERT_NE(AbreEstabelecimento(), nullptr);
  EXPECT_EQ(W<QLineEdit>("EditTerminalLogico")->text(), "ABCD1234");
  QTest::mouseClick(W<QCheckBox>("CheckBox_telefone"), Qt::LeftButton);
  caixas_.mostradas.clear();
  QTest::mouseClick(W<QPushButton>("BitBtnSalvar"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(caixas_.Textos(), std::vector<std::string>{"Terminal Lógico deve conter 8 dígitos"});
  EXPECT_EQ(kaptest::LeKapIni(*Drive()), kap);

  ChildProcess driver({BuiltProgram("switch/driver/driver"), "--mode", "approve"});
  ASSERT_TRUE(driver.WaitForOutput("driver: ready", zorev::testing::kPrazoMs)) << driver.output();
  ChildProcess zorkap({BuiltProgram("module/zorkap")});
  ASSERT_TRUE(zorkap.started());
  const std::vector<std::string> mensagens = {
      BuiltProgram("switch/pdv-router/pdv-router"), "--wait-ms", "5000", "--open-wait-ms", "10000",
      "type=01 func=01 pdv=PDV00001 route=007 company=EMPR0001",
      "type=01 func=F0 pdv=PDV00001 route=007 company=EMPR0001 sep=| "
      "data=|Adm:12345678;654321;CAIXA 3;x;OPER;|2|42|12345678901|1187654321|1500|2"};
  {
    ChildProcess router(mensagens);
    ASSERT_EQ(router.Wait(60000), 0) << router.output();
    const std::string saida = router.output();
    size_t recusas = 0;  // the open and the accumulation
    for (size_t p = saida.find("answer: code 255 \"Nao existe conf.\""); p != std::string::npos;
         p = saida.find("answer: code 255 \"Nao existe conf.\"", p + 1)) {
      ++recusas;
    }
    EXPECT_EQ(recusas, 2u) << saida;
  }

  Digita("EditTerminalLogico", "00000042");
  caixas_.mostradas.clear();
  QTest::mouseClick(W<QPushButton>("BitBtnSalvar"), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();
  ChildProcess router(mensagens);
  ASSERT_EQ(router.Wait(60000), 0) << router.output();
  // The accumulation approved: code 0 with the transaction's NSU.
  EXPECT_NE(router.output().find(", NSU "), std::string::npos) << router.output();
  EXPECT_EQ(router.output().find("answer: code 255"), std::string::npos) << router.output();
  // The module's frames reach the host in order: one of the refused store would be ahead of
  // this one, so the host's first logical terminal is the mended one.
  ASSERT_TRUE(driver.WaitForOutput("bit 041", zorev::testing::kPrazoMs)) << driver.output();
  EXPECT_EQ(driver.output().find("bit 041 [8] 3030303030303432 \"00000042\""), driver.output().find("bit 041"))
      << driver.output();
}

}  // namespace
