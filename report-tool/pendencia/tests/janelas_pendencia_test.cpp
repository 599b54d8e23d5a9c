// The pending dialog and the settings dialog offscreen, found by their control names, and the
// main window's entry points with a scripted client library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/mensagens.h"
#include "forms/testing.h"
#include "report-tool/pendencia/pendencia_ui.h"
#include "report-tool/pendencia/pendencia_ui_testing.h"
#include "report-tool/pendencia/tests/roteiro.h"
#include "report-tool/pendencia/tf_sit_pend.h"
#include "report-tool/pendencia/tfrm_conf_tcpip.h"
#include "tests/support/drive_fixture.h"

namespace {

using forms::BotaoNao;
using forms::BotaoSim;
using forms::MensagensRoteiro;
using rkap::testing::AmbienteRoteiro;
using rkap::testing::ArquivoLog;
using rkap::testing::Bloco;
using rkap::testing::EnlaceRoteiro;
using rkap::testing::Registro;

// Searches every widget under the window for a push button with that object name; null when none
// has it.
QPushButton* Botao(QWidget* janela, const char* nome) { return janela->findChild<QPushButton*>(nome); }

// Runs acao on the next modal window as soon as it shows (polling the event loop), so a test
// can answer a dialog that exec() is holding. True afterwards when one was found.
class QuandoModal {
 public:
  // The timer only fires while an event loop runs, which here is the nested loop a dialog's exec()
  // starts, so the poll reaches the modal window while its opener is still blocked.
  explicit QuandoModal(std::function<void(QWidget*)> acao) : acao_(std::move(acao)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        // Stopping first means acao runs once: its click may handle events again, and a running
        // timer would find the same or a following modal window and act a second time.
        timer_.stop();
        achou_ = true;
        acao_(modal);
      }
    });
    timer_.start();
  }
  bool achou() const { return achou_; }

 private:
  std::function<void(QWidget*)> acao_;
  // A member, so polling ends when the QuandoModal leaves scope; since the lambda holds this, it
  // must outlive the exec() it answers.
  QTimer timer_;
  bool achou_ = false;
};

TEST(TF_sit_pend, ShowsItsThreeButtonsAtItsPlaceWithFocusOnGivingUp) {
  rkap::TF_sit_pend dialogo;
  dialogo.show();
  QApplication::processEvents();
  EXPECT_EQ(dialogo.windowTitle().toStdString(), "Manutenção de Pendências");
  EXPECT_TRUE(dialogo.isModal());
  if (forms::testing::ServidorXReal()) {
    // The window manager places the window's inside at the place asked, its frame around it.
    EXPECT_EQ(dialogo.geometry().topLeft(), QPoint(152, 188));
  } else {
    EXPECT_EQ(dialogo.pos(), QPoint(152, 188));
  }
  ASSERT_NE(Botao(&dialogo, "btoklc"), nullptr);
  EXPECT_EQ(Botao(&dialogo, "btoklc")->text().toStdString(), "&Efetua local");
  EXPECT_EQ(Botao(&dialogo, "btcblc")->text().toStdString(), "&Cancela local");
  EXPECT_EQ(Botao(&dialogo, "desiste")->text().toStdString(), "&Desiste");
  EXPECT_EQ(dialogo.focusWidget(), Botao(&dialogo, "desiste"));
  // SalvaTela only has to return a non-empty string here.
  EXPECT_FALSE(forms::testing::SalvaTela(&dialogo, "tf_sit_pend").empty());
}

