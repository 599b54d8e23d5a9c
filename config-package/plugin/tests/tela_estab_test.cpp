// The establishment screen offscreen: found by object name, driven by keys and clicks, its
// boxes answered from a script, its notifications caught as the host would get them.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config-package/plugin/info.h"
#include "config-package/plugin/registros.h"
#include "config-package/plugin/tests/instalacao.h"
#include "config-package/util/tests/janelas_reais.h"
#include "config-package/plugin/uFormEstabelecimento_205208.h"
#include "config-package/util/dialogos.h"
#include "forms/eventos.h"
#include "forms/mensagens.h"
#include "forms/testing.h"
#include "platform/files.h"

// Drives the establishment form offscreen through real keys, clicks and the clipboard, finds its
// controls by object name, and checks what they show, what reaches the ini file and the event log,
// and what the host is told. Host is installed as the form's callback. It records every
// notification in gNotificacoes and answers the mode request with gModo. Each test goes through
// Abre, which prepares the installation, clears the notifications, stores the callback table and
// then shows the form. Message boxes are answered from the script in caixas_, unless CaixasReais
// puts up real ones that QuandoAbrir hooks answer. This PrintTo lets gtest print QString values in
// failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using forms::BotaoNao;
using forms::BotaoSim;
using kaptest::Instalacao;

// One call from the form to the host: the code, and the text as it stood after Host wrote into it.
// The defaulted == lets EXPECT_EQ compare whole notifications.
struct Notificacao {
  int codigo;
  std::string dados;
  bool operator==(const Notificacao&) const = default;
};
// Prints a notification as {code, "text"} in failure output.
void PrintTo(const Notificacao& n, std::ostream* os) { *os << "{" << n.codigo << ", \"" << n.dados << "\"}"; }
// Global because Host is a plain function pointer with no context. Entries keep the order in which
// the form called the host, and Abre clears them before each form is built.
std::vector<Notificacao> gNotificacoes;
// The mode character Host writes back on kModo. Abre sets it before building the form, so the
// form's first request already reads it.
char gModo = '0';

// The first argument is ignored. dados must be a writable, null-terminated buffer, because it is
// both written and turned into a std::string.
void Host(int32_t, int32_t codigo, char* dados) {
  // Written before the notification is recorded, so the recorded text starts with the mode the
  // form reads back.
  if (codigo == notif::kModo) dados[0] = gModo;  // the host writes the screen mode
  gNotificacoes.push_back({codigo, dados});
}

// Three registered companies, but kIniTres has sections for only the first two, so AAAA0003 has no
// values. Delete tests rely on this when they count log lines.
const std::vector<std::string> kTres = {"AAAA0001", "AAAA0002", "AAAA0003"};
// Section names are lower case while the codes are upper case, yet the form is expected to show
// 111 for AAAA0001. The \r\n endings matter, because saves are compared with this text byte for
// byte.
const char kIniTres[] =
    "[aaaa0001]\r\ncodigoestabelecimento=111\r\nterminallogico=00000001\r\ncoletalocalatendimento=1\r\n"
    "coletatelefone=0\r\n[aaaa0002]\r\ncodigoestabelecimento=222\r\n";

class TelaEstabTest : public zorev::testing::DriveTest {
 protected:
  // The form is destroyed while the callback table is still stored, so anything it does on
  // destruction still finds the table. The table is forgotten next, and the base teardown runs
  // last.
  void TearDown() override {
    tela_.reset();
    Info::EsqueceTabCallBack();
    DriveTest::TearDown();
  }

  // May run several times in one test. Each call replaces tela_ and destroys the previous form.
  // Files, notifications, mode and callback table are all set before construction, because the
  // form notifies the host while it is shown: the first test expects kModo first. nivel is the
  // user level; level 2 loses edit and delete rights.
  void Abre(const Instalacao& inst, char modo = '0', int16_t nivel = 1) {
    kaptest::Prepara(drive_, inst);
    gNotificacoes.clear();
    gModo = modo;
    // Zero-initialized, so only the slot set below is non-null.
    TTabCallBack tab{};
    tab.Nivel = nivel;
    tab.Procedimentos[0] = reinterpret_cast<TProcHost>(&Host);
    Info::GuardaTabCallBack(tab);
    tela_ = std::make_unique<TFormEstabelecimento_205208>();
    tela_->resize(640, 360);
    tela_->show();
    // The form must be the active window so that keys sent through the window reach it.
    // processEvents then delivers what the form did on showing.
    ASSERT_TRUE(forms::testing::AtivaJanela(tela_.get()));
    QApplication::processEvents();
  }

  // Searches every descendant of the form by object name. A missing control records a failure
  // naming it, and nullptr is still returned to the caller.
  template <typename T>
  T* W(const char* nome) {
    T* w = tela_->findChild<T*>(QString::fromUtf8(nome));
    EXPECT_NE(w, nullptr) << nome;
    return w;
  }
  QComboBox* Empresa() { return W<QComboBox>("ComboBoxEmpresa"); }
  QLineEdit* Codigo() { return W<QLineEdit>("EditCodigoEstab"); }
  QLineEdit* Terminal() { return W<QLineEdit>("EditTerminalLogico"); }
  QCheckBox* Local() { return W<QCheckBox>("CheckBox_local_atend"); }
  QCheckBox* Telefone() { return W<QCheckBox>("CheckBox_telefone"); }
  QPushButton* Botao(const char* nome) { return W<QPushButton>(nome); }

  // Replaces a field's text by typing, as an operator would.
  void Digita(QLineEdit* campo, const QString& texto) {
    campo->setFocus();
    campo->selectAll();
    QTest::keyClick(campo, Qt::Key_Backspace);
    QTest::keyClicks(campo, texto);
    QApplication::processEvents();
  }
  // Types a company code into the box the platform's way: on a real X server the filtered
  // list that opens is a window of its own, and the keys typed meanwhile go through it.
  void Escolhe(const QString& empresa) {
    Empresa()->setFocus();
    Empresa()->lineEdit()->selectAll();
    forms::testing::Tecla(tela_.get(), Qt::Key_Backspace);
    forms::testing::Digita(tela_.get(), empresa);
  }
  // Scripted boxes are answered while the click is handled, and processEvents delivers whatever
  // the click posted.
  void Clica(const char* botao) {
    QTest::mouseClick(Botao(botao), Qt::LeftButton);
    QApplication::processEvents();
  }
  // Keeps only kDica notifications, in order, dropping the company and mode notifications
  // interleaved with them.
  std::vector<Notificacao> Dicas() const {
    std::vector<Notificacao> r;
    for (const auto& n : gNotificacoes) {
      if (n.codigo == notif::kDica) r.push_back(n);
    }
    return r;
  }

