// rkap: the report tool. Its base is the parent of the folder it is started from: run it
// from a folder beside config/ and log/ (for example <drive>/zorev/aplic.win).
#include <QApplication>
#include <QTimer>

#include "forms/mensagens_qt.h"
#include "forms/sessao.h"
#include "forms/traducoes.h"
#include "report-tool/app/frm_relatorio.h"

int main(int argc, char** argv) {
  forms::PreparaSessaoDesktop();
  QApplication app(argc, argv);
  forms::CarregaTraducoesQt();
  QApplication::setApplicationName(QString::fromUtf8(rkap::kTituloPrograma));
  forms::MensagensQt mensagens;
  forms::InstalaServicoMensagens(&mensagens);
  int status = 0;
  {
    rkap::TfrmRelatorio janela(rkap::MontaPastas(rkap::BaseDoProcesso()));
    janela.show();
    QTimer::singleShot(0, &janela, [&janela] { janela.FormActivate(); });
    status = QApplication::exec();
  }
  forms::InstalaServicoMensagens(nullptr);
  return status;
}
