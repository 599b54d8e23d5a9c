/*
 * Wires the pending-settlement session to the Qt program through one process-wide Programa.
 * efetua_cancela_local checks and confirms the row, then re-reads the record and prepares the
 * request on the window's thread. It hands the exchange to a background job and shows the result
 * when that job finishes; only one exchange may be in flight. The testing functions swap the link,
 * the window environment and the settings path.
 */
#include "report-tool/pendencia/pendencia_ui.h"

#include <QApplication>
#include <QThread>
#include <memory>
#include <string.h>

#include "forms/cursor.h"
#include "forms/trabalho.h"
#include "report-tool/core/listagem.h"
#include "report-tool/pendencia/enlace_qlink.h"
#include "report-tool/pendencia/pendencia_ui_testing.h"
#include "report-tool/pendencia/tf_sit_pend.h"
#include "report-tool/pendencia/tfrm_conf_tcpip.h"

namespace rkap {
namespace {

class AmbienteQt : public AmbienteJanela {
 public:
  // The exchange runs off the window's thread, where there are no window messages to run.
  void ProcessaMensagens() override {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) QApplication::processEvents();
  }
  void Espera(uint32_t ms) override { QThread::msleep(ms); }
  // The hourglass lasts as long as cursor_ holds a CursorEspera; turning it off drops it.
  void CursorOcupado(bool ocupado) override {
    if (ocupado) {
      cursor_ = std::make_unique<forms::CursorEspera>();
    } else {
      cursor_.reset();
    }
  }

 private:
  std::unique_ptr<forms::CursorEspera> cursor_;
};

// The program's single pending-maintenance state: the link, the settings in use and the
// session whose sequence word lives for the whole run.
struct Programa {
  EnlaceQlink qlink;
  AmbienteQt qt;
  // The link and window environment default to the owned members; the testing functions point them
  // elsewhere.
  EnlaceZorev* enlace = &qlink;
  AmbienteJanela* ambiente = &qt;
  std::string caminhoParametros;  // "" = under the process's base
  ParametrosComunicacao parametros;
  std::unique_ptr<SessaoPendencia> sessao;
  forms::TrabalhoForaDaJanela troca;  // the exchange in flight, if any

  SessaoPendencia& Sessao() {
    // Created on first use, so its sequence word carries across requests; UsaEnlace drops it when
    // the link changes.
    if (!sessao) sessao = std::make_unique<SessaoPendencia>(*enlace, *ambiente);
    return *sessao;
  }
  std::string CaminhoParametros() const {
    return caminhoParametros.empty() ? MontaPastas(BaseDoProcesso()).parametros : caminhoParametros;
  }
};

Programa& Estado() {
  static Programa programa;
  return programa;
}

}  // namespace

bool efetua_cancela_local(QWidget* pai, int tipoRelatorio, const LinhaSelecionada& linha,
                          std::function<void(bool)> fim) {
  Programa& p = Estado();
  // A second request while one is in flight, or a row that is not pending, is refused before any
  // dialog opens.
  if (p.troca.Ocupado() || !LinhaPendente(tipoRelatorio, linha.status)) return false;
  bool confirma = false, cancela = false;
  {
    TF_sit_pend dialogo(pai);
    dialogo.exec();
    confirma = dialogo.confirma();
    cancela = dialogo.cancela();
  }
  if (!confirma && !cancela) return false;

  RegistroLog registro;
  if (!LeRegistroPendente(linha.arquivoLog, linha.indice, registro)) return false;
  // The main window loads the settings on activation; a request never goes without them.
  if (!p.parametros.carregados) rkap::Carrega_parametros(p.CaminhoParametros(), p.parametros);
  SessaoPendencia& sessao = p.Sessao();
  // Shared pointers keep the request and its result alive for both closures after this call
  // returns.
  auto pedido = std::make_shared<PedidoPendencia>(
      sessao.PreparaPedido(registro, cancela, linha.dataListagem, p.parametros));
  // Once the request is built the plain record is not needed, so its bytes are wiped.
  explicit_bzero(&registro, sizeof registro);
  auto troca = std::make_shared<ResultadoTroca>();
  // The first closure runs the exchange; the second shows the result and tells fim whether to
  // relist. sessao is captured by reference, which holds because the session is replaced only
  // after the job ends.
  return p.troca.Inicia([&sessao, pedido, troca] { *troca = sessao.Troca(*pedido); },
                        [&sessao, pedido, troca, fim = std::move(fim)] {
                          const bool relista = sessao.MostraResultado(*troca, *pedido);
                          if (fim) fim(relista);
                        });
}

bool PendenciaEmCurso() { return Estado().troca.Ocupado(); }

void AbreConfiguracaoComunicacao(QWidget* pai) {
  Programa& p = Estado();
  TfrmConf_Tcpip dialogo(pai, p.CaminhoParametros(), p.parametros);
  dialogo.exec();
}

void Carrega_parametros() {
  Programa& p = Estado();
  rkap::Carrega_parametros(p.CaminhoParametros(), p.parametros);
}

namespace testing {

void UsaEnlace(EnlaceZorev* enlace, AmbienteJanela* ambiente) {
  Programa& p = Estado();
  while (p.troca.Ocupado()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  p.enlace = enlace ? enlace : &p.qlink;
  p.ambiente = ambiente ? ambiente : &p.qt;
  p.sessao.reset();
  // Cleared settings make the next request load the file again.
  p.parametros = ParametrosComunicacao{};
}

void UsaArquivoParametros(const std::string& caminho) { Estado().caminhoParametros = caminho; }

const ParametrosComunicacao& ParametrosAtuais() { return Estado().parametros; }

}  // namespace testing
}  // namespace rkap