  // Owned here so TearDown can destroy the form before forgetting the callback table.
  std::unique_ptr<TFormEstabelecimento_205208> tela_;
  // Records each box shown (title, text, icon, buttons, default) in mostradas. Answers queued with
  // Responde are used by the boxes in the order they appear, as the multi-box tests rely on.
  forms::MensagensRoteiro caixas_;
  // Each log entry the form writes, with its source and text.
  forms::EventosGravados eventos_;
};

// At show, the first company is chosen, its section fills the fields, and nothing is modified yet,
// so Salvar and Cancelar are disabled. The host hears mode, current company 00000000, shown, then
// the chosen company, in that order.
TEST_F(TelaEstabTest, ShowsTheFirstCompanyWithItsValuesAndTellsTheHost) {
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  EXPECT_EQ(tela_->windowTitle(), "Configurador KAP");
  EXPECT_EQ(Empresa()->currentText(), "AAAA0001");
  EXPECT_EQ(Empresa()->count(), 3);
  EXPECT_EQ(Codigo()->text(), "111");
  EXPECT_EQ(Terminal()->text(), "00000001");
  EXPECT_TRUE(Local()->isChecked());
  EXPECT_FALSE(Telefone()->isChecked());
  EXPECT_EQ(Codigo()->maxLength(), 16);
  EXPECT_EQ(Terminal()->maxLength(), 8);
  EXPECT_EQ(Empresa()->lineEdit()->maxLength(), 8);
  EXPECT_FALSE(W<QTabWidget>("PageControlEstab")->tabBar()->isVisible());
  EXPECT_FALSE(tela_->Modificado());
  EXPECT_FALSE(Botao("BitBtnSalvar")->isEnabled());
  EXPECT_FALSE(Botao("BitBtnCancelar")->isEnabled());
  EXPECT_TRUE(Botao("BitBtnExcluir")->isEnabled());
  EXPECT_TRUE(Codigo()->isEnabled());
  EXPECT_EQ(Botao("BitBtnSalvar")->text(), "&Salvar");
  EXPECT_EQ(Botao("BitBtnRetornar")->text(), "&Retornar");
  ASSERT_GE(gNotificacoes.size(), 4u);
  EXPECT_EQ(gNotificacoes[0].codigo, notif::kModo);
  EXPECT_EQ(gNotificacoes[1], (Notificacao{notif::kEmpresaAtual, "00000000"}));
  EXPECT_EQ(gNotificacoes[2], (Notificacao{notif::kMostrada, ""}));
  EXPECT_EQ(gNotificacoes[3], (Notificacao{notif::kEmpresaEscolhida, "AAAA0001"}));
  // gtest builds the streamed message only when the check fails, so front() is called only when at
  // least one box was shown.
  EXPECT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();
  // Saves a snapshot of the screen under the given name; the call must return something non-empty.
  EXPECT_FALSE(forms::testing::SalvaTela(tela_.get(), "kskap_estabelecimento").empty());
}

// ---- saving -------------------------------------------------------------------------------------

struct CasoSalva {
  // Also gives the generated test its name.
  const char* nome;
  // Passed to Instalacao as the duplicate-code setting, "SIM" or "NAO".
  const char* permiteDuplicidade;
  const char* codigo;
  const char* terminal;
  bool somenteLeitura;      // KAP.ini read-only
  // Empty means the save must succeed with no box shown.
  const char* mensagem;     // "" : saved
  forms::Icone icone;
};

// Keeps parameter output in gtest messages down to the case name.
void PrintTo(const CasoSalva& c, std::ostream* os) { *os << c.nome; }

class SalvaTest : public TelaEstabTest, public ::testing::WithParamInterface<CasoSalva> {};

// Edits code and terminal and toggles Telefone from 0 to 1, then saves. Because of the toggle,
// OwnCodeKept still saves even though its code and terminal equal the stored ones. On success, the
// four keys of aaaa0001 are rewritten in order, aaaa0002 is untouched, and exactly one log line is
// written. On refusal, the file, the log and the edits all stay as they were.
TEST_P(SalvaTest, ChecksThenWritesTheFourKeysAndLogsOnlyWhatWasWritten) {
  const CasoSalva& c = GetParam();
  Abre(Instalacao{true, c.permiteDuplicidade, kTres, kIniTres});
  // The attribute call takes the path below the drive root, hence the prefix of drive_.root() is
  // cut off.
  if (c.somenteLeitura) {
    ASSERT_TRUE(plat::SetFileAttributes(kaptest::CaminhoKapIni(drive_).substr(drive_.root().size()).c_str(),
                                        plat::kAttrReadOnly));
  }
  Digita(Codigo(), c.codigo);
  Digita(Terminal(), c.terminal);
  QTest::mouseClick(Telefone(), Qt::LeftButton);
  ASSERT_TRUE(tela_->Modificado());
  ASSERT_TRUE(Botao("BitBtnSalvar")->isEnabled());
  Clica("BitBtnSalvar");

  if (std::string(c.mensagem).empty()) {
    EXPECT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();
    EXPECT_FALSE(tela_->Modificado());
    EXPECT_FALSE(Botao("BitBtnSalvar")->isEnabled());
    EXPECT_TRUE(Empresa()->isEnabled());
    EXPECT_EQ(kaptest::LeKapIni(drive_),
              std::string("[aaaa0001]\r\ncodigoestabelecimento=") + c.codigo + "\r\nterminallogico=" + c.terminal +
                  "\r\ncoletalocalatendimento=1\r\ncoletatelefone=1\r\n[aaaa0002]\r\ncodigoestabelecimento=222\r\n");
    ASSERT_EQ(eventos_.linhas.size(), 1u);
    EXPECT_EQ(eventos_.linhas[0].fonte, "Zorev");
    const std::string& texto = eventos_.linhas[0].texto;
    // The header is exactly 25 characters long, its trailing newline included.
    EXPECT_EQ(texto.substr(0, 25), "Tipo 4 Evento 0x80000002\n");
    // The body after the first blank line names the section and carries only the code saved, never
    // the terminal.
    EXPECT_EQ(texto.substr(texto.find("\n\n") + 2), std::string("KAP/Estabelecimento/AAAA0001\r\nEstab: ") + c.codigo);
  } else {
    ASSERT_EQ(caixas_.mostradas.size(), 1u);
    EXPECT_EQ(caixas_.mostradas[0].titulo, "Configurador KAP");
    EXPECT_EQ(caixas_.mostradas[0].texto, c.mensagem);
    EXPECT_EQ(caixas_.mostradas[0].icone, c.icone);
    EXPECT_EQ(kaptest::LeKapIni(drive_), kIniTres) << "nothing may be written";
    EXPECT_TRUE(eventos_.linhas.empty());
    EXPECT_TRUE(tela_->Modificado()) << "the operator's edits stay to be saved or cancelled";
    EXPECT_TRUE(Botao("BitBtnSalvar")->isEnabled());
    EXPECT_EQ(Codigo()->text(), c.codigo);
  }
}

