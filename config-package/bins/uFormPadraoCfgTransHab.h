// The enabled-transactions screen: per company, which transaction kinds card payments may use,
// on the tabs "Crédito", "Débito" and "Convênio". The choices live in the controls while the
// form is open; nothing is read from or written to a file.
#pragma once
#include <QString>
#include <vector>

#include "config-package/bins/regras_trans_hab.h"
#include "config-package/plugin/uFormPadraoCfgEstab.h"

class QCheckBox;
class QLayout;
class QLineEdit;
class QTabBar;
class QVBoxLayout;

class TFormPadraoCfgTransHab : public TFormPadraoCfgEstab {
  Q_OBJECT

 public:
  explicit TFormPadraoCfgTransHab(QWidget* parent = nullptr);
  ~TFormPadraoCfgTransHab() override;

 protected:
  // ---- published controls ----
  QTabWidget* PageControlTrans = nullptr;
  QTabBar* TabSetTrans = nullptr;
  // "Crédito"
  QCheckBox* CheckBoxAVistaC = nullptr;
  QCheckBox* CheckBoxParcSemJurosC = nullptr;
  QCheckBox* CheckBoxParcJurosAdmC = nullptr;
  QCheckBox* CheckBoxCancelamentoC = nullptr;
  QLabel* LabelParcelasC = nullptr;
  QLineEdit* ParcelasC = nullptr;
  // "Débito"
  QCheckBox* CheckBoxAVistaD = nullptr;
  QCheckBox* CheckBoxCDC = nullptr;
  QCheckBox* CheckBoxCancelamentoD = nullptr;
  QCheckBox* CheckBoxPreDatada = nullptr;
  QLineEdit* PD_d = nullptr;
  QLineEdit* PD_m = nullptr;
  QLineEdit* PD_a = nullptr;
  QLineEdit* PP_d = nullptr;
  QLineEdit* PP_m = nullptr;
  QLineEdit* PP_a = nullptr;
  std::vector<QLabel*> LabelsDatas;
  // "Convênio"
  QCheckBox* CheckBoxAVistaCon = nullptr;
  QCheckBox* CheckBoxParcSemJurosCon = nullptr;
  QCheckBox* CheckBoxCancelamentoCon = nullptr;
  QLabel* LabelParcelasCon = nullptr;
  QLineEdit* ParcelasCon = nullptr;

  // ---- handlers ----
  void FormShow() override;
  void ComboBoxEmpresaChange() override;
  bool ComboBoxEmpresaKeyDown(int Key, Qt::KeyboardModifiers Shift) override;
  void BitBtnSalvarClick() override;
  void BitBtnCancelarClick() override;
  void WmAfterShow() override;

  // Enables the installment and date fields after the boxes that rule them.
  void HabilitaCampos();
  // Checks the date of one group of day, month and year fields; false (after its box) when
  // refused.
  bool VerificaDataCampos(QLineEdit* dia, QLineEdit* mes, QLineEdit* ano);
  // Focus entering the pages goes to the first box of the active page.
  void PageControlTransEnter();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* PaginaCredito();
  QWidget* PaginaDebito();
  QWidget* PaginaConvenio();
  void LinhaParcelas(QVBoxLayout* pagina, const char* nomeRotulo, QLabel*& rotulo, const char* nomeCampo,
                     QLineEdit*& campo);
  QLineEdit* CampoNumerico(QWidget* pai, const char* nome, int tamanho);
  QCheckBox* Caixa(QWidget* pai, const char* nome, const char* legenda);
  QLayout* LinhaData(QWidget* pagina, const char* prefixo, QLineEdit*& d, QLineEdit*& m, QLineEdit*& a);

  // The choices as last saved (for Cancelar): every box and field, in creation order.
  std::vector<QCheckBox*> Caixas_;
  std::vector<QLineEdit*> Campos_;
  std::vector<bool> CaixasSalvas_;
  std::vector<QString> CamposSalvos_;
  void GuardaEscolhas();
  void RestauraEscolhas();
  bool VerificandoData_ = false;
};
