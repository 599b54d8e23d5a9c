#include "report-tool/pendencia/pendencia_ui.h"

#include <QApplication>
#include <QThread>
#include <memory>
#include <string.h>

#include "forms/cursor.h"
#include "report-tool/core/listagem.h"
#include "report-tool/pendencia/enlace_qlink.h"
#include "report-tool/pendencia/pendencia_ui_testing.h"
#include "report-tool/pendencia/tf_sit_pend.h"
#include "report-tool/pendencia/tfrm_conf_tcpip.h"

namespace rkap {
namespace {

class AmbienteQt : public AmbienteJanela {
 public:
  void ProcessaMensagens() override { QApplication::processEvents(); }
  void Espera(uint32_t ms) override { QThread::msleep(ms); }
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
  EnlaceZorev* enlace = &qlink;
  AmbienteJanela* ambiente = &qt;
  std::string caminhoParametros;  // "" = under the process's base
  ParametrosComunicacao parametros;
  std::unique_ptr<SessaoPendencia> sessao;

  SessaoPendencia& Sessao() {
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

bool efetua_cancela_local(QWidget* pai, int tipoRelatorio, const LinhaSelecionada& linha) {
  if (!LinhaPendente(tipoRelatorio, linha.status)) return false;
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
  Programa& p = Estado();
  // The main window loads the settings on activation; a request never goes without them.
  if (!p.parametros.carregados) rkap::Carrega_parametros(p.CaminhoParametros(), p.parametros);
  const bool relista = p.Sessao().monta_envia_arquivo_pendente(registro, cancela, linha.dataListagem, p.parametros);
  explicit_bzero(&registro, sizeof registro);
  return relista;
}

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
  p.enlace = enlace ? enlace : &p.qlink;
  p.ambiente = ambiente ? ambiente : &p.qt;
  p.sessao.reset();
  p.parametros = ParametrosComunicacao{};
}

void UsaArquivoParametros(const std::string& caminho) { Estado().caminhoParametros = caminho; }

const ParametrosComunicacao& ParametrosAtuais() { return Estado().parametros; }

}  // namespace testing
}  // namespace rkap