// DuplicateRefused uses 222, which belongs to AAAA0002 under "NAO". The same code passes under
// "SIM". OwnCodeKept shows that a company's own code is not a duplicate. The 16-digit code in
// Saved is the field's maximum length.
INSTANTIATE_TEST_SUITE_P(
    Casos, SalvaTest,
    ::testing::Values(
        CasoSalva{"Saved", "NAO", "1234567890123456", "00000009", false, "", forms::Icone::Nenhum},
        CasoSalva{"OwnCodeKept", "NAO", "111", "00000001", false, "", forms::Icone::Nenhum},
        CasoSalva{"DuplicateRefused", "NAO", "222", "00000001", false,
                  "Esse código de estabelecimento já está sendo usado por outra empresa.", forms::Icone::Aviso},
        CasoSalva{"DuplicatePermitted", "SIM", "222", "00000001", false, "", forms::Icone::Nenhum},
        CasoSalva{"EmptyCodeRefused", "NAO", "", "00000001", false,
                  "Código de Estabelecimento deve ser diferente de brancos.", forms::Icone::Aviso},
        CasoSalva{"SevenDigitTerminalRefused", "NAO", "333", "0000001", false,
                  "Terminal Lógico deve conter 8 dígitos", forms::Icone::Aviso},
        CasoSalva{"ReadOnlyFileReported", "NAO", "333", "00000002", true, "Erro ao gravar a configuração.",
                  forms::Icone::Erro}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---- typing ----------------------------------------------------------------------------------------

TEST_F(TelaEstabTest, CodeAndTerminalHoldOnlyDigitsWhateverTheWayIn) {
  // Typed letters and signs are dropped: "A-1 b.Ç2" becomes "12".
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  Digita(Codigo(), "A-1 b.Ç2");
  EXPECT_EQ(Codigo()->text(), "12");
  // Both Ctrl+V and paste() must filter to "98" in each field. Select-all first, so the paste
  // replaces the text instead of adding to it.
  QApplication::clipboard()->setText("X-9 y/z8");
  for (QLineEdit* campo : {Codigo(), Terminal()}) {
    campo->setFocus();
    campo->selectAll();
    QTest::keyClick(campo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(campo->text(), "98") << campo->objectName().toStdString();
    campo->selectAll();
    campo->paste();
    EXPECT_EQ(campo->text(), "98");
  }
  EXPECT_TRUE(tela_->Modificado());
}

// Values with letters saved before only digits were taken (or written by hand) are shown as
// they are, and refused on saving until they are digits: zorkap could not serve the store.
TEST_F(TelaEstabTest, SavedValuesWithLettersAreShownAndRefusedUntilMended) {
  // Neither value is all digits, and the local and telephone keys are absent.
  const char kIni[] = "[aaaa0001]\r\ncodigoestabelecimento=AB12\r\nterminallogico=ABCD1234\r\n";
  Abre(Instalacao{true, "NAO", kTres, kIni});
  EXPECT_EQ(Codigo()->text(), "AB12");
  EXPECT_EQ(Terminal()->text(), "ABCD1234");
  // Makes the screen modified so that Salvar can be clicked.
  QTest::mouseClick(Telefone(), Qt::LeftButton);
  struct Passo {
    const char* campo;  // the field typed before saving ("" : none)
    const char* texto;
    const char* mensagem;
  } passos[] = {
      {"", "", "Código de Estabelecimento deve conter somente dígitos."},
      {"EditCodigoEstab", "12", "Terminal Lógico deve conter 8 dígitos"},
  };
  for (const Passo& p : passos) {
    SCOPED_TRACE(p.mensagem);
    if (*p.campo) Digita(W<QLineEdit>(p.campo), p.texto);
    // Cleared so that each step sees only its own box.
    caixas_.mostradas.clear();
    Clica("BitBtnSalvar");
    ASSERT_EQ(caixas_.Textos(), std::vector<std::string>{p.mensagem});
    EXPECT_EQ(caixas_.mostradas[0].titulo, "Configurador KAP");
    EXPECT_EQ(kaptest::LeKapIni(drive_), kIni) << "nothing may be written";
    EXPECT_TRUE(tela_->Modificado());
  }
  Digita(Terminal(), "12345678");
  caixas_.mostradas.clear();
  Clica("BitBtnSalvar");
  EXPECT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();
  // Valor reads by the upper-case company code and mixed-case key, even though the file uses lower
  // case.
  EXPECT_EQ(kaptest::Valor("AAAA0001", "CodigoEstabelecimento"), "12");
  EXPECT_EQ(kaptest::Valor("AAAA0001", "TerminalLogico"), "12345678");
}

// Enter and Escape are consumed by the code field: the screen becomes modified, stays open, and
// the text is unchanged. The form is reopened for each key.
TEST_F(TelaEstabTest, EnterOrEscapeInTheCodeFieldMarksTheScreenModifiedAndKeepsItOpen) {
  for (Qt::Key tecla : {Qt::Key_Return, Qt::Key_Escape}) {
    Abre(Instalacao{true, "NAO", kTres, kIniTres});
    Codigo()->setFocus();
    QTest::keyClick(Codigo(), tecla);
    QApplication::processEvents();
    EXPECT_TRUE(tela_->Modificado()) << tecla;
    EXPECT_TRUE(tela_->isVisible()) << tecla;
    EXPECT_EQ(Codigo()->text(), "111");
  }
}

// With edits pending, Escape outside the fields asks to leave. Nao keeps the form open, and Sim
// closes it with kFechada as the last notification.
TEST_F(TelaEstabTest, EscapeElsewhereIsRetornar) {
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  QTest::mouseClick(Local(), Qt::LeftButton);  // modified
  caixas_.Responde(BotaoNao);
  QTest::keyClick(Local(), Qt::Key_Escape);
  ASSERT_EQ(caixas_.Textos(), std::vector<std::string>{"Deseja sair sem salvar as alterações ?"});
  EXPECT_EQ(caixas_.mostradas[0].padrao, BotaoNao);
  EXPECT_TRUE(tela_->isVisible());
  caixas_.Responde(BotaoSim);
  QTest::keyClick(Local(), Qt::Key_Escape);
  EXPECT_FALSE(tela_->isVisible());
  EXPECT_EQ(gNotificacoes.back(), (Notificacao{notif::kFechada, ""}));
}

// Escape closes an open list (the drop-down, the completion list) and nothing more; the next
// Escape is Retornar.
TEST_F(TelaEstabTest, EscapeOnAnOpenListClosesOnlyTheList) {
  // The completion list is opened by typing "AAAA" and the drop-down by showPopup.
  // activePopupWidget finds whichever of the two is open.
  for (bool completar : {false, true}) {
    SCOPED_TRACE(completar ? "completion list" : "drop-down");
    Abre(Instalacao{true, "NAO", kTres, kIniTres});
    if (completar) {
      Escolhe("AAAA");
    } else {
      Empresa()->showPopup();
    }
    QApplication::processEvents();
    QWidget* lista = QApplication::activePopupWidget();
    ASSERT_NE(lista, nullptr);
    QTest::keyClick(lista, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(tela_->isVisible());
    EXPECT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();
    EXPECT_NE(gNotificacoes.back(), (Notificacao{notif::kFechada, ""}));

    // With no edits there is no question, so this Escape closes the screen at once.
    QTest::keyClick(Empresa(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(tela_->isVisible());
  }
}

// The drop-down opened as an operator opens it, and Escape typed on it, through the platform's
// own road (on a real X server the list is a window of its own holding the keyboard).
class ListaAbertaTest : public TelaEstabTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ListaAbertaTest, EscapeOnTheDropDownClosesOnlyTheList) {
  // The mouse clicks near the right edge where the arrow is drawn; otherwise Alt+Down opens the
  // list.
  const bool comMouse = GetParam();
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  QComboBox* caixa = Empresa();
  if (comMouse) {
    forms::testing::Clica(caixa, QPoint(caixa->width() - 8, caixa->height() / 2));
  } else {
    forms::testing::Tecla(tela_.get(), Qt::Key_Down, Qt::AltModifier);
  }
  // Waits because on a real X server the list appears asynchronously, as a window of its own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return caixa->view()->isVisible(); }, 5000));
  forms::testing::SalvaTelaInteira(comMouse ? "kskap_lista_empresas_mouse" : "kskap_lista_empresas_teclas");

  forms::testing::Tecla(tela_.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !caixa->view()->isVisible(); }, 5000));
  QTest::qWait(400);  // what the key may still set off after the list closed
  EXPECT_TRUE(tela_->isVisible());
  EXPECT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();
  // Closing the list must not close the screen or change the chosen company.
  EXPECT_NE(gNotificacoes.back(), (Notificacao{notif::kFechada, ""}));
  EXPECT_EQ(caixa->currentText(), "AAAA0001");

  forms::testing::Tecla(tela_.get(), Qt::Key_Escape);  // the next one is Retornar
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tela_->isVisible(); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Abertura, ListaAbertaTest, ::testing::Values(true, false),
                         [](const auto& i) { return std::string(i.param ? "Mouse" : "AltDown"); });

TEST_F(TelaEstabTest, TypingPartOfACodeFiltersTheListAndDisablesThePage) {
  // An empty ini: the test checks the list and enabled state, not the values.
  Abre(Instalacao{true, "NAO", {"ABCD0001", "ABXX0002", "QQQQ0003"}, ""});
  // "AB" matches two of the three codes. The box keeps "AB" as its text while the list holds only
  // the matches.
  Escolhe("AB");
  EXPECT_EQ(Empresa()->currentText(), "AB");
  ASSERT_EQ(Empresa()->count(), 2);
  EXPECT_EQ(Empresa()->itemText(0), "ABCD0001");
  EXPECT_EQ(Empresa()->itemText(1), "ABXX0002");
  QWidget* lista = nullptr;  // a popup window of its own
  // The list is a top-level popup rather than a child of the form, so it is searched among all
  // widgets.
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->objectName() == "ListaEmpresas") lista = w;
  }
  ASSERT_NE(lista, nullptr);
  EXPECT_TRUE(lista->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Empresa()) << "the list must leave the keyboard in the box";
  // While only a part of a code is in the box, the page's fields and Excluir are disabled. The
  // box, Retornar and Label2 stay usable.
  EXPECT_FALSE(Codigo()->isEnabled());
  EXPECT_FALSE(Botao("BitBtnExcluir")->isEnabled());
  EXPECT_TRUE(Botao("BitBtnRetornar")->isEnabled());
  EXPECT_TRUE(Empresa()->isEnabled());
  EXPECT_TRUE(W<QWidget>("Label2")->isEnabled());

  // "AB" plus "XX0002" completes ABXX0002: the list closes, all three items return, and the host
  // is told of the choice.
  QTest::keyClicks(Empresa(), "XX0002");  // the code completed: the page comes back
  QApplication::processEvents();
  EXPECT_FALSE(lista->isVisible());
  EXPECT_EQ(Empresa()->count(), 3);
  EXPECT_EQ(Empresa()->currentText(), "ABXX0002");
  EXPECT_TRUE(Codigo()->isEnabled());
  EXPECT_EQ(gNotificacoes.back(), (Notificacao{notif::kEmpresaEscolhida, "ABXX0002"}));
  EXPECT_TRUE(caixas_.mostradas.empty());
}

TEST_F(TelaEstabTest, UnregisteredCompanyFallsBackAndStopsAfterTheSecondMessage) {
  // ZZZZ9999 is unknown, and the fallback 00000000 has no section either. That gives exactly two
  // messages, not a loop.
  Abre(Instalacao{true, "NAO", kTres, kIniTres});  // no 00000000 either
  Escolhe("ZZZZ9999");
  EXPECT_EQ(caixas_.Textos(), (std::vector<std::string>{"Código de empresa não está cadastrado.",
                                                        "Código de empresa não está cadastrado."}));
  EXPECT_EQ(caixas_.mostradas[0].icone, forms::Icone::Erro);
  EXPECT_EQ(Empresa()->currentText(), "00000000");
  EXPECT_EQ(tela_->CodigoEmpresa(), "00000000");
  EXPECT_FALSE(Codigo()->isEnabled());
  // The fallback company is set and announced, but its fields stay disabled.
  EXPECT_EQ(gNotificacoes.back(), (Notificacao{notif::kEmpresaAtual, "00000000"}));
}

TEST_F(TelaEstabTest, HintsGoToTheHostAsTheFocusMoves) {
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  // Cleared so that only the hints of these focus moves are compared.
  gNotificacoes.clear();
  Terminal()->setFocus();
  QApplication::processEvents();
  Codigo()->setFocus();
  QApplication::processEvents();
  Empresa()->setFocus();
  QApplication::processEvents();
  Terminal()->setFocus();
  QApplication::processEvents();
  // Code 100 equals notif::kDica, since Dicas keeps only that code. Leaving a control sends an
  // empty hint, and the code field brings no hint text of its own.
  EXPECT_EQ(Dicas(), (std::vector<Notificacao>{{100, ""},  // the company box left (shown focused)
                                                {100, "Digite o Terminal Lógico para a empresa."},
                                                {100, ""},
                                                {100, ""},
                                                {100, "Selecione a empresa para configurar."},
                                                {100, ""},
                                                {100, "Digite o Terminal Lógico para a empresa."}}));
}

// ---- keys ------------------------------------------------------------------------------------------

// Tab and Shift+Tab go round the enabled controls, Retornar to the company box and back, as
// the screen shows after opening and with unsaved edits (the box and Excluir then disabled).
TEST_F(TelaEstabTest, TabGoesRoundTheScreenBothWays) {
  // With edits, the company box and Excluir are disabled, so they leave the order and Salvar and
  // Cancelar join it.
  const struct {
    const char* nome;
    bool modificada;
    std::vector<QString> ordem;
  } casos[] = {
      {"as opened", false,
       {"ComboBoxEmpresa", "EditCodigoEstab", "EditTerminalLogico", "CheckBox_local_atend", "CheckBox_telefone",
        "BitBtnExcluir", "BitBtnRetornar"}},
      {"with edits", true,
       {"EditCodigoEstab", "EditTerminalLogico", "CheckBox_local_atend", "CheckBox_telefone", "BitBtnSalvar",
        "BitBtnCancelar", "BitBtnRetornar"}},
  };
  // Gives an empty name when nothing has focus, so failure messages still print.
  auto foco = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Abre(Instalacao{true, "NAO", kTres, kIniTres});
    if (c.modificada) QTest::mouseClick(Local(), Qt::LeftButton);
    W<QWidget>(c.ordem.front().toUtf8().constData())->setFocus();
    // Focus arrives asynchronously, so each step waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return foco() == c.ordem.front(); }, 5000));
    const size_t n = c.ordem.size();
    // i % n closes the round: with n = 7, the seventh Tab is expected to bring the focus back to
    // ordem[0].
    for (size_t i = 1; i <= n; ++i) {
      forms::testing::Tecla(tela_.get(), Qt::Key_Tab);
      EXPECT_TRUE(QTest::qWaitFor([&] { return foco() == c.ordem[i % n]; }, 5000))
          << "Tab from " << c.ordem[i - 1].toStdString() << " went to " << foco().toStdString();
    }
    // Starts from ordem[0] after the full round. With n = 7, the first Shift+Tab expects ordem[6],
    // and its message names ordem[7 % 7] = ordem[0] as the origin.
    for (size_t i = n; i >= 1; --i) {
      forms::testing::Tecla(tela_.get(), Qt::Key_Tab, Qt::ShiftModifier);
      EXPECT_TRUE(QTest::qWaitFor([&] { return foco() == c.ordem[i - 1]; }, 5000))
          << "Shift+Tab from " << c.ordem[i % n].toStdString() << " went to " << foco().toStdString();
    }
    EXPECT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();
    EXPECT_EQ(tela_->Modificado(), c.modificada);
  }
}

