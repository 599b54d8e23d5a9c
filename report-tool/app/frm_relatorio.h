// TfrmRelatorio: RKAP's main window. It finds the module's log files, offers their days,
// lists one day (one log, one company's log or every company's) in the grid by report kind
// and PDV/company filters, shows the totals, and leads to printing, the text export, the
// pending maintenance of a row and the communication settings.
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "report-tool/core/listagem.h"
#include "report-tool/pendencia/pendencia_ui.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QRadioButton;
class QTableView;
class QToolBar;

namespace rkap {

class ModeloGrade;
class TfrmImpressao;

// The strip at the foot of the window: the product's name over a green gradient.
class BannerGradiente : public QWidget {
  Q_OBJECT
 public:
  explicit BannerGradiente(QWidget* pai = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* evento) override;
};

// The pending-maintenance and communication-settings entry points the window calls (tests
// put their own in). efetuaCancelaLocal returns whether an exchange was started; its end is
// then handed to the function it was given, on the window's thread.
struct DialogosPendencia {
  std::function<bool(QWidget*, int, const LinhaSelecionada&, std::function<void(bool)>)> efetuaCancelaLocal =
      efetua_cancela_local;
  std::function<void(QWidget*)> configuraComunicacao = AbreConfiguracaoComunicacao;
  std::function<void()> carregaParametros = [] { Carrega_parametros(); };
};

class TfrmRelatorio : public QMainWindow {
  Q_OBJECT
 public:
  // Creation: folders from the base, the store code, kind 1, the log mode.
  explicit TfrmRelatorio(const PastasRkap& pastas, QWidget* pai = nullptr);
  ~TfrmRelatorio() override;

  // The activation steps: run at start, after each of the program's own dialogs and the
  // print preview return, and after a change of log mode. Never on a message box. The date,
  // PDV and company boxes stay on the day they show (with its PDV and company choice) while
  // that day is still offered, so they keep naming what the grid and the totals hold.
  void FormActivate();

  // While a settlement's exchange runs: the controls are disabled, the window cannot close.
  bool Ocupada() const { return ocupada_; }

  // "&Listar".
  void Listar();

  void DefineDialogos(DialogosPendencia dialogos) { dialogos_ = std::move(dialogos); }

  int tipoRelatorio() const { return tipoRelatorio_; }
  int tipoLog() const { return tipoLog_; }
  const std::string& loja() const { return loja_; }
  const std::string& dataListada() const { return dataListada_; }
  const Totais& totais() const { return totais_; }
  ModeloGrade& modelo() { return *modelo_; }
  TfrmImpressao& frmImpressao() { return *frmImpressao_; }

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;

 private:
  // What the three boxes and the company option show.
  struct Escolha {
    std::string data, pdv, empresa;
    std::vector<std::string> pdvs, empresas;
    bool porEmpresa = false;
  };
  Escolha EscolhaAtual() const;
  bool RestauraEscolha(const Escolha& escolha);
  void Ativa(bool mantemEscolha);
  void MostraOcupada(bool ocupada);
  void FimPendencia(bool relista);
  void MontaTela();
  void MontaMenus();
  void EscolheTipo(int tipo, QAction* entrada);
  void ManutencaoPendencias();
  void Limpar();
  void MudaTipoLog(int tipo);
  void LimpaGrade();
  void CoresDaGrade();
  void ExibeTransacoes();
  void MostraTotais();
  void MontaListaEmpresas(const std::string& ddmm);
  void TrocaData();
  void PendenciaDaLinha();
  void Imprimir();
  void ParaArquivo();
  void ConfiguraTcpIp();
  void AtualizaTitulo(const std::string& titulo);
  bool PorEmpresa() const { return LogPorEmpresa(tipoLog_); }

  PastasRkap pastas_;
  DialogosPendencia dialogos_;
  bool ocupada_ = false;
  QPointer<QWidget> focoAntes_;  // where the keyboard was when a settlement began
  int tipoLog_ = -1;
  int tipoRelatorio_ = kRelatorioTodas;
  std::string loja_;
  ListaDatas datas_;
  // What the last listing kept: its day, the files its rows came from, its totals.
  std::string dataListada_;
  std::vector<std::string> arquivosListados_;
  Totais totais_;

  ModeloGrade* modelo_ = nullptr;
  TfrmImpressao* frmImpressao_ = nullptr;
  QTableView* grade_ = nullptr;
  QComboBox* cbData_ = nullptr;
  QComboBox* cbPdv_ = nullptr;
  QComboBox* cbEmpresa_ = nullptr;
  QGroupBox* rgEmpresa_ = nullptr;
  QRadioButton* rbPorEmpresa_ = nullptr;
  QRadioButton* rbTodasEmpresas_ = nullptr;
  QListWidget* totaisLista_ = nullptr;
  QLabel* titulo_ = nullptr;
  QWidget* pnlProgresso_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  QToolBar* barra_ = nullptr;

  std::vector<QAction*> entradasTipo_;  // kinds 1-5 and the pending entry of the menu
  QAction* acPendenciasMenu_ = nullptr;
  QAction* acListar_ = nullptr;
  QAction* acImprimir_ = nullptr;
  QAction* acParaArquivo_ = nullptr;
};

}  // namespace rkap