// Each button with each answer: the question asked and the flag left.
TEST(TF_sit_pend, EachButtonAsksAndClosesLeavingItsFlag) {
  // One row per button and answer; the two settling buttons ask under titles that differ only in a
  // capital P, and each row keeps its button's exact title.
  struct Caso {
    const char* botao;
    forms::Botao resposta;
    const char* titulo;  // "" no question
    const char* pergunta;
    bool confirma, cancela;
  } casos[] = {
      {"btoklc", BotaoSim, "Manutenção de pendências", "Confirma EFETUADA LOCAL?", true, false},
      {"btoklc", BotaoNao, "Manutenção de pendências", "Confirma EFETUADA LOCAL?", false, false},
      {"btcblc", BotaoSim, "Manutenção de Pendências", "Confirma CANCELAMENTO LOCAL?", false, true},
      {"btcblc", BotaoNao, "Manutenção de Pendências", "Confirma CANCELAMENTO LOCAL?", false, false},
      {"desiste", BotaoSim, "", "", false, false},
  };
  rkap::TF_sit_pend dialogo;
  for (const auto& c : casos) {
    // A fresh recorder each pass, so mostradas holds only this click's question and the scripted
    // answer applies to it.
    MensagensRoteiro mensagens;
    mensagens.Responde(c.resposta);
    dialogo.show();  // each showing starts with both flags clear
    QApplication::processEvents();
    // The scripted answer returns at once, so the click has finished the question and closed the
    // dialog before the checks below.
    Botao(&dialogo, c.botao)->click();
    EXPECT_FALSE(dialogo.isVisible()) << c.botao;
    EXPECT_EQ(dialogo.confirma(), c.confirma) << c.botao;
    EXPECT_EQ(dialogo.cancela(), c.cancela) << c.botao;
    // An empty title marks the row with no question; otherwise exactly one box with Yes and No
    // must have been shown.
    if (*c.titulo) {
      ASSERT_EQ(mensagens.mostradas.size(), 1u);
      EXPECT_EQ(mensagens.mostradas[0].titulo, c.titulo);
      EXPECT_EQ(mensagens.mostradas[0].texto, c.pergunta);
      EXPECT_EQ(mensagens.mostradas[0].botoes, unsigned{BotaoSim | BotaoNao});
    } else {
      EXPECT_TRUE(mensagens.mostradas.empty());
    }
  }
}

// ---- Settings dialog ----------------------------------------------------------------------

class ConfTcpipTest : public zorev::testing::DriveTest {
 protected:
  static constexpr char kArquivo[] = "/rkap/aplic.win/ParamRel.cfg";
  static std::string Gravado(const std::string& endereco) {
    std::string b = "TCP " + endereco;
    b.push_back('\0');
    b.resize(154, ' ');
    return b;
  }
  // The dialog is built on this object and writes the address it loads or confirms into it, which
  // the tests then read.
  rkap::ParametrosComunicacao parametros_;
  MensagensRoteiro mensagens_;
};

TEST_F(ConfTcpipTest, ShowsTheSavedAddressInItsGroup) {
  drive_.WriteFile(kArquivo, Gravado("192.168.10.20"));
  rkap::TfrmConf_Tcpip dialogo(nullptr, kArquivo, parametros_);
  dialogo.show();
  QApplication::processEvents();
  EXPECT_EQ(dialogo.windowTitle().toStdString(), "Configuração de Comunicação ");
  auto* grupo = dialogo.findChild<QGroupBox*>();
  ASSERT_NE(grupo, nullptr);
  EXPECT_EQ(grupo->title().toStdString(), "Comunicação TCP/IP ");
  auto* campo = dialogo.findChild<QLineEdit*>("ed_end_tcpip");
  ASSERT_NE(campo, nullptr);
  EXPECT_EQ(campo->text().toStdString(), "192.168.10.20");
  EXPECT_EQ(parametros_.endereco, "192.168.10.20");
  bool rotulo = false;
  for (auto* l : dialogo.findChildren<QLabel*>()) rotulo = rotulo || l->text() == QString::fromUtf8("Endereço TCP/IP");
  EXPECT_TRUE(rotulo);
  EXPECT_EQ(Botao(&dialogo, "bt_confirma")->text().toStdString(), "&Confirma");
  EXPECT_EQ(Botao(&dialogo, "bt_encerra")->text().toStdString(), "&Encerra");
  EXPECT_FALSE(forms::testing::SalvaTela(&dialogo, "tfrm_conf_tcpip").empty());
  Botao(&dialogo, "bt_encerra")->click();
  EXPECT_FALSE(dialogo.isVisible());
  EXPECT_EQ(drive_.ReadFile(kArquivo), Gravado("192.168.10.20"));
}