// A part of a code, left with Tab or Shift+Tab: after the message the keyboard is back in the
// emptied box, and the page shows nothing of the company shown before. With the real box on
// a real X server the keyboard comes back once the window manager hands the window back.
TEST_F(TelaEstabTest, RefusedCompanyCodeBringsTheKeyboardBackAndShowsNoCompany) {
  // The first two cases use scripted boxes. The third puts up a real box, answered by a hook.
  const struct {
    const char* nome;
    Qt::Key tecla;
    Qt::KeyboardModifiers modificador;
    bool caixaReal;
  } casos[] = {
      {"Tab", Qt::Key_Tab, Qt::NoModifier, false},
      {"Shift+Tab", Qt::Key_Tab, Qt::ShiftModifier, false},
      {"Tab, real box", Qt::Key_Tab, Qt::NoModifier, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Abre(Instalacao{true, "NAO", kTres, kIniTres});
    ASSERT_EQ(Codigo()->text(), "111");
    Escolhe("AB");
    // A partial code already empties the page before any message appears.
    EXPECT_EQ(Codigo()->text(), "") << "a part of a code names no company";
    std::unique_ptr<kaptest::CaixasReais> reais;
    std::vector<QString> avisos;
    if (c.caixaReal) {
      // For its lifetime, real boxes replace the scripted ones. It is reset on each loop pass,
      // when the next case's pointer replaces it.
      reais = std::make_unique<kaptest::CaixasReais>();
      // Collects the label texts so the message can be checked, saves a snapshot, then presses
      // Return on the box.
      kaptest::QuandoAbrir([this, &avisos](QWidget* caixa) {
        for (QLabel* l : caixa->findChildren<QLabel*>()) avisos.push_back(l->text());
        forms::testing::SalvaTelaInteira("kskap_empresa_recusada");
        forms::testing::Tecla(tela_.get(), Qt::Key_Return);
      });
    }
    forms::testing::Tecla(tela_.get(), c.tecla, c.modificador);
    if (c.caixaReal) {
      EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
      // Offscreen no window manager hands the window back once the box has gone.
      if (!forms::testing::ServidorXReal()) {
        EXPECT_TRUE(forms::testing::AtivaJanela(tela_.get()));
      }
      EXPECT_NE(std::find(avisos.begin(), avisos.end(), "Código da Empresa não contém 8 dígitos."), avisos.end());
    } else {
      EXPECT_EQ(caixas_.Textos(), std::vector<std::string>{"Código da Empresa não contém 8 dígitos."});
    }
    // Focus must end in the company box, with the page emptied, disabled and unmodified.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == Empresa(); }, 5000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
    EXPECT_EQ(Empresa()->currentText(), "");
    EXPECT_EQ(Codigo()->text(), "");
    EXPECT_EQ(Terminal()->text(), "");
    EXPECT_FALSE(Local()->isChecked());
    EXPECT_FALSE(Telefone()->isChecked());
    EXPECT_FALSE(Codigo()->isEnabled());
    EXPECT_FALSE(tela_->Modificado());
    if (c.caixaReal) forms::testing::SalvaTela(tela_.get(), "kskap_empresa_recusada_depois");

    // The keyboard typed on from there chooses a company again.
    caixas_.mostradas.clear();
    // Typing a full code from there must choose a company without a message: AAAA0002 shows 222.
    Escolhe("AAAA0002");
    EXPECT_EQ(Codigo()->text(), "222");
    EXPECT_TRUE(caixas_.mostradas.empty()) << caixas_.Textos().front();
  }
}

// A click on Retornar with a part of a code in the box is the operator's choice: after the
// message the keyboard is not pulled back, so a click (on a real X server the one the box
// took is lost, so the next) leaves the screen.
TEST_F(TelaEstabTest, ClickOnRetornarAfterAPartOfACodeLeaves) {
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  Escolhe("AB");
  kaptest::CaixasReais reais;
  // At most two clicks while the screen stays open. The first may only answer the partial-code
  // message, and the second then leaves.
  for (int clique = 0; clique < 2 && tela_->isVisible(); ++clique) {
    SCOPED_TRACE(clique);
    // The message appears only when the click takes focus out of the box; then the hook answers it
    // with Return.
    const bool saiDaCaixa = QApplication::focusWidget() == Empresa();
    bool respondida = false;
    if (saiDaCaixa) {
      kaptest::QuandoAbrir([&](QWidget* caixa) {
        forms::testing::Tecla(caixa, Qt::Key_Return);
        respondida = true;
      });
    }
    forms::testing::Clica(Botao("BitBtnRetornar"));
    // True at once when no box is expected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saiDaCaixa || respondida; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
    if (tela_->isVisible()) {
      ASSERT_TRUE(forms::testing::AtivaJanela(tela_.get()));
      // After the message, focus stays on Retornar and is not pulled back to the box, so the next
      // click leaves.
      EXPECT_EQ(QApplication::focusWidget(), Botao("BitBtnRetornar"));
    }
  }
  EXPECT_FALSE(tela_->isVisible());
}

// The question of unsaved edits, however the screen is left, keeps them unless Sim: Retornar,
// Escape, and the window's own close box.
TEST_F(TelaEstabTest, LeavingWithUnsavedEditsAsksAndKeepsThemUnlessSim) {
  // Each exit is tried twice. Nao must keep the screen and the edits; Sim must close the screen
  // without writing the file.
  const char* const kPergunta = "Deseja sair sem salvar as alterações ?";
  const struct {
    const char* nome;
    std::function<void()> sai;
  } saidas[] = {
      {"Retornar", [this] { Clica("BitBtnRetornar"); }},
      {"Escape", [this] { forms::testing::Tecla(tela_.get(), Qt::Key_Escape); }},
      {"close box", [this] { kaptest::FechaPelaMoldura(tela_.get()); }},
  };
  for (const auto& s : saidas) {
    SCOPED_TRACE(s.nome);
    Abre(Instalacao{true, "NAO", kTres, kIniTres});
    Digita(Codigo(), "999");
    // Escape in an edit field is consumed by it, so focus is put on a checkbox.
    Local()->setFocus();  // Escape in the fields is theirs
    caixas_.Responde(BotaoNao);
    s.sai();
    // Closing by the frame may be handled later, so the test waits for the box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caixas_.mostradas.empty(); }, 5000));
    ASSERT_EQ(caixas_.Textos(), std::vector<std::string>{kPergunta});
    EXPECT_EQ(caixas_.mostradas[0].padrao, BotaoNao);
    // The question offers exactly Sim and Nao, with Nao as the default.
    EXPECT_EQ(caixas_.mostradas[0].botoes, unsigned{BotaoSim | BotaoNao});
    EXPECT_TRUE(tela_->isVisible());
    EXPECT_EQ(Codigo()->text(), "999");
    EXPECT_TRUE(tela_->Modificado());
    EXPECT_NE(gNotificacoes.back(), (Notificacao{notif::kFechada, ""}));

    caixas_.Responde(BotaoSim);
    s.sai();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tela_->isVisible(); }, 5000));
    // Two questions in total: the refused exit and the accepted one.
    EXPECT_EQ(caixas_.mostradas.size(), 2u);
    EXPECT_EQ(kaptest::LeKapIni(drive_), kIniTres);
    caixas_.mostradas.clear();
  }
}

