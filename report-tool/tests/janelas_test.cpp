/*
 * Exercises the report window TfrmRelatorio through Qt, as an operator would, and checks what it
 * shows: grid rows, the totals list, the date, PDV and company boxes, the title and the messages
 * recorded by a scripted message service. JanelaTest writes a communication config, builds the
 * window with its pending-settlement and settings dialogs replaced by recorders, and counts
 * activations through the parameter-loading hook. ImpressaoTest adds closing the print preview as
 * it shows and reading printed PDFs back as text with pdftotext. LiquidacaoTest keeps the
 * program's own dialogs and answers the exchange with a scripted link and environment. Modal
 * dialogs run their own event loops, so timers polling the active modal widget act on them from
 * inside those loops.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "forms/mensagens.h"
#include "forms/mensagens_qt.h"
#include "forms/relatorio_qt.h"
#include "forms/testing.h"
#include "report-tool/app/frm_impressao.h"
#include "report-tool/app/frm_relatorio.h"
#include "report-tool/app/modelo_grade.h"
#include "report-tool/pendencia/pendencia_ui_testing.h"
#include "report-tool/pendencia/tests/roteiro.h"
#include "report-tool/tests/log_fixture.h"

namespace {

using namespace rkap;

// Sends only a key press, with no release, synchronously to w itself rather than to the focused
// widget; used where the grid must receive Return or Enter directly.
void Tecla(QWidget* w, int tecla) {
  QKeyEvent aperta(QEvent::KeyPress, tecla, Qt::NoModifier);
  QApplication::sendEvent(w, &aperta);
}

// Calls acao once on the first modal window of class T as it shows, polling the event loop
// (nested loops included).
template <typename T>
class AoAbrir {
 public:
  explicit AoAbrir(std::function<void(T*)> acao) : acao_(std::move(acao)) {
    // The timer fires in whatever event loop is running, including a dialog's nested exec loop, so
    // the check sees modal windows opened by code that has not returned yet.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* janela = qobject_cast<T*>(QApplication::activeModalWidget()); janela && janela->isVisible()) {
        // Stopped before the action runs, so an action that spins the event loop cannot fire it
        // again; veio_ is set first so a waiter sees it even while the action is still running.
        timer_.stop();
        veio_ = true;
        acao_(janela);
      }
    });
    // Polls every 5 ms; the connection ends when timer_ is destroyed with this object, so the
    // object must live until the window has shown.
    timer_.start(5);
  }
  // True once the action has run; it never resets.
  bool veio() const { return veio_; }

 private:
  std::function<void(T*)> acao_;
  QTimer timer_;
  bool veio_ = false;
};

// Packs v as two bytes, low byte first: 0x0102 becomes the bytes 0x02 then 0x01.
std::string U16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

class JanelaTest : public rkaptest::RkapTest {
 protected:
  void SetUp() override {
    RkapTest::SetUp();
    // The store code padded with NULs to 128 bytes follows the two 16-bit fields; titles then
    // begin with "Loja [00123]", which the tests below expect.
    std::string loja = "00123";
    loja.resize(128, '\0');
    drive_.WriteFile("/zorev/config/comunic.cnf", U16(1) + U16(5) + loja);
  }
  void TearDown() override {
    // The window goes first, before the base fixture's teardown runs.
    janela_.reset();
    RkapTest::TearDown();
  }

  // The window as the program makes it, with the pending dialogs replaced by recorders.
  TfrmRelatorio& Abre() {
    // Each call replaces any earlier window, destroying it.
    janela_ = std::make_unique<TfrmRelatorio>(pastas_);
    DialogosPendencia d;
    // relista_: the request reached the switch and ends at once, asking for the day again;
    // otherwise it ended before any exchange ("Desiste").
    d.efetuaCancelaLocal = [this](QWidget*, int tipo, const LinhaSelecionada& l, std::function<void(bool)> fim) {
      // Records the row and kind of every request; fim is called synchronously, before returning,
      // and only when relista_ is set, and the return value mirrors relista_.
      pedidos_.push_back(l);
      tipoPedido_ = tipo;
      if (relista_) fim(true);
      return relista_;
    };
    d.configuraComunicacao = [this](QWidget*) { ++configuracoes_; };
    // Tests use this count as the number of activations: FormActivate runs it, so a freshly opened
    // window already has 1.
    d.carregaParametros = [this] { ++ativacoes_; };
    // Installed before FormActivate, so the first activation is already counted and no real dialog
    // opens.
    janela_->DefineDialogos(std::move(d));
    janela_->FormActivate();
    return *janela_;
  }
  template <typename T>
  T* Acha(const char* nome) {
    // Searches all descendants by object name; a miss is reported with the name but does not stop
    // the test.
    T* w = janela_->findChild<T*>(nome);
    EXPECT_NE(w, nullptr) << nome;
    return w;
  }
  // Fires the action synchronously, as a menu click or its shortcut would.
  void Aciona(const char* nome) { Acha<QAction>(nome)->trigger(); }
  int Linhas() { return janela_->modelo().rowCount(); }
  std::vector<std::string> Totais() {
    std::vector<std::string> v;
    auto* lista = Acha<QListWidget>("ListBox_totais");
    for (int i = 0; i < lista->count(); ++i) v.push_back(lista->item(i)->text().toStdString());
    return v;
  }
  std::string Titulo() { return Acha<QLabel>("pnl_titulo_relatorio")->text().toStdString(); }
  static std::vector<std::string> Itens(QComboBox* c) {
    std::vector<std::string> v;
    for (int i = 0; i < c->count(); ++i) v.push_back(c->itemText(i).toStdString());
    return v;
  }
  // Printing is judged by whether the print tool action is enabled.
  bool PodeImprimir() { return Acha<QAction>("bt_imprimir")->isEnabled(); }
  void SelecionaLinha(int linha) {
    auto* grade = Acha<QTableView>("StringAlignGrid");
    // Column 0 of the row becomes the current index, which the window reads as the selected row.
    grade->setCurrentIndex(janela_->modelo().index(linha, 0));
  }

  // Records every message the window shows; the markup test swaps in a real Qt service for a
  // moment and then puts this one back.
  forms::MensagensRoteiro mensagens_;
  std::unique_ptr<TfrmRelatorio> janela_;
  std::vector<LinhaSelecionada> pedidos_;
  int tipoPedido_ = 0;
  // True by default, so a request ends by listing the day again unless a test clears it.
  bool relista_ = true;
  int configuracoes_ = 0;
  int ativacoes_ = 0;
};

TEST_F(JanelaTest, CreationAndActivationOfferTheDaysOfTheLog) {
  // Without the config file the title loses its store prefix and a configuration error is shown.
  std::filesystem::remove(drive_.Real("/zorev/config/comunic.cnf"));
  DefineModo(1);
  Hoje(2025, 3, 4);
  AnexaDiaMisto();
  Hoje(2025, 3, 5);
  AnexaDiaMisto();
  // An empty log file for another day, reported as invalid rather than offered as a day.
  drive_.WriteFile("/zorev/log/log_1332.kap", "");

  TfrmRelatorio& j = Abre();
  EXPECT_EQ(j.windowTitle().toStdString(), "Relatório KAP - Versão 1.0");
  // The print date comes from the last Hoje call (05/03/2025), and with no config the title starts
  // with a space where " Loja [..] -" would be.
  EXPECT_EQ(Titulo(), " Data da Impressão 05/03/2025 - Todas as Transações");
  EXPECT_TRUE(Acha<QAction>("mnu_todas")->isChecked());
  EXPECT_FALSE(PodeImprimir());
  EXPECT_FALSE(Acha<QAction>("mnu_para_arquivo")->isEnabled());
  // Both days appear in order and the latest is selected.
  EXPECT_EQ(Itens(Acha<QComboBox>("cb_data_log")), (std::vector<std::string>{"04/03", "05/03"}));
  EXPECT_EQ(Acha<QComboBox>("cb_data_log")->currentText(), "05/03");
  EXPECT_EQ(Itens(Acha<QComboBox>("cb_cod_empresa")), std::vector<std::string>{"TODAS"});
  EXPECT_EQ(Itens(Acha<QComboBox>("cb_ident_pdv")), std::vector<std::string>{"TODOS"});
  EXPECT_TRUE(Acha<QGroupBox>("RG_Empresa")->isHidden());
  const std::string invalido = "Arquivo [" + drive_.Real("/zorev/log/log_1332.kap") + "] inválido.";
  // The configuration error comes first, then the invalid file; the second message has an empty
  // title.
  EXPECT_EQ(mensagens_.Textos(), (std::vector<std::string>{"Problemas ao acessar arquivo de configuração", invalido}));
  EXPECT_EQ(mensagens_.mostradas[1].titulo, "");
  EXPECT_EQ(mensagens_.mostradas[0].titulo, "Relatório KAP");

  // Each activation says it once more; the boxes themselves activate nothing.
  j.FormActivate();
  // Two messages at creation plus one more from this second activation gives 3.
  EXPECT_EQ(mensagens_.mostradas.size(), 3u);
  EXPECT_EQ(ativacoes_, 2);
}

TEST_F(JanelaTest, NoLogFileSaysDataInexistenteAndListarDoesNothing) {
  Abre();
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>{"Data Inexistente"});
  // With no day to read, listing leaves the grid empty and shows nothing further.
  Aciona("bt_listar");
  EXPECT_EQ(Linhas(), 0);
  EXPECT_FALSE(PodeImprimir());
  EXPECT_EQ(mensagens_.mostradas.size(), 1u);
}

TEST_F(JanelaTest, ListingOfKindOneFillsGridTotalsAndCombos) {
  DefineModo(1);
  AnexaDiaMisto();
  TfrmRelatorio& j = Abre();
  // A fixed size, so the saved screenshot is the same on every run.
  j.resize(1080, 640);
  Aciona("bt_listar");
  // The mixed day gives 7 rows, one of them pending.
  EXPECT_EQ(Linhas(), 7);
  EXPECT_EQ(j.modelo().Celula(2, kColIdentPdv), "12345678");
  EXPECT_EQ(j.modelo().Celula(2, kColEstado), "PENDENTE");
  // A header line, then the count for all rows with no value column, then one line per kind with
  // its count and amount.
  EXPECT_EQ(Totais(), (std::vector<std::string>{
                          "                            Quantidades         Valores",
                          "  Todas                          7",
                          "  Cadastro de Consumidor         1                 0,00",
                          "  Acúmulo de Pontos              1                15,00",
                          "  Estorno de Pontos              1                15,00",
                          "  Resgate de Pontos              1                 7,00",
                          "  Pendentes                      1                25,50",
                      }));
  EXPECT_EQ(Itens(Acha<QComboBox>("cb_ident_pdv")),
            (std::vector<std::string>{"TODOS", "PDV00001", "12345678", "PDV12", "PDV00002"}));
  EXPECT_EQ(Itens(Acha<QComboBox>("cb_cod_empresa")), (std::vector<std::string>{"TODAS", "EMPR0001"}));
  EXPECT_TRUE(PodeImprimir());
  // After listing, the current row is the last one (6 of 0 to 6).
  EXPECT_EQ(Acha<QTableView>("StringAlignGrid")->currentIndex().row(), 6);
  // The index column stays hidden; it carries the row's position used by a settlement request.
  EXPECT_TRUE(Acha<QTableView>("StringAlignGrid")->isColumnHidden(kColIndice));
  EXPECT_EQ(j.dataListada(), "05/03");
  EXPECT_TRUE(mensagens_.mostradas.empty());
  // SalvaTela gives an empty string when no screenshot was written.
  EXPECT_NE(forms::testing::SalvaTela(&j, "rkap_tipo1"), "");

  // Choosing a PDV clears the grid; listing again takes the prefix.
  Acha<QComboBox>("cb_ident_pdv")->setCurrentText("PDV12");
  EXPECT_EQ(Linhas(), 0);
  EXPECT_FALSE(PodeImprimir());
  Aciona("bt_listar");
  EXPECT_EQ(Linhas(), 1);
  Aciona("bt_limpar");
  EXPECT_EQ(Linhas(), 0);
  EXPECT_EQ(Acha<QComboBox>("cb_ident_pdv")->currentText(), "TODOS");
  EXPECT_EQ(Titulo(), "Loja [00123] - Data da Impressão 05/03/2025");
  EXPECT_TRUE(Totais().empty());
}

TEST_F(JanelaTest, KindEntriesTickThemselvesSetTheTitleAndListTheirRecords) {
  DefineModo(1);
  AnexaDiaMisto();
  Abre();
  Aciona("bt_listar");
  const struct {
    const char* entrada;
    const char* sufixo;
    int linhas;
    const char* totais;
  } casos[] = {
      {"mnu_cad_consumidor", " - Cadastro de Consumidor", 1, "  Cadastro de Consumidor         1                 0,00"},
      {"mnu_acum_pontos", " - Acúmulo de Pontos", 1, "  Acúmulo de Pontos              1                15,00"},
      {"mnu_estorno_pontos", " - Estorno de Pontos", 1, "  Estorno de Pontos              1                15,00"},
      {"mnu_resgate_pontos", " - Resgate de Pontos", 1, "  Resgate de Pontos              1                 7,00"},
      {"mnu_todas", " - Todas as Transações", 7, "  Todas                          7"},
  };
  // Each kind entry first clears the grid and totals and sets the title's suffix, and only a later
  // "Listar" shows that kind's rows.
  for (const auto& c : casos) {
    Aciona(c.entrada);
    EXPECT_EQ(Linhas(), 0) << c.entrada;  // nothing is listed until "Listar"
    EXPECT_FALSE(PodeImprimir());
    EXPECT_TRUE(Totais().empty());
    EXPECT_EQ(Titulo(), std::string("Loja [00123] - Data da Impressão 05/03/2025") + c.sufixo);
    // Exactly one of the six kind entries is checked after each choice, the pending entry
    // included.
    for (const char* outra : {"mnu_todas", "mnu_cad_consumidor", "mnu_acum_pontos", "mnu_estorno_pontos",
                              "mnu_resgate_pontos", "mnu_pendencias"}) {
      EXPECT_EQ(Acha<QAction>(outra)->isChecked(), std::string(outra) == c.entrada) << outra;
    }
    Aciona("bt_listar");
    EXPECT_EQ(Linhas(), c.linhas) << c.entrada;
    // Index 1 is the first line under the header, the one for the chosen kind.
    EXPECT_EQ(Totais()[1], c.totais);
  }
}

TEST_F(JanelaTest, PendingKindListsAtOnceInSilverAndSendsTheChosenRow) {
  DefineModo(1);
  AnexaDiaMisto();
  TfrmRelatorio& j = Abre();
  j.resize(1080, 640);
  // The window must be active so keys sent to it reach the grid that has focus.
  ASSERT_TRUE(forms::testing::AtivaJanela(&j));
  // The pending entry lists at once, with no "Listar", and ticks the pending menu entry.
  Aciona("bt_pendencias");
  EXPECT_TRUE(Acha<QAction>("mnu_pendencias")->isChecked());
  EXPECT_FALSE(Acha<QAction>("mnu_todas")->isChecked());
  EXPECT_EQ(Titulo(), "Loja [00123] - Data da Impressão 05/03/2025 - Manutenção de Pendências");
  ASSERT_EQ(Linhas(), 1);
  EXPECT_EQ(Totais(), (std::vector<std::string>{"                            Quantidades         Valores",
                                                "  Pendentes                      1                25,50"}));
  auto* grade = Acha<QTableView>("StringAlignGrid");
  // The pending listing paints the grid background in silver (192, 192, 192) and adds a tooltip.
  EXPECT_EQ(grade->palette().color(QPalette::Base), QColor(192, 192, 192));
  EXPECT_EQ(grade->toolTip().toStdString(), "Manutenção de Pendência - Selecione a Transação desejada");
  EXPECT_NE(forms::testing::SalvaTela(&j, "rkap_tipo9"), "");

  // Taken before the requests, so each request's following activation can be counted.
  const int ativacoesAntes = ativacoes_;
  // Enter and a double-click on the row, as the platform delivers them.
  auto duploClique = [&] {
    forms::testing::Clica(grade->viewport(), grade->visualRect(j.modelo().index(0, 0)).center(), true);
  };
  SelecionaLinha(0);
  grade->setFocus();
  // Return on the window with the grid focused sends the selected row to efetuaCancelaLocal along
  // with the pending kind.
  forms::testing::Tecla(&j, Qt::Key_Return);
  ASSERT_EQ(pedidos_.size(), 1u);
  EXPECT_EQ(tipoPedido_, kRelatorioPendencias);
  EXPECT_EQ(pedidos_[0].status, "PENDENTE");
  EXPECT_EQ(pedidos_[0].empresa, "EMPR0001");
  // The row's position in its log, taken from the hidden index column.
  EXPECT_EQ(pedidos_[0].indice, 3);
  // The day's log is named after the listed day as MMDD: 05/03 gives log_0305.kap.
  EXPECT_EQ(pedidos_[0].arquivoLog, "/zorev/log/log_0305.kap");
  EXPECT_EQ(pedidos_[0].dataListagem, "05/03");
  // Listed again (the same day), then the activation steps ran.
  EXPECT_EQ(Linhas(), 1);
  // One activation followed the request.
  EXPECT_EQ(ativacoesAntes + 1, ativacoes_);
  EXPECT_EQ(Totais().size(), 2u);

  // A double-click does the same; "Desiste" (false) lists nothing again.
  relista_ = false;
  SelecionaLinha(0);
  duploClique();
  EXPECT_EQ(pedidos_.size(), 2u);
  // Even when nothing is listed again, the activation after the request still runs.
  EXPECT_EQ(ativacoes_, ativacoesAntes + 2);

  // Other kinds and rows that are not pending open nothing.
  Aciona("mnu_todas");
  // Listing all kinds brings back the default background and no tooltip; neither key nor
  // double-click sends a request for these rows.
  Aciona("bt_listar");
  SelecionaLinha(0);
  grade->setFocus();
  forms::testing::Tecla(&j, Qt::Key_Return);
  duploClique();
  EXPECT_EQ(pedidos_.size(), 2u);
  EXPECT_EQ(grade->palette().color(QPalette::Base), QApplication::palette(grade).color(QPalette::Base));
  EXPECT_TRUE(grade->toolTip().isEmpty());
}

TEST_F(JanelaTest, PerCompanyModeListsOneOrEveryCompany) {
  DefineModo(4);
  AnexaDiaMisto("EMPR0001");
  AnexaDiaMisto("EMPR0002");
  TfrmRelatorio& j = Abre();
  // The mode set before opening is reported as is: 4.
  EXPECT_EQ(j.tipoLog(), 4);
  auto* rg = Acha<QGroupBox>("RG_Empresa");
  auto* empresa = Acha<QComboBox>("cb_cod_empresa");
  EXPECT_FALSE(rg->isHidden());
  EXPECT_TRUE(Acha<QRadioButton>("rb_todas_empresas")->isChecked());
  EXPECT_FALSE(empresa->isEnabled());
  // In this mode the company box holds only the companies found, with no "TODAS", and the last one
  // is selected; it stays disabled while "all companies" is checked.
  EXPECT_EQ(Itens(empresa), (std::vector<std::string>{"EMPR0001", "EMPR0002"}));
  EXPECT_EQ(empresa->currentText(), "EMPR0002");

  j.resize(1080, 640);
  Aciona("bt_listar");
  // 7 rows for each of the two companies gives 14.
  EXPECT_EQ(Linhas(), 14);
  EXPECT_EQ(Itens(empresa), (std::vector<std::string>{"EMPR0001", "EMPR0002"}));
  EXPECT_NE(forms::testing::SalvaTela(&j, "rkap_todas_empresas"), "");
  EXPECT_EQ(Totais()[1], "  Todas                         14");

  // Choosing "per company" enables the company box, and the pending listing then reads only
  // EMPR0001.
  Acha<QRadioButton>("rb_por_empresa")->setChecked(true);
  EXPECT_TRUE(empresa->isEnabled());
  empresa->setCurrentText("EMPR0001");
  Aciona("bt_pendencias");
  ASSERT_EQ(Linhas(), 1);
  SelecionaLinha(0);
  // Key_Enter, the keypad key, sends the request just as Return does.
  Tecla(Acha<QTableView>("StringAlignGrid"), Qt::Key_Enter);
  ASSERT_EQ(pedidos_.size(), 1u);
  // Per-company logs sit under Empresas/<company>/ with the same log_MMDD.kap name.
  EXPECT_EQ(pedidos_[0].arquivoLog, "/zorev/log/Empresas/EMPR0001/log_0305.kap");

  // The menu's log modes: single log finds nothing here; per company again finds the days.
  mensagens_.mostradas.clear();
  // No single log exists here, so switching to it hides the company group and reports the day as
  // missing.
  Aciona("mnu_log_unico");
  EXPECT_TRUE(rg->isHidden());
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>{"Data Inexistente"});
  Aciona("mnu_log_por_empresa");
  // The menu entry sets 3, where DefineModo(4) gave 4; both show the company group and find the
  // per-company days.
  EXPECT_EQ(j.tipoLog(), 3);
  EXPECT_FALSE(rg->isHidden());
  EXPECT_EQ(Acha<QComboBox>("cb_data_log")->currentText(), "05/03");
}

TEST_F(JanelaTest, DateChangeRefillsTheCombosOfThatDay) {
  DefineModo(3);
  Hoje(2025, 3, 4);
  AnexaDiaMisto("EMPR0003");
  Hoje(2025, 3, 5);
  AnexaDiaMisto("EMPR0001");
  Abre();
  auto* data = Acha<QComboBox>("cb_data_log");
  auto* empresa = Acha<QComboBox>("cb_cod_empresa");
  EXPECT_EQ(Itens(empresa), std::vector<std::string>{"EMPR0001"});
  data->setCurrentText("04/03");
  EXPECT_EQ(Itens(empresa), std::vector<std::string>{"EMPR0003"});
  EXPECT_EQ(Itens(Acha<QComboBox>("cb_ident_pdv")), std::vector<std::string>{"TODOS"});
}

// At its smallest the window still shows every tool button (none behind the toolbar's
// extension), five rows of the grid and the product's strip, in either log mode and with the
// desktop's font or a larger one (where the buttons' texts grow faster than the boxes); the
// totals give up their height.
TEST_F(JanelaTest, AtItsSmallestEveryToolButtonAndFiveRowsShow) {
  // Writes both a single log and a per-company log for the same day, so either log mode lists 7
  // rows.
  DefineModo(1);
  AnexaDiaMisto();
  DefineModo(4);
  AnexaDiaMisto("EMPR0001");
  const QFont fonteDoDesktop = QApplication::font();
  // Puts the desktop font back when the test ends, even when an ASSERT leaves early.
  struct Restaura {
    QFont fonte;
    ~Restaura() { QApplication::setFont(fonte); }
  } restaura{fonteDoDesktop};
  QFont maior = fonteDoDesktop;
  // Two points larger than the desktop font, for the second pass.
  maior.setPointSize(fonteDoDesktop.pointSize() + 2);
  const struct {
    QFont fonte;
    const char* tela;
  } fontes[] = {{fonteDoDesktop, "rkap_minima"}, {maior, "rkap_minima_fonte_maior"}};
  for (const auto& f : fontes) {
    SCOPED_TRACE(f.tela);
    QApplication::setFont(f.fonte);
    // A new window for each font, so it lays out with that font from the start.
    TfrmRelatorio& j = Abre();
    ASSERT_TRUE(forms::testing::AtivaJanela(&j));
    auto* barra = Acha<QToolBar>("ToolBar1");
    auto* grade = Acha<QTableView>("StringAlignGrid");
    for (const char* modo : {"mnu_log_unico", "mnu_log_por_empresa"}) {
      SCOPED_TRACE(modo);
      Aciona(modo);
      Aciona("bt_listar");
      ASSERT_EQ(Linhas(), 7);
      // The smallest size the layout allows with the boxes of the mode.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            j.layout()->activate();
            // Qt clamps resize(1, 1) to the minimum size, so this shrinks the window as far as the
            // layout allows.
            if (j.size() != j.minimumSize()) j.resize(1, 1);
            return j.size() == j.minimumSizeHint() && j.minimumSize() == j.minimumSizeHint();
          },
          5000))
          << j.width() << "x" << j.height();
      QApplication::processEvents();
      for (const char* nome : {"bt_listar", "bt_pendencias", "bt_imprimir", "bt_limpar", "bt_finalizar"}) {
        QWidget* botao = barra->findChild<QWidget*>(nome);
        ASSERT_NE(botao, nullptr) << nome;
        EXPECT_TRUE(botao->isVisible()) << nome;
        // The button must lie wholly inside the toolbar, not cut off at its edge.
        EXPECT_TRUE(barra->rect().contains(botao->geometry())) << nome;
      }
      // Qt's own name for the toolbar's extension button; it may not exist at all, which also
      // passes.
      const QWidget* extensao = barra->findChild<QWidget*>("qt_toolbar_ext_button");
      EXPECT_TRUE(!extensao || !extensao->isVisible());
      grade->scrollToTop();
      // After scrolling to the top, rows 0 to 4 must lie fully inside the grid's viewport.
      for (int linha = 0; linha < 5; ++linha) {
        const QRect r = grade->visualRect(j.modelo().index(linha, kColIdentPdv));
        EXPECT_TRUE(r.top() >= 0 && r.bottom() < grade->viewport()->height()) << "row " << linha;
      }
      EXPECT_GT(Acha<QListWidget>("ListBox_totais")->height(), 0);
      auto* banner = Acha<QWidget>("lbl_banner");
      // The banner is never squeezed below its size hint.
      EXPECT_GE(banner->height(), banner->sizeHint().height());
      // modo + 3 skips the "mnu" prefix: "mnu_log_unico" saves as "rkap_minima_log_unico".
      EXPECT_NE(forms::testing::SalvaTela(&j, f.tela + std::string(modo + 3)), "");
    }
  }
}

class ImpressaoTest : public JanelaTest {
 protected:
  // Closes the print preview as soon as it shows and notes that it did; with Escape typed on it
  // when porTeclado (first saving the screen under that name).
  void FechaPreviaQuandoAbrir(const char* porTeclado = nullptr) {
    // A zero-delay shot runs on the next pass of any event loop, including the preview's own modal
    // loop.
    QTimer::singleShot(0, [this, porTeclado] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* previa = qobject_cast<QPrintPreviewDialog*>(w);
            previa && w->objectName() == "relatorio" && previa->isVisible()) {
          ++previas_;
          if (porTeclado) {
            EXPECT_TRUE(forms::testing::AtivaJanela(previa));
            forms::testing::SalvaTelaInteira(porTeclado);
            forms::testing::Tecla(previa, Qt::Key_Escape);
          }
          // Escape may already have closed the preview; reject only if it is still showing.
          if (previa->isVisible()) previa->reject();
          return;
        }
      }
      // No preview yet: re-arms itself, so it keeps polling until one shows.
      FechaPreviaQuandoAbrir(porTeclado);
    });
  }
  // The text of a PDF, page by page (form feeds between pages).
  static std::string TextoPdf(const std::string& pdf) {
    std::string texto;
    // -layout keeps the columns in place; the path is wrapped in single quotes, and stderr is
    // thrown away.
    const std::string comando = "pdftotext -layout '" + pdf + "' - 2>/dev/null";
    // If the command cannot start, the result is an empty string.
    if (FILE* p = popen(comando.c_str(), "r")) {
      char buf[4096];
      // Reads in 4 KiB chunks until fread returns 0.
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) texto.append(buf, n);
      pclose(p);
    }
    return texto;
  }
  static int Conta(const std::string& texto, const std::string& trecho) {
    int n = 0;
    // Advancing by one after each hit counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
    return n;
  }
  int previas_ = 0;
};

TEST_F(ImpressaoTest, EveryPrintStartsFromTheFirstRowAndActivatesTheWindowAfterwards) {
  DefineModo(1);
  Anexa(Registro("PDV00001", 2, 4, "00", "1500"));
  Anexa(Registro("PDV00002", 2, 4, "00", "2500"));
  Anexa(Registro("PDV00003", 2, 4, "00", "3500"));
  TfrmRelatorio& j = Abre();
  Aciona("bt_listar");
  ASSERT_EQ(Linhas(), 3);
  const std::string pdf = forms::testing::PastaTelas() + "/rkap_3_linhas.pdf";
  // The tool button on the first pass, the menu entry on the second; each opens exactly one
  // preview and is followed by one activation.
  for (int vez = 1; vez <= 2; ++vez) {
    const int ativacoes = ativacoes_;
    FechaPreviaQuandoAbrir();
    Aciona(vez == 1 ? "bt_imprimir" : "mnu_para_impressora");
    EXPECT_EQ(previas_, vez);
    EXPECT_EQ(ativacoes_, ativacoes + 1);
    // The report kept by the print form after the preview closes, written to a PDF so its text can
    // be checked.
    const forms::Relatorio& r = j.frmImpressao().relatorio();
    EXPECT_EQ(r.linhas.size(), 3u);
    ASSERT_TRUE(forms::GravaRelatorioPdf(r, pdf));
    const std::string texto = TextoPdf(pdf);
    EXPECT_EQ(Conta(texto, "ACUMPTOS"), 3) << texto;
    // Only one occurrence on the second pass too, so the second print does not carry rows over
    // from the first.
    EXPECT_EQ(Conta(texto, "PDV00001"), 1);
    EXPECT_EQ(Conta(texto, "Data do Movimento : 05/03"), 1);
    EXPECT_EQ(Conta(texto, "Pág.: 1"), 1);
  }
}

TEST_F(ImpressaoTest, ThirtyOneRowsMakeTwoPagesWithTheHeaderOnEach) {
  DefineModo(1);
  // Amounts 100 to 130, one row each.
  for (int i = 0; i < 31; ++i) Anexa(Registro("PDV00001", 2, 4, "00", std::to_string(100 + i).c_str()));
  TfrmRelatorio& j = Abre();
  Aciona("bt_listar");
  ASSERT_EQ(Linhas(), 31);
  // Builds the report directly from the listed day and the model's rows, with no preview.
  const forms::Relatorio& r = j.frmImpressao().MontaRelatorio(j.dataListada(), j.modelo().linhas());
  const std::string pdf = forms::testing::PastaTelas() + "/rkap_31_linhas.pdf";
  ASSERT_TRUE(forms::GravaRelatorioPdf(r, pdf));
  const std::string texto = TextoPdf(pdf);
  // pdftotext ends each page with a form feed, so the first one splits page 1 from the rest.
  const size_t quebra = texto.find('\f');
  ASSERT_NE(quebra, std::string::npos);
  const std::string p1 = texto.substr(0, quebra), p2 = texto.substr(quebra + 1);
  for (const std::string& pagina : {p1, p2}) {
    EXPECT_EQ(Conta(pagina, "Relatório KAP"), 1);
    EXPECT_EQ(Conta(pagina, "Estabelecimento"), 1);
    EXPECT_EQ(Conta(pagina, "Data do Movimento : 05/03"), 1);
  }
  EXPECT_EQ(Conta(p1, "Pág.: 1"), 1);
  EXPECT_EQ(Conta(p2, "Pág.: 2"), 1);
  // 30 rows fit on a page, so the 31st starts page 2, which repeats the header.
  EXPECT_EQ(Conta(p1, "ACUMPTOS"), 30);
  EXPECT_EQ(Conta(p2, "ACUMPTOS"), 1);
  // 100 + 30 = 130, which the report shows with two decimals as "1,30".
  EXPECT_NE(p2.find("1,30"), std::string::npos);  // the 31st row, amount 130

  // Page 1 rendered as an image at the size the report gives it.
  const QImage pagina = forms::ImagemPaginaRelatorio(r, 1);
  EXPECT_EQ(pagina.size(), QSize(1123, 794));
  EXPECT_TRUE(pagina.save(QString::fromStdString(forms::testing::PastaTelas() + "/rkap_impressao_pagina1.png")));
}

TEST_F(ImpressaoTest, ExportWritesLstLogMMDDOrSaysWhyNot) {
  DefineModo(1);
  AnexaDiaMisto();
  Abre();
  Aciona("bt_listar");
  // The lst folder is missing, so the export fails and says which file it could not create.
  Aciona("mnu_para_arquivo");  // no lst folder yet
  std::filesystem::create_directories(drive_.Real("/zorev/lst"));
  Aciona("mnu_para_arquivo");
  // The file is named after the listed day: 05/03 gives Log_0305.prn.
  const std::string real = drive_.Real("/zorev/lst/Log_0305.prn");
  EXPECT_EQ(mensagens_.Textos(), (std::vector<std::string>{"Erro ao criar o arquivo [" + real + "].",
                                                           "Arquivo  " + real + " criado com sucesso."}));
  const std::string texto = drive_.ReadFile("/zorev/lst/Log_0305.prn");
  // Every row of the mixed day that carries PDV00001; 3 of them.
  EXPECT_EQ(Conta(texto, "PDV00001"), 3);
  EXPECT_EQ(Conta(texto, "Data do Movimento : 05/03"), 1);
  EXPECT_EQ(ativacoes_, 1);  // message boxes activate nothing
}

TEST_F(JanelaTest, CommunicationSettingsActivateTheWindowWhenTheyClose) {
  DefineModo(1);
  AnexaDiaMisto();
  Abre();
  Aciona("mnu_configura_tcpip");
  // The settings hook ran once, and the activation when it closed raised the count from 1 to 2.
  EXPECT_EQ(configuracoes_, 1);
  EXPECT_EQ(ativacoes_, 2);
}

// The activation after the preview, the settings dialog and a settlement leaves the boxes on
// the listed day, PDV and company, so the grid and totals are read under their own date.
TEST_F(ImpressaoTest, TheListedDayStaysInTheBoxesAfterEachDialog) {
  DefineModo(1);
  Hoje(2025, 3, 4);
  AnexaDiaMisto();
  Hoje(2025, 3, 5);
  AnexaDiaMisto();
  TfrmRelatorio& j = Abre();
  auto* data = Acha<QComboBox>("cb_data_log");
  auto* pdv = Acha<QComboBox>("cb_ident_pdv");
  auto* empresa = Acha<QComboBox>("cb_cod_empresa");
  // The earlier day is listed first; then narrowing by PDV and company leaves 1 row.
  data->setCurrentText("04/03");
  Aciona("bt_listar");
  pdv->setCurrentText("12345678");
  empresa->setCurrentText("EMPR0001");
  Aciona("bt_listar");
  ASSERT_EQ(Linhas(), 1);

  auto confere = [&](const char* depois) {
    EXPECT_EQ(data->currentText().toStdString(), "04/03") << depois;
    EXPECT_EQ(pdv->currentText().toStdString(), "12345678") << depois;
    EXPECT_EQ(empresa->currentText().toStdString(), "EMPR0001") << depois;
    EXPECT_EQ(j.dataListada(), "04/03") << depois;
    EXPECT_EQ(Linhas(), 1) << depois;
  };
  FechaPreviaQuandoAbrir();
  Aciona("bt_imprimir");
  EXPECT_EQ(previas_, 1);
  confere("the preview");
  Aciona("mnu_configura_tcpip");
  confere("the settings");
  Aciona("bt_pendencias");
  ASSERT_EQ(Linhas(), 1);
  SelecionaLinha(0);
  Tecla(Acha<QTableView>("StringAlignGrid"), Qt::Key_Return);
  ASSERT_EQ(pedidos_.size(), 1u);
  // The request carries the listed day, not the latest one.
  EXPECT_EQ(pedidos_[0].dataListagem, "04/03");
  confere("a settlement");
  // The PDV box still holds the whole listed day's PDVs, not only the chosen one.
  EXPECT_EQ(Itens(pdv), (std::vector<std::string>{"TODOS", "PDV00001", "12345678", "PDV12", "PDV00002"}));

  // A day that is gone is not kept: the latest day again.
  for (const auto& f : std::filesystem::directory_iterator(drive_.Real("/zorev/log"))) {
    if (f.path().filename().string().find("0304") != std::string::npos) std::filesystem::remove(f.path());
  }
  Aciona("mnu_configura_tcpip");
  // The activation falls back to the latest day and resets the PDV box.
  EXPECT_EQ(data->currentText().toStdString(), "05/03");
  EXPECT_EQ(pdv->currentText().toStdString(), "TODOS");
}

TEST_F(JanelaTest, PerCompanyModeKeepsTheListedDayAndCompanyChoice) {
  DefineModo(4);
  Hoje(2025, 3, 4);
  AnexaDiaMisto("EMPR0001");
  AnexaDiaMisto("EMPR0002");
  Hoje(2025, 3, 5);
  AnexaDiaMisto("EMPR0003");
  Abre();
  auto* data = Acha<QComboBox>("cb_data_log");
  auto* empresa = Acha<QComboBox>("cb_cod_empresa");
  data->setCurrentText("04/03");
  Acha<QRadioButton>("rb_por_empresa")->setChecked(true);
  empresa->setCurrentText("EMPR0001");
  Aciona("bt_listar");
  ASSERT_EQ(Linhas(), 7);
  Aciona("mnu_configura_tcpip");
  EXPECT_EQ(data->currentText().toStdString(), "04/03");
  EXPECT_TRUE(Acha<QRadioButton>("rb_por_empresa")->isChecked());
  EXPECT_TRUE(empresa->isEnabled());
  EXPECT_EQ(empresa->currentText().toStdString(), "EMPR0001");
  // The company box holds the companies of the kept day, 04/03, not those of 05/03.
  EXPECT_EQ(Itens(empresa), (std::vector<std::string>{"EMPR0001", "EMPR0002"}));
}

// The tool buttons' mnemonics work from the keyboard, the labels lead to their boxes, and Tab
// goes round the boxes and the grid without being caught in the grid.
TEST_F(ImpressaoTest, EveryToolButtonAndBoxHasAKeyboardRoad) {
  DefineModo(1);
  AnexaDiaMisto();
  TfrmRelatorio& j = Abre();
  ASSERT_TRUE(forms::testing::AtivaJanela(&j));
  // Keys go to the active window; Alt is the default modifier, for the mnemonics.
  auto tecla = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::AltModifier) { forms::testing::Tecla(&j, k, m); };

  // Alt+D moves to the date box through its label, then Alt+L lists.
  tecla(Qt::Key_D);
  tecla(Qt::Key_L);
  EXPECT_EQ(Linhas(), 7);
  EXPECT_EQ(QApplication::focusWidget(), Acha<QWidget>("StringAlignGrid"));  // the rows take the keyboard
  // The preview is closed with Escape after a screenshot named rkap_previa.
  FechaPreviaQuandoAbrir("rkap_previa");
  tecla(Qt::Key_R);
  EXPECT_EQ(previas_, 1);
  // A window manager gives the keyboard back to the window; the offscreen platform has none.
  if (!forms::testing::ServidorXReal()) j.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&j));
  // Alt+P is "Limpar".
  tecla(Qt::Key_P);
  EXPECT_EQ(Linhas(), 0);
  // "Limpar" titles the store and the day without a kind, and a listing keeps that title.
  EXPECT_EQ(Titulo(), "Loja [00123] - Data da Impressão 05/03/2025");
  tecla(Qt::Key_L);
  EXPECT_EQ(Linhas(), 7);
  EXPECT_EQ(Titulo(), "Loja [00123] - Data da Impressão 05/03/2025");
  tecla(Qt::Key_M);
  EXPECT_TRUE(Acha<QAction>("mnu_pendencias")->isChecked());
  EXPECT_EQ(Linhas(), 1);

  // Each label's mnemonic moves the keyboard to its box.
  struct Caso {
    Qt::Key tecla;
    const char* caixa;
  } rotulos[] = {{Qt::Key_V, "cb_ident_pdv"}, {Qt::Key_A, "cb_cod_empresa"}, {Qt::Key_D, "cb_data_log"}};
  for (const auto& c : rotulos) {
    tecla(c.tecla);
    EXPECT_EQ(QApplication::focusWidget(), Acha<QWidget>(c.caixa)) << c.caixa;
  }
  // From the date box, Tab goes through PDV, company and grid and comes back round to the date
  // box; the grid does not keep Tab for itself.
  for (const char* proximo : {"cb_ident_pdv", "cb_cod_empresa", "StringAlignGrid", "cb_data_log"}) {
    tecla(Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(QApplication::focusWidget(), Acha<QWidget>(proximo)) << proximo;
  }
  // Alt+F closes the window.
  tecla(Qt::Key_F);
  EXPECT_FALSE(j.isVisible());
}

// The preview prints without a mouse, whichever entry opened it: Ctrl+P, or Tab round to its
// print button and Space. Qt's print dialog, answered with its file choice, then writes the
// listed rows and the preview closes.
TEST_F(ImpressaoTest, ThePreviewPrintsFromTheKeyboard) {
  DefineModo(1);
  AnexaDiaMisto();
  TfrmRelatorio& j = Abre();
  ASSERT_TRUE(forms::testing::AtivaJanela(&j));
  forms::testing::Tecla(&j, Qt::Key_L, Qt::AltModifier);
  ASSERT_EQ(Linhas(), 7);
  // Holds the PDFs and removes them when it goes out of scope.
  QTemporaryDir pasta;
  ASSERT_TRUE(pasta.isValid());
  const struct {
    const char* nome;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> abre;
    bool porTab;
  } casos[] = {
      {"rkap_previa_ctrl_p", {{Qt::Key_R, Qt::AltModifier}}, false},                         // "Imp&rimir"
      {"rkap_previa_tab", {{Qt::Key_E, Qt::AltModifier}, {Qt::Key_P, Qt::NoModifier}}, true},  // "&Para Impressora"
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const QString pdf = pasta.filePath(QString::fromUtf8(c.nome) + ".pdf");
    // Set up before the preview opens: the print dialog shows from inside the preview's modal
    // loop, and this timer polls from there too.
    AoAbrir<QPrintDialog> impressao([&pdf](QPrintDialog* dialogo) {
      // Qt's own object names for the print dialog's printer box and file name field.
      auto* impressoras = dialogo->findChild<QComboBox*>("printers");
      auto* arquivo = dialogo->findChild<QLineEdit*>("filename");
      if (!impressoras || !arquivo) {
        ADD_FAILURE() << "the print dialog has no printer box or file name";
        dialogo->reject();
        return;
      }
      // Picks Qt's print-to-file entry by its translated text, so it matches in any language.
      impressoras->setCurrentIndex(
          impressoras->findText(QCoreApplication::translate("QPrintDialog", "Print to File (PDF)")));
      arquivo->setText(pdf);
      // Accepted on the next loop pass, after this callback has returned.
      QTimer::singleShot(0, dialogo, &QDialog::accept);
    });
    bool noBotao = false;
    AoAbrir<QPrintPreviewDialog> previa([&](QPrintPreviewDialog* p) {
      ++previas_;
      EXPECT_TRUE(forms::testing::AtivaJanela(p));
      if (c.porTab) {
        QWidget* botao = p->findChild<QWidget*>("imprimir");
        // At most 12 Tabs, stopping as soon as the "imprimir" button has focus; noBotao records
        // whether it got there.
        for (int vez = 0; vez < 12 && (!botao || QApplication::focusWidget() != botao); ++vez) {
          forms::testing::Tecla(p, Qt::Key_Tab);
        }
        noBotao = botao && QApplication::focusWidget() == botao;
        forms::testing::SalvaTelaInteira(c.nome);
        forms::testing::Tecla(p, Qt::Key_Space);
      } else {
        forms::testing::SalvaTelaInteira(c.nome);
        forms::testing::Tecla(p, Qt::Key_P, Qt::ControlModifier);
      }
      if (p->isVisible()) p->reject();  // nothing printed: the test goes on
    });
    // The case's keys go to the main window, in order, to open the preview.
    for (const auto& [tecla, modificadores] : c.abre) forms::testing::Tecla(&j, tecla, modificadores);
    EXPECT_TRUE(QTest::qWaitFor([&] { return previa.veio(); }, 10000));
    EXPECT_EQ(noBotao, c.porTab);
    // The print dialog must have shown while the preview was open.
    EXPECT_TRUE(impressao.veio());
    // The PDF written by print-to-file holds the listed rows.
    const std::string texto = TextoPdf(pdf.toStdString());
    EXPECT_EQ(Conta(texto, "PDV00001"), 3) << texto;
    EXPECT_EQ(Conta(texto, "Data do Movimento : 05/03"), 1);
    // A window manager gives the keyboard back to the window; the offscreen platform has none.
    if (!forms::testing::ServidorXReal()) j.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&j));
  }
  EXPECT_EQ(previas_, 2);
}

// The settlement and the settings dialog as an operator works them, through the program's own
// dialogs: afterwards the boxes still name the day, PDV and company listed, and the keyboard is
// back in the grid.
// A settlement through the program's own pending dialogs and exchange, with a scripted client
// library answering "confirmed" for the day of one log.
class LiquidacaoTest : public JanelaTest {
 protected:
  void SetUp() override {
    JanelaTest::SetUp();
    // Every test here lists the mixed day of a single log.
    DefineModo(1);
    AnexaDiaMisto();
    enlace_.resposta = rkap::testing::Bloco('D', "Transacao confirmada local");
    // The scripted link answers every exchange with the block above, and the scripted environment
    // records waits and the cursor.
    rkap::testing::UsaEnlace(&enlace_, &ambiente_);
    rkap::testing::UsaArquivoParametros("/zorev/aplic.win/ParamRel.cfg");
  }
  void TearDown() override {
    rkap::testing::UsaEnlace(nullptr, nullptr);  // waits for an exchange still in flight
    rkap::testing::UsaArquivoParametros("");
    JanelaTest::TearDown();
  }
  // The window with the program's own entry points.
  TfrmRelatorio& AbreDoPrograma() {
    // No DefineDialogos: the program's own pending and settings dialogs open, and ativacoes_
    // counts nothing.
    janela_ = std::make_unique<TfrmRelatorio>(pastas_);
    janela_->FormActivate();
    return *janela_;
  }
  rkap::testing::EnlaceRoteiro enlace_;
  rkap::testing::AmbienteRoteiro ambiente_;
};

TEST_F(LiquidacaoTest, SettlementAndSettingsByKeysLeaveTheListedBoxes) {
  TfrmRelatorio& j = AbreDoPrograma();
  ASSERT_TRUE(forms::testing::AtivaJanela(&j));
  auto* data = Acha<QComboBox>("cb_data_log");
  auto* pdv = Acha<QComboBox>("cb_ident_pdv");
  auto* empresa = Acha<QComboBox>("cb_cod_empresa");
  auto* grade = Acha<QTableView>("StringAlignGrid");
  // After each step the boxes still show the defaults, the pending listing keeps its 1 row, and
  // the keyboard is back in the grid.
  auto confere = [&](const char* depois) {
    EXPECT_EQ(data->currentText().toStdString(), "05/03") << depois;
    EXPECT_EQ(pdv->currentText().toStdString(), "TODOS") << depois;
    EXPECT_EQ(empresa->currentText().toStdString(), "TODAS") << depois;
    EXPECT_EQ(Itens(empresa), (std::vector<std::string>{"TODAS", "EMPR0001"})) << depois;
    EXPECT_EQ(Linhas(), 1) << depois;
    // A window manager gives the keyboard back to the window; the offscreen platform has none.
    if (!forms::testing::ServidorXReal()) j.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&j)) << depois;
    QWidget* foco = QApplication::focusWidget();
    EXPECT_EQ(foco, grade) << depois << ": " << (foco ? foco->metaObject()->className() : "-") << " "
                           << (foco ? foco->objectName().toStdString() : "");
  };

  // Alt+M lists the pending rows with the keyboard on them: Enter settles the selected one.
  forms::testing::Tecla(&j, Qt::Key_M, Qt::AltModifier);
  ASSERT_EQ(Linhas(), 1);
  EXPECT_EQ(QApplication::focusWidget(), grade);
  EXPECT_EQ(grade->currentIndex().row(), 0);
  // The pending dialog: "Efetua local" clicked, the question answered Yes.
  mensagens_.Responde(forms::BotaoSim);
  bool clicou = false;
  // Polls for the pending dialog by its object name and clicks its "btoklc" button only once the
  // dialog is active.
  QTimer dialogo;
  QObject::connect(&dialogo, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != "F_sit_pend" || !forms::testing::AtivaJanela(modal)) return;
    dialogo.stop();
    forms::testing::SalvaTelaInteira("rkap_dialogo_pendencia");
    forms::testing::Clica(modal->findChild<QWidget*>("btoklc"));
    clicou = true;
  });
  dialogo.start(10);
  forms::testing::Tecla(&j, Qt::Key_Return);
  // Waits for the click and for the window to stop being busy with the exchange.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clicou && !j.Ocupada(); }, 10000));
  // Exactly one exchange was sent.
  EXPECT_EQ(enlace_.envios, 1);
  // The confirmation question, then the scripted answer's text.
  EXPECT_EQ(mensagens_.Textos(), (std::vector<std::string>{"Confirma EFETUADA LOCAL?", "Transacao confirmada local"}));
  confere("the settlement");
  // The operator's next keys move in the grid, never a box.
  forms::testing::Tecla(&j, Qt::Key_Down);
  forms::testing::Tecla(&j, Qt::Key_E);
  confere("keys after the settlement");

  // The settings dialog, from the menu by keys, left with Escape.
  bool fechou = false;
  QTimer configuracao;
  QObject::connect(&configuracao, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !forms::testing::AtivaJanela(modal)) return;
    configuracao.stop();
    forms::testing::SalvaTelaInteira("rkap_configura_tcpip");
    forms::testing::Tecla(modal, Qt::Key_Escape);
    // Escape must itself close the dialog for the wait below to end.
    fechou = !modal->isVisible();
  });
  configuracao.start(10);
  // Alt+C opens the menu, and C then picks the settings entry.
  forms::testing::Tecla(&j, Qt::Key_C, Qt::AltModifier);
  forms::testing::Tecla(&j, Qt::Key_C);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fechou; }, 10000));
  confere("the settings");
}

// A file name with markup reaches the box as the characters it is.
TEST_F(JanelaTest, AFileNameWithMarkupIsShownAsPlainText) {
  DefineModo(1);
  AnexaDiaMisto();
  const std::string nome = "/zorev/log/Log<b>X<font color=red size=7>Y.kap";
  drive_.WriteFile(nome, "");
  // Real Qt message boxes, for this test only; the scripted service goes back in after the window
  // opens.
  forms::MensagensQt qt;
  forms::InstalaServicoMensagens(&qt);
  std::string texto;
  // Starts as rich text, so the check fails if no box was seen.
  Qt::TextFormat formato = Qt::RichText;
  QTimer vigia;
  // Runs inside the message box's own modal loop, copies its text and format, then closes it.
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    if (auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      texto = caixa->text().toStdString();
      formato = caixa->textFormat();
      forms::testing::SalvaTela(caixa, "rkap_arquivo_invalido");
      caixa->accept();
    }
  });
  vigia.start(5);
  Abre();
  forms::InstalaServicoMensagens(&mensagens_);
  // The name's tags appear as written inside the brackets.
  EXPECT_EQ(texto, "Arquivo [" + drive_.Real(nome) + "] inválido.");
  EXPECT_EQ(formato, Qt::PlainText);
}

// Holding the switch's answer does not hold the window: it repaints and shows it is busy, takes
// no second request, and the answer arrives on the window's thread.
TEST_F(LiquidacaoTest, ASettlementRunsOffTheWindowsThreadAndItsAnswerArrives) {
  // entrou says the receive has started; solta lets it finish.
  std::promise<void> entrou, solta;
  std::shared_future<void> liberada = solta.get_future().share();
  // The scripted receive blocks until released; the shared_future is copied into the callback, so
  // waiting does not depend on this scope.
  enlace_.aoReceber = [&entrou, liberada] {
    entrou.set_value();
    liberada.wait();
  };
  bool soltou = false;
  // A promise's value can be set only once, so the flag makes releasing harmless to repeat.
  auto libera = [&] {
    if (!soltou) solta.set_value();
    soltou = true;
  };
  // Whatever happens below, the held receive is let go before the program's link comes back.
  struct Solta {
    std::function<void()> f;
    // Runs when the test ends, early ASSERT exits included, before TearDown waits for the
    // exchange.
    ~Solta() { f(); }
  } garantia{libera};

  TfrmRelatorio& j = AbreDoPrograma();
  j.show();
  Aciona("bt_pendencias");
  ASSERT_EQ(Linhas(), 1);
  auto* grade = Acha<QTableView>("StringAlignGrid");
  SelecionaLinha(0);
  mensagens_.Responde(forms::BotaoSim);
  QTimer clique;
  QObject::connect(&clique, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      clique.stop();
      // The pending dialog's "btoklc" button, clicked once the first modal widget shows.
      modal->findChild<QAbstractButton*>("btoklc")->click();
    }
  });
  clique.start(5);
  Tecla(grade, Qt::Key_Return);

  std::future<void> dentro = entrou.get_future();
  // Waits until the exchange is inside the held receive.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dentro.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              10000));
  // While the answer is held, the window reports itself busy and the grid is disabled.
  EXPECT_TRUE(j.Ocupada());
  EXPECT_FALSE(grade->isEnabled());
  int pinturas = 0;
  struct ContaPinturas : QObject {
    int* n;
    explicit ContaPinturas(int* c) : n(c) {}
    // Counts paint events without consuming them, so painting goes on as normal.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*n;
      return false;
    }
  } contador(&pinturas);
  grade->viewport()->installEventFilter(&contador);
  // A paint arriving while the receive is held shows the event loop keeps running.
  grade->viewport()->update();
  EXPECT_TRUE(QTest::qWaitFor([&] { return pinturas > 0; }, 10000));
  EXPECT_NE(forms::testing::SalvaTela(&j, "rkap_liquidacao_em_curso"), "");
  // A second request, clearing and closing are all refused while busy: the window stays open, the
  // row stays, one connection, and no new messages.
  Tecla(grade, Qt::Key_Return);                  // a second request
  QTest::keyClick(&j, Qt::Key_P, Qt::AltModifier);  // "Limpar"
  j.close();
  EXPECT_TRUE(j.isVisible());
  EXPECT_EQ(Linhas(), 1);
  EXPECT_EQ(enlace_.conexoes, 1);
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>{"Confirma EFETUADA LOCAL?"});

  // Releasing the receive lets the answer reach the window.
  libera();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !j.Ocupada(); }, 10000));
  EXPECT_EQ(mensagens_.Textos(), (std::vector<std::string>{"Confirma EFETUADA LOCAL?", "Transacao confirmada local"}));
  EXPECT_TRUE(grade->isEnabled());
  EXPECT_EQ(enlace_.recepcoes, 1);
  // The scripted environment recorded a single wait, of 3000, and left its cursor count at 0.
  EXPECT_EQ(ambiente_.esperas, std::vector<uint32_t>{3000});
  EXPECT_EQ(ambiente_.cursorLigado, 0);
  EXPECT_EQ(Linhas(), 1);  // the day listed again
}

}  // namespace
