// The establishment screen the host opens: per company, the establishment code, the logical
// terminal and the two collection switches that zorkap reads from KAP.ini.
#pragma once
#include "config-package/plugin/estabelecimento.h"
#include "config-package/plugin/uFormPadraoCfgEstab.h"

class QCheckBox;
class QLineEdit;

class TFormEstabelecimento_205208 : public TFormPadraoCfgEstab {
  Q_OBJECT

 public:
  explicit TFormEstabelecimento_205208(QWidget* parent = nullptr);
  ~TFormEstabelecimento_205208() override;

  // Unit start-up: registers the class under its name for the host, or shows "ERRO E4" when
  // the name is taken (the first registration stays). False when it did not register.
  static bool RegistraClasse();
  // Unit shutdown.
  static void RemoveClasse();

 protected:
  QLineEdit* EditCodigoEstab = nullptr;
  QLineEdit* EditTerminalLogico = nullptr;
  QCheckBox* CheckBox_local_atend = nullptr;
  QCheckBox* CheckBox_telefone = nullptr;

  void FormShow() override;
  void ComboBoxEmpresaChange() override;
  void ComboBoxEmpresaEnter() override;
  void ComboBoxEmpresaExit() override;
  void BitBtnSalvarClick() override;
  void BitBtnCancelarClick() override;
  void BitBtnExcluirClick() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MontaCampos();
  // Key filter of the code and terminal fields; true swallows the key.
  bool FiltraTecla(QKeyEvent* tecla);
  void Monta_Msg_Log(const QString& Tipo, const QString& Empresa);
  void FocaSeHabilitado(QWidget* campo);
  // The values on the page (without marking the screen modified).
  void Mostra(const kap::DadosEstabelecimento& d);
  // Empties the page when the box names no registered company.
  void LimpaSemEmpresa();
};