// The same question as the operator meets it: Enter keeps the edits, and its buttons have
// their keys.
TEST_F(TelaEstabTest, EnterOnTheRealLeaveQuestionKeepsTheEdits) {
  // With a real box, Return activates the default button, which must keep the edits. The two
  // buttons must have distinct mnemonics.
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  Digita(Codigo(), "999");
  Local()->setFocus();  // Escape in the fields is theirs
  kaptest::CaixasReais reais;
  QStringList botoes;
  bool perguntou = false;
  kaptest::QuandoAbrir([&](QWidget* caixa) {
    perguntou = true;
    botoes = kaptest::LegendasDosBotoes(caixa);
    forms::testing::SalvaTelaInteira("kskap_sair_sem_salvar");
    forms::testing::Tecla(caixa, Qt::Key_Return);
  });
  forms::testing::Tecla(tela_.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return perguntou && QApplication::activeModalWidget() == nullptr; }, 10000));
  EXPECT_TRUE(tela_->isVisible());
  EXPECT_EQ(Codigo()->text(), "999");
  EXPECT_TRUE(tela_->Modificado());
  EXPECT_EQ(botoes.size(), 2);
  EXPECT_TRUE(kaptest::MnemonicosUnicos(botoes)) << botoes.join(' ').toStdString();
}