TEST_F(ConfTcpipTest, ConfirmingAsksThenWritesAndStaysOpen) {
  rkap::TfrmConf_Tcpip dialogo(nullptr, kArquivo, parametros_);
  // The file is written after the dialog is built and before it shows; the address expected after
  // the refused confirm is the file's.
  drive_.WriteFile(kArquivo, Gravado("10.0.0.1"));
  dialogo.show();
  QApplication::processEvents();
  auto* campo = dialogo.findChild<QLineEdit*>("ed_end_tcpip");

  campo->setText("172.16.0.5");
  // Each Responde answers the one question the next click asks; No leaves the file and the address
  // in use untouched.
  mensagens_.Responde(BotaoNao);
  Botao(&dialogo, "bt_confirma")->click();
  EXPECT_EQ(drive_.ReadFile(kArquivo), Gravado("10.0.0.1"));
  EXPECT_EQ(parametros_.endereco, "10.0.0.1");

  mensagens_.Responde(BotaoSim);
  // Twenty digits typed: only the first 15 are written and used.
  campo->setText("12345678901234567890");
  Botao(&dialogo, "bt_confirma")->click();
  EXPECT_EQ(drive_.ReadFile(kArquivo), Gravado("123456789012345"));
  EXPECT_EQ(parametros_.endereco, "123456789012345");

  mensagens_.Responde(BotaoSim);
  campo->clear();
  Botao(&dialogo, "bt_confirma")->click();
  EXPECT_EQ(campo->text().toStdString(), "127.0.0.1");
  EXPECT_EQ(drive_.ReadFile(kArquivo), Gravado("127.0.0.1"));
  EXPECT_TRUE(dialogo.isVisible());

  ASSERT_EQ(mensagens_.mostradas.size(), 3u);
  EXPECT_EQ(mensagens_.mostradas[0].titulo, "Relatório KAP");
  EXPECT_EQ(mensagens_.mostradas[0].texto, "Confirma a Configuração ?");
  EXPECT_EQ(mensagens_.mostradas[0].icone, forms::Icone::Pergunta);
}

// ---- The main window's entry points --------------------------------------------------------

class EntradasTest : public zorev::testing::DriveTest {
 protected:
  // The 1231 in the name reappears as the first four characters of the request body, and Linha's
  // date 31/12 is the same day.
  static constexpr char kLog[] = "/rkap/log/LOG_1231.kap";
  void SetUp() override {
    // One record, which Linha's default index 1 reads, for PDV00001 with NSU 000001 waiting for
    // confirmation.
    drive_.WriteFile(kLog, ArquivoLog({Registro("PDV00001", "000001", kEstadoAguardaConfirmacao, 2, "EMPR0001")}));
    rkap::testing::UsaEnlace(&enlace_, &ambiente_);
    // No file is written at this path, so a request loads the loopback address on its way.
    rkap::testing::UsaArquivoParametros("/rkap/aplic.win/ParamRel.cfg");
    enlace_.resposta = Bloco('D', "Transacao confirmada local");
  }
  void TearDown() override {
    rkap::testing::UsaEnlace(nullptr, nullptr);
    rkap::testing::UsaArquivoParametros("");
    DriveTest::TearDown();
  }
  rkap::LinhaSelecionada Linha(const std::string& status = "PENDENTE", long indice = 1) const {
    return rkap::LinhaSelecionada{status, "EMPR0001", indice, kLog, "31/12"};
  }
  // Opens the pending dialog from the entry point, presses the button and lets the request
  // run to its end; whether the day is to be listed again.
  bool Escolhe(const char* botao, const rkap::LinhaSelecionada& linha, int tipo = 9) {
    // Armed before the call because efetua_cancela_local runs the dialog's exec() before it
    // returns; the click happens inside that nested loop.
    QuandoModal clique([botao](QWidget* modal) { Botao(modal, botao)->click(); });
    std::optional<bool> relista;
    const bool iniciou = rkap::efetua_cancela_local(nullptr, tipo, linha, [&relista](bool r) { relista = r; });
    abriuDialogo_ = clique.achou();
    // No exchange started means fim is never called, so waiting for it would only time out.
    if (!iniciou) return false;
    // qWaitFor keeps the event loop running, which is what lets the messages and fim come back on
    // this thread.
    EXPECT_TRUE(QTest::qWaitFor([&relista] { return relista.has_value(); }, 10000));
    EXPECT_FALSE(rkap::PendenciaEmCurso());
    return relista.value_or(false);
  }

  EnlaceRoteiro enlace_;
  AmbienteRoteiro ambiente_;
  MensagensRoteiro mensagens_;
  bool abriuDialogo_ = false;
};

