/*
 * A modal dialog for one pending transaction with three buttons. The two action buttons each ask a
 * yes/no question through forms::MostraMensagem: a yes sets the matching flag and accepts the
 * dialog, a no rejects it, and "&Desiste" only rejects. Each showing clears both flags in
 * showEvent before the operator can click, so a caller reads confirma() or cancela() after the
 * dialog closes and sees only this showing's answer.
 */
#include "report-tool/pendencia/tf_sit_pend.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/mensagens.h"

namespace rkap {

TF_sit_pend::TF_sit_pend(QWidget* pai) : QDialog(pai) {
  setObjectName("F_sit_pend");
  setWindowTitle(QString::fromUtf8("Manutenção de Pendências"));
  setModal(true);

  auto* texto = new QLabel(QString::fromUtf8("Escolha a manutenção da transação pendente selecionada:"), this);
  texto->setObjectName("lb_pendencia");

  btoklc_ = new QPushButton(QString::fromUtf8("&Efetua local"), this);
  btoklc_->setObjectName("btoklc");
  btcblc_ = new QPushButton(QString::fromUtf8("&Cancela local"), this);
  btcblc_->setObjectName("btcblc");
  desiste_ = new QPushButton(QString::fromUtf8("&Desiste"), this);
  desiste_->setObjectName("desiste");
  // Auto-default is off on every button, so Enter never triggers whichever button has focus.
  for (QPushButton* b : {btoklc_, btcblc_, desiste_}) {
    b->setAutoDefault(false);
    b->setMinimumWidth(110);
  }
  // Desiste is the only default, so Enter closes the dialog without changing anything.
  desiste_->setDefault(true);

  auto* botoes = new QHBoxLayout;
  botoes->addWidget(btoklc_);
  botoes->addWidget(btcblc_);
  botoes->addStretch(1);
  botoes->addWidget(desiste_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 12);
  layout->addWidget(texto);
  layout->addSpacing(10);
  layout->addLayout(botoes);
  // The dialog keeps the size its layout needs and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btoklc_, &QPushButton::clicked, this, &TF_sit_pend::btoklcClick);
  connect(btcblc_, &QPushButton::clicked, this, &TF_sit_pend::btcblcClick);
  connect(desiste_, &QPushButton::clicked, this, &TF_sit_pend::desisteClick);
  move(152, 188);
}

// Both flags are reset on every showing; otherwise a yes from an earlier showing would still be
// read after a later Desiste.
void TF_sit_pend::FormActivate() {
  confirma_ = false;
  cancela_ = false;
  desiste_->setFocus();
}

void TF_sit_pend::showEvent(QShowEvent* evento) {
  QDialog::showEvent(evento);
  FormActivate();
}

void TF_sit_pend::btoklcClick() {
  confirma_ = forms::MostraMensagem("Manutenção de pendências", "Confirma EFETUADA LOCAL?", forms::Icone::Pergunta,
                                    forms::BotaoSim | forms::BotaoNao) == forms::BotaoSim;
  // A no also closes the dialog, with confirma_ false, so the caller must check the flag and not
  // only the exec result.
  confirma_ ? accept() : reject();
}

void TF_sit_pend::btcblcClick() {
  cancela_ = forms::MostraMensagem("Manutenção de Pendências", "Confirma CANCELAMENTO LOCAL?", forms::Icone::Pergunta,
                                   forms::BotaoSim | forms::BotaoNao) == forms::BotaoSim;
  // Same as the confirm path: a no closes with cancela_ false.
  cancela_ ? accept() : reject();
}

void TF_sit_pend::desisteClick() { reject(); }

}  // namespace rkap