// Escape on "Qual configuração deseja excluir ?" is its Cancelar: nothing asked further, nothing
// erased. Every button of the screen and of the dialog has a key of its own.
TEST_F(TelaEstabTest, EscapeOnTheDeleteChoiceIsCancelarAndEveryButtonHasItsKey) {
  // The screen's own button captions must also have distinct mnemonics.
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  EXPECT_TRUE(kaptest::MnemonicosUnicos(kaptest::LegendasDosBotoes(tela_.get())))
      << kaptest::LegendasDosBotoes(tela_.get()).join(' ').toStdString();
  kaptest::CaixasReais reais;
  QStringList botoes;
  // Escape on the choice dialog acts as its Cancelar: no second question, nothing erased, nothing
  // logged.
  kaptest::QuandoAbrir([&](QWidget* dlg) {
    botoes = kaptest::LegendasDosBotoes(dlg);
    forms::testing::SalvaTelaInteira("kskap_qual_configuracao_excluir");
    forms::testing::Tecla(dlg, Qt::Key_Escape);
  });
  forms::testing::Clica(Botao("BitBtnExcluir"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !botoes.isEmpty() && QApplication::activeModalWidget() == nullptr; },
                              10000));
  EXPECT_EQ(botoes, (QStringList{"&Atual", "&Todas", "&Cancelar"}));
  EXPECT_TRUE(kaptest::MnemonicosUnicos(botoes));
  EXPECT_EQ(kaptest::LeKapIni(drive_), kIniTres);
  EXPECT_TRUE(eventos_.linhas.empty());
  EXPECT_EQ(Codigo()->text(), "111");
}

