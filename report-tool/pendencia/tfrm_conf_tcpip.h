// TfrmConf_Tcpip: the communication settings dialog, the switch address RKAP sends to.
#pragma once
#include <QDialog>
#include <string>

#include "report-tool/pendencia/parametros.h"

class QLineEdit;
class QPushButton;

namespace rkap {

class TfrmConf_Tcpip : public QDialog {
  Q_OBJECT

 public:
  // The dialog edits the settings file caminho and the program's parameters.
  TfrmConf_Tcpip(QWidget* pai, std::string caminho, ParametrosComunicacao& parametros);

  void Carrega_parametros();
  void bt_confirmaClick();
  void bt_encerraClick();

 protected:
  void showEvent(QShowEvent* evento) override;

 private:
  std::string caminho_;
  ParametrosComunicacao& parametros_;
  QLineEdit* ed_end_tcpip_;
  QPushButton* bt_confirma_;
  QPushButton* bt_encerra_;
};

}  // namespace rkap
