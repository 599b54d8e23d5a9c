/*
 * A modal dialog that edits the TCP/IP address in the settings file caminho_ and in the caller's
 * ParametrosComunicacao, which it holds by reference and must not outlive. When shown, the field
 * first takes the address already in memory and is then refilled from the file only if loading it
 * succeeds. Confirma asks yes/no, converts the field to Latin-1 and hands it to ConfirmaParametros
 * with the file path and the parameters. If the field was empty, the address that call returns is
 * written back into the field. Encerra closes the dialog without saving.
 */
#include "report-tool/pendencia/tfrm_conf_tcpip.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/mensagens.h"
#include "report-tool/core/listagem.h"

namespace rkap {

TfrmConf_Tcpip::TfrmConf_Tcpip(QWidget* pai, std::string caminho, ParametrosComunicacao& parametros)
    : QDialog(pai), caminho_(std::move(caminho)), parametros_(parametros) {
  setObjectName("frmConf_Tcpip");
  setWindowTitle(QString::fromUtf8("Configuração de Comunicação "));
  setModal(true);

  auto* grupo = new QGroupBox(QString::fromUtf8("Comunicação TCP/IP "), this);
  grupo->setObjectName("gb_tcpip");
  auto* rotulo = new QLabel(QString::fromUtf8("Endereço TCP/IP"), grupo);
  rotulo->setObjectName("lb_end_tcpip");
  ed_end_tcpip_ = new QLineEdit(grupo);
  ed_end_tcpip_->setObjectName("ed_end_tcpip");
  // The field is sized to 22 '0' glyphs of its own font, so it fits the address at any font size.
  ed_end_tcpip_->setMinimumWidth(ed_end_tcpip_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 22);
  rotulo->setBuddy(ed_end_tcpip_);
  auto* campos = new QGridLayout(grupo);
  campos->addWidget(rotulo, 0, 0);
  campos->addWidget(ed_end_tcpip_, 0, 1);

  bt_confirma_ = new QPushButton(QString::fromUtf8("&Confirma"), this);
  bt_confirma_->setObjectName("bt_confirma");
  bt_encerra_ = new QPushButton(QString::fromUtf8("&Encerra"), this);
  bt_encerra_->setObjectName("bt_encerra");
  for (QPushButton* b : {bt_confirma_, bt_encerra_}) {
    b->setAutoDefault(false);
    b->setMinimumWidth(100);
  }
  auto* botoes = new QHBoxLayout;
  botoes->addStretch(1);
  botoes->addWidget(bt_confirma_);
  botoes->addWidget(bt_encerra_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grupo);
  layout->addSpacing(6);
  layout->addLayout(botoes);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(bt_confirma_, &QPushButton::clicked, this, &TfrmConf_Tcpip::bt_confirmaClick);
  connect(bt_encerra_, &QPushButton::clicked, this, &TfrmConf_Tcpip::bt_encerraClick);
}

void TfrmConf_Tcpip::showEvent(QShowEvent* evento) {
  QDialog::showEvent(evento);
  ed_end_tcpip_->setText(QString::fromLatin1(parametros_.endereco));  // what is in use, should the file fail
  Carrega_parametros();
}

void TfrmConf_Tcpip::Carrega_parametros() {
  // The call is qualified with rkap:: because inside the class the bare name would resolve to this
  // member function. If the file cannot be loaded, the field keeps the in-memory address set just
  // before.
  if (rkap::Carrega_parametros(caminho_, parametros_)) ed_end_tcpip_->setText(QString::fromLatin1(parametros_.endereco));
}

void TfrmConf_Tcpip::bt_confirmaClick() {
  if (forms::MostraMensagem(kTituloPrograma, "Confirma a Configuração ?", forms::Icone::Pergunta,
                            forms::BotaoSim | forms::BotaoNao) != forms::BotaoSim) {
    // Any answer but yes leaves the file, the parameters and the field unchanged.
    return;
  }
  // The file holds single bytes: a character beyond Latin-1 is stored as '?'.
  const QByteArray campo = ed_end_tcpip_->text().toLatin1();
  const std::string endereco =
      ConfirmaParametros(caminho_, std::string_view(campo.constData(), static_cast<size_t>(campo.size())), parametros_);
  // An empty entry is replaced in the field by whatever address ConfirmaParametros returned, so
  // the field does not stay blank after confirming.
  if (campo.isEmpty()) ed_end_tcpip_->setText(QString::fromLatin1(endereco));
}

// Rejects without saving; only Confirma writes.
void TfrmConf_Tcpip::bt_encerraClick() { reject(); }

}  // namespace rkap