// ---- modes and rights ------------------------------------------------------------------------------

TEST_F(TelaEstabTest, HostModesAreAppliedAfterEachAction) {
  // '2' leaves only the company box, '8' only the fields and Excluir, and '0' everything. Retornar
  // is always enabled and Salvar never is.
  struct Caso {
    char modo;
    bool empresa, campos, excluir;
  } casos[] = {{'2', true, false, false}, {'8', false, true, true}, {'0', true, true, true}};
  for (const Caso& c : casos) {
    Abre(Instalacao{true, "NAO", kTres, kIniTres}, c.modo);
    // Checked at show and again after Cancelar, so the mode must be reapplied after an action as
    // well.
    for (int vez = 0; vez < 2; ++vez) {
      SCOPED_TRACE(std::string("mode ") + c.modo + (vez ? " after Cancelar" : " at show"));
      EXPECT_EQ(Empresa()->isEnabled(), c.empresa);
      EXPECT_EQ(Codigo()->isEnabled(), c.campos);
      EXPECT_EQ(Terminal()->isEnabled(), c.campos);
      EXPECT_EQ(Local()->isEnabled(), c.campos);
      EXPECT_EQ(Botao("BitBtnExcluir")->isEnabled(), c.excluir);
      EXPECT_TRUE(Botao("BitBtnRetornar")->isEnabled());
      EXPECT_FALSE(Botao("BitBtnSalvar")->isEnabled());
      // Without edits Cancelar is disabled, so it is enabled here for the click to reach its
      // handler.
      tela_->findChild<QPushButton*>("BitBtnCancelar")->setEnabled(true);
      Clica("BitBtnCancelar");
    }
  }
}

TEST_F(TelaEstabTest, UserLevel2MayNeitherEditNorDelete) {
  // Level 2 disables the fields. Excluir can still be clicked, but it answers with the security
  // box and deletes nothing.
  Abre(Instalacao{true, "NAO", kTres, kIniTres}, '0', 2);
  EXPECT_FALSE(Codigo()->isEnabled());
  EXPECT_FALSE(Terminal()->isEnabled());
  EXPECT_FALSE(Local()->isEnabled());
  EXPECT_FALSE(Telefone()->isEnabled());
  Clica("BitBtnExcluir");
  ASSERT_EQ(caixas_.mostradas.size(), 1u);
  EXPECT_EQ(caixas_.mostradas[0].titulo, "SEGURANÇA");
  EXPECT_EQ(caixas_.mostradas[0].texto, "Usuário não autorizado para essa opção.");
  EXPECT_EQ(kaptest::LeKapIni(drive_), kIniTres);
}

TEST_F(TelaEstabTest, SingleCompanyInstallationOffersOnlyItsCompany) {
  // A single-company installation: only 00000000 is listed.
  Abre(Instalacao{false, "NAO", {"00000000"}, "[00000000]\r\ncodigoestabelecimento=55\r\nterminallogico=00000055\r\n"});
  ASSERT_EQ(Empresa()->count(), 1);
  EXPECT_EQ(Empresa()->currentText(), "00000000");
  EXPECT_EQ(Codigo()->text(), "55");
  // Typing into the box cannot change the company.
  QTest::keyClicks(Empresa(), "12");
  EXPECT_EQ(Empresa()->currentText(), "00000000");

  // Here the first box is a warning answered with Continuar, not the Atual/Todas choice.
  caixas_.Responde(Lib::BotaoDlg(1));  // Continuar
  caixas_.Responde(BotaoSim);
  Clica("BitBtnExcluir");
  ASSERT_EQ(caixas_.Textos(), (std::vector<std::string>{"A configuração será excluída!",
                                                        "Deseja realmente excluir a configuração da empresa "
                                                        "[00000000] ?"}));
  // The key is gone, and one log line records the deletion.
  EXPECT_EQ(kaptest::Valor("00000000", "CodigoEstabelecimento"), "");
  ASSERT_EQ(eventos_.linhas.size(), 1u);
  EXPECT_NE(eventos_.linhas[0].texto.find("KAP/Estabelecimento/00000000 - Opção Exclusão"), std::string::npos);
}

// ---- cancelling and deleting ----------------------------------------------------------------------