// Only PENDENTE with report kind 9 goes further: each other status, and kind 1, ends before the
// dialog with no connection and no message.
TEST_F(EntradasTest, OnlyAPendingRowOfThePendingKindOpensTheDialog) {
  for (const char* status : {"PENDHOST", "EFET.LOC", "CANC.LOC"}) {
    EXPECT_FALSE(Escolhe("desiste", Linha(status)));
    EXPECT_FALSE(abriuDialogo_) << status;
  }
  EXPECT_FALSE(Escolhe("desiste", Linha(), 1));
  EXPECT_FALSE(abriuDialogo_);
  EXPECT_EQ(enlace_.conexoes, 0);
  EXPECT_TRUE(mensagens_.mostradas.empty());
}

// Desiste asks nothing; No to either question ends the request before any connection, so only the
// two questions are shown.
TEST_F(EntradasTest, GivingUpOrAnsweringNoSendsNothingAndDoesNotRelist) {
  EXPECT_FALSE(Escolhe("desiste", Linha()));
  EXPECT_TRUE(abriuDialogo_);
  mensagens_.Responde(BotaoNao);
  EXPECT_FALSE(Escolhe("btoklc", Linha()));
  mensagens_.Responde(BotaoNao);
  EXPECT_FALSE(Escolhe("btcblc", Linha()));
  EXPECT_EQ(enlace_.conexoes, 0);
  EXPECT_EQ(mensagens_.Textos(), (std::vector<std::string>{"Confirma EFETUADA LOCAL?", "Confirma CANCELAMENTO LOCAL?"}));
}

TEST_F(EntradasTest, AConfirmedChoiceSendsTheRecordsRequestAndRelists) {
  mensagens_.Responde(BotaoSim);
  EXPECT_TRUE(Escolhe("btcblc", Linha()));
  // The body is the log's 1231, the NSU 000001 and then D0.
  EXPECT_EQ(enlace_.codigo, 135);
  EXPECT_EQ(enlace_.corpo, "1231000001D0");
  EXPECT_EQ(enlace_.endereco, "127.0.0.1");  // no settings file: loaded on the way
  EXPECT_TRUE(rkap::testing::ParametrosAtuais().carregados);
  EXPECT_EQ(ambiente_.esperas, std::vector<uint32_t>{3000});
  EXPECT_EQ(mensagens_.Textos(), (std::vector<std::string>{"Confirma CANCELAMENTO LOCAL?", "Transacao confirmada local"}));
}

TEST_F(EntradasTest, AFailedConnectDoesNotRelistAndAFailedSendDoes) {
  // A failed connect: the operator sees the address tried, and fim gets false.
  enlace_.resultadoConecta = -4;
  mensagens_.Responde(BotaoSim);
  EXPECT_FALSE(Escolhe("btoklc", Linha()));
  EXPECT_EQ(mensagens_.Textos().back(), "Não conseguiu conexão com o Zorev. IP:127.0.0.1");

  enlace_.resultadoConecta = 0;
  // Connect succeeds but the send fails: the day is listed again and no receive is tried.
  enlace_.resultadoEnvia = -1;
  mensagens_.Responde(BotaoSim);
  EXPECT_TRUE(Escolhe("btoklc", Linha()));
  EXPECT_EQ(mensagens_.Textos().back(), "Não comunicou com o Zorev");
  EXPECT_EQ(enlace_.recepcoes, 0);
}

TEST_F(EntradasTest, ARecordThatCannotBeReadSendsNothing) {
  mensagens_.Responde(BotaoSim);
  // Index 7 has no record in the one-record log, so the read fails before any connection.
  EXPECT_FALSE(Escolhe("btoklc", Linha("PENDENTE", 7)));
  EXPECT_EQ(mensagens_.Textos().back(), "Ocorreu algum erro na leitura do arquivo.");
  EXPECT_EQ(enlace_.conexoes, 0);
}

TEST_F(EntradasTest, TheSettingsDialogOpensModalAndTheActivationLoadsTheFile) {
  drive_.WriteFile("/rkap/aplic.win/ParamRel.cfg", "short");
  rkap::Carrega_parametros();
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>{"Arquivo de parâmetros vazio"});
  std::string titulo;
  // Closes the settings dialog from inside its exec(), so AbreConfiguracaoComunicacao can return.
  QuandoModal fecha([&titulo](QWidget* modal) {
    titulo = modal->windowTitle().toStdString();
    Botao(modal, "bt_encerra")->click();
  });
  rkap::AbreConfiguracaoComunicacao(nullptr);
  EXPECT_TRUE(fecha.achou());
  EXPECT_EQ(titulo, "Configuração de Comunicação ");
}

}  // namespace