TEST_F(TelaEstabTest, CancelAnsweredNoKeepsTheEditsAndYesReloads) {
  // Nao on the cancel question keeps the edits; Sim reloads the stored values and clears the
  // modified flag.
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  Digita(Codigo(), "999");
  caixas_.Responde(BotaoNao);
  Clica("BitBtnCancelar");
  ASSERT_EQ(caixas_.mostradas.size(), 1u);
  EXPECT_EQ(caixas_.mostradas[0].texto, "Deseja cancelar as alterações ?");
  EXPECT_EQ(caixas_.mostradas[0].padrao, BotaoNao);
  EXPECT_EQ(Codigo()->text(), "999");
  EXPECT_TRUE(tela_->Modificado());

  caixas_.Responde(BotaoSim);
  Clica("BitBtnCancelar");
  EXPECT_EQ(Codigo()->text(), "111");
  EXPECT_FALSE(tela_->Modificado());
}

TEST_F(TelaEstabTest, DeletingAllRemovesEveryListedSectionWithOneLineEach) {
  // zzzz9999 is not a listed company, so it must survive Todas.
  Abre(Instalacao{true, "NAO", kTres, std::string(kIniTres) + "[zzzz9999]\r\ncodigoestabelecimento=9\r\n"});
  caixas_.Responde(Lib::BotaoDlg(2));  // Todas
  caixas_.Responde(BotaoSim);
  Clica("BitBtnExcluir");
  EXPECT_EQ(caixas_.Textos(), (std::vector<std::string>{"Qual configuração deseja excluir ?",
                                                        "Deseja realmente excluir a configuração de Todas empresas ?"}));
  EXPECT_EQ(caixas_.mostradas[1].padrao, BotaoNao);
  EXPECT_EQ(kaptest::LeKapIni(drive_), "[zzzz9999]\r\ncodigoestabelecimento=9\r\n");
  // One line per deleted section: AAAA0003 has no section, so three companies give two lines.
  ASSERT_EQ(eventos_.linhas.size(), 2u);
  EXPECT_NE(eventos_.linhas[0].texto.find("\n\nKAP/Estabelecimento/AAAA0001 - Opção Exclusão"), std::string::npos);
  EXPECT_NE(eventos_.linhas[1].texto.find("\n\nKAP/Estabelecimento/AAAA0002 - Opção Exclusão"), std::string::npos);
  // The current company's section is gone, so its code shows empty.
  EXPECT_EQ(Codigo()->text(), "");  // the values shown again
}

TEST_F(TelaEstabTest, DeletingTheCurrentCompanyAsksFirst) {
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  // Three tries: Atual then Nao, then Cancelar (which needs one answer only), then Atual then Sim.
  // Only the last deletes, and only aaaa0001.
  caixas_.Responde(Lib::BotaoDlg(1));  // Atual
  caixas_.Responde(BotaoNao);
  Clica("BitBtnExcluir");
  EXPECT_EQ(kaptest::LeKapIni(drive_), kIniTres);

  caixas_.Responde(Lib::BotaoDlg(3));  // Cancelar
  Clica("BitBtnExcluir");
  EXPECT_EQ(kaptest::LeKapIni(drive_), kIniTres);

  caixas_.mostradas.clear();
  caixas_.Responde(Lib::BotaoDlg(1));
  caixas_.Responde(BotaoSim);
  Clica("BitBtnExcluir");
  // mostradas was cleared before this try, so index 1 is its confirmation.
  EXPECT_EQ(caixas_.Textos()[1], "Deseja realmente excluir a configuração da empresa [AAAA0001] ?");
  EXPECT_EQ(kaptest::LeKapIni(drive_), "[aaaa0002]\r\ncodigoestabelecimento=222\r\n");
  EXPECT_EQ(eventos_.linhas.size(), 1u);
}

TEST_F(TelaEstabTest, DeletionTheFileRefusesIsReportedAndNotLogged) {
  Abre(Instalacao{true, "NAO", kTres, kIniTres});
  // The file is read-only before the deletion is attempted.
  ASSERT_TRUE(plat::SetFileAttributes(kaptest::CaminhoKapIni(drive_).substr(drive_.root().size()).c_str(),
                                      plat::kAttrReadOnly));
  caixas_.Responde(Lib::BotaoDlg(2));  // Todas
  caixas_.Responde(BotaoSim);
  Clica("BitBtnExcluir");
  // Choice, confirmation, then the write error.
  ASSERT_EQ(caixas_.mostradas.size(), 3u);
  EXPECT_EQ(caixas_.mostradas[2].texto, "Erro ao gravar a configuração.");
  EXPECT_EQ(caixas_.mostradas[2].icone, forms::Icone::Erro);
  EXPECT_EQ(kaptest::LeKapIni(drive_), kIniTres);
  // A failed deletion writes no log line.
  EXPECT_TRUE(eventos_.linhas.empty());
}

}  // namespace

namespace {

// The base form on its own (the forms that derive from it rely on its teardown): shown, its
// company list dropped down and the focus in the box, then destroyed — no handler may run on
// the half-destroyed form.
TEST_F(TelaEstabTest, TheBaseFormAloneIsDestroyedSafelyAfterUse) {
  // Repeats Abre's setup by hand, because Abre builds the derived form and this test needs the
  // base one.
  kaptest::Prepara(drive_, Instalacao{true, "NAO", kTres, kIniTres});
  gNotificacoes.clear();
  TTabCallBack tab{};
  tab.Nivel = 1;
  tab.Procedimentos[0] = reinterpret_cast<TProcHost>(&Host);
  Info::GuardaTabCallBack(tab);
  auto base = std::make_unique<TFormPadraoCfgEstab>();
  base->resize(640, 360);
  base->show();
  base->activateWindow();
  QApplication::processEvents();
  auto* empresa = base->findChild<QComboBox*>("ComboBoxEmpresa");
  ASSERT_NE(empresa, nullptr);
  empresa->setFocus();
  // The list is open and the focus is in the box when the form is destroyed.
  empresa->showPopup();
  QApplication::processEvents();
  // Counted before destruction. processEvents after the reset also delivers anything posted during
  // destruction, so such events count too.
  const size_t antes = gNotificacoes.size();
  base.reset();
  QApplication::processEvents();
  EXPECT_EQ(gNotificacoes.size(), antes) << "a handler told the host something during teardown";
}

}  // namespace

